// The run-time API that duotap and divport are written against.
//
// Contract, for every operation below:
//  - Results are ints; a negative result is an error, and each kind of
//    failure has its own value, the same in every module (kNotOpen -1 for
//    a port that is not open, kBadArgument -2, ...; see util/result.h in
//    the platform's sources).  Nothing here throws, and nothing here ends
//    the process but InitRunTime (see there).
//  - A failure the user should hear of (a device that cannot be opened, a
//    file that cannot be saved) is reported once to the engine's
//    diagnostics: one line on stderr by default, naming the device or file
//    and the cause (util/diagnostics.h).
//  - Every call writes one line to the call trace when RTE_TRACE names a
//    file (see trace.h); a failed call's line ends with its code's name,
//    `ComRd(1, &, 1) = -1 (not_open)`.  With the variable unset the trace
//    costs a branch.
//  - The operations act on the one engine made by InitRunTime.  Before it,
//    or after a failed InitRunTime, they return negative codes (Timer 0);
//    RoundRealToNearestInteger and Fmt need no engine and work (untraced).
//  - Buffers handed in as std::span<char> are never written past their end;
//    a result that does not fit is refused (negative) and the buffer holds
//    an empty string.  Fixed char arrays convert to the span on their own.
//
// Panels and controls (user interface):
//  - LoadPanel looks the bare resource file name up next to the executable,
//    then in the data folder ../share/duotap from it, never in the working
//    directory.  A negative handle comes with one line on stderr naming
//    file and cause, and with a display a popup saying the same.
//  - RunUserInterface dispatches one callback at a time, each to completion.
//  - MessagePopup is modal: it returns when the user has dismissed it.
//  - FileSelectPopup returns 1 and the chosen path, 0 when nothing was chosen
//    (cancel, or a path that does not fit the buffer: the user is told).
//
// Serial ports (COM 1 and 2, the devices named by RTE_COM1 and RTE_COM2):
//  - OpenComConfig opens raw, one owner per device (a lock the kernel
//    drops when its holder dies; a device another program visibly has
//    open is refused); any failure leaves the port
//    closed, returns a negative code and prints one line on stderr.
//  - ComRd waits at most the port's time-out in all (10 s until SetComTime);
//    on a port that is not open it still waits that long, then returns -1,
//    so a polling loop over dead ports never spins.
//
// I/O ports: inp/outp/outpw reach an emulated 16550 pair by default
// (RTE_PORTIO=emulate) or the machine's ports through /dev/port
// (RTE_PORTIO=hw, RTE_PORTIO_DEV to name another file).
//
// How a run ends:
//  - A program's main runs inside the platform's own main, which calls it
//    with the same arguments: a program links the platform_entry library,
//    and this header names the program's main rte_program_main (below).
//  - When main returns, the engine is ended before any of the process's
//    exit-time destructors run: the windows and the toolkit first, then the
//    serial ports (their lines given back, as CloseCom gives them) and the
//    trace.  The process exits with main's result, or with 3 when a script
//    drove the run and met an error, or its transcript could not be
//    written (the program's own tidy-up after RunUserInterface runs as
//    usual first).
//  - A program that calls exit() instead (from a callback, or from main)
//    ends with exit's status; the lines are given back and the trace
//    closed all the same, and the windows go with the process.
//  - A second quit signal (SIGINT, SIGTERM, SIGHUP) ends the process where
//    it stands: the lines are given back and it dies of that signal.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "platform_types.h"  // callbacks, events, FmtArg

// ---- the program's entry --------------------------------------------------
// In a program's sources (RTE_PROGRAM, set by platform_entry) its main is
// this function, and the platform's main calls it: see "How a run ends".
#ifdef RTE_PROGRAM
extern "C" int rte_program_main(int argc, char* argv[]);
#define main rte_program_main
#endif

// ---- engine ---------------------------------------------------------------
// Returns 1 when the engine runs, 0 when it cannot start (bad environment,
// no UI backend).  Calling it again keeps the running engine and returns 1.
// It reads the command line first (--help, --version, --list-ports,
// --com1 DEV, --com2 DEV and the toolkit's options): help, version and the
// port list are printed and end the process with 0, a bad command line
// ends it with 2 (the usage on stderr), and a run with no display and no
// script (RTE_UI unset) ends it with 1; these are the only exits here.
int InitRunTime(int reserved, char** argv, int reserved2);

// ---- user interface -------------------------------------------------------
int LoadPanel(int parent, const char* file, int resource);
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);
int RunUserInterface();
int QuitUserInterface(int code);

int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, unsigned* value);
int SetCtrlVal(int panel, int control, int value);
int SetCtrlAttribute(int panel, int control, int attribute, int value);

int ResetTextBox(int panel, int control, const char* text);
int InsertTextBoxLine(int panel, int control, int index, const char* text);
int GetNumTextBoxLines(int panel, int control, int* count);
// Length in bytes of line `index`, so a caller can size its buffer.
int GetTextBoxLineLength(int panel, int control, int index, int* length);
// Copies line `index` and its terminating zero into `buffer`; a line that
// does not fit is refused (negative) and nothing but "" is written.
int GetTextBoxLine(int panel, int control, int index, std::span<char> buffer);

int MessagePopup(const char* title, const char* message);
int FileSelectPopup(const char* defaultDir, const char* defaultSpec,
                    const char* typeList, const char* title, int buttonLabel,
                    int restrictDir, int restrictExt, int allowCancel,
                    int allowMakeDir, std::span<char> path);

int SetStdioWindowVisibility(int visible);
int KeyHit();
int GetKey();

// ---- serial ports ---------------------------------------------------------
// parity 0 none, 1 odd, 2 even, 3 mark, 4 space; data bits 5..8;
// stop bits 1 or 2; queue sizes 1..65536.
int OpenComConfig(int port, const char* device, long baud, int parity,
                  int dataBits, int stopBits, int inputQueue, int outputQueue);
int CloseCom(int port);
int ComRd(int port, void* buffer, int count);
int FlushInQ(int port);
int FlushOutQ(int port);
int SetComTime(int port, double seconds);
int SetCTSMode(int port, int mode);
int GetInQLen(int port);
// The sentence for the window telling why the port's last open failed,
// device and cause named, in Catalan: "No s'ha pogut obrir COM1
// (/dev/ttyUSB0): permís denegat; l'usuari ha de ser del grup dialout".
// After a good open, the port lost since (unplugged, hung up) is told the
// same way: "No s'ha pogut llegir COM1 (/dev/ttyUSB0): la línia s'ha
// penjat (port tancat)".  Either is kept until the port is opened again.
// Returns its length, 0 with "" when the last open did not fail and the
// port was not lost since; a sentence that does not fit is cut short
// (never past the buffer).
int GetComErrorText(int port, std::span<char> text);

// ---- time, numbers, formatting ----------------------------------------------
double Timer();
int RoundRealToNearestInteger(double value);

int FmtArgs(std::span<char> target, std::string_view format,
            std::span<const FmtArg> args);
// Fmt(target, "%s<%f[p2]", x) and the %d / %s sources.  Unknown formats
// return a negative code and leave "" in target.
template <class... A>
int Fmt(std::span<char> target, std::string_view format, A... args) {
    std::array<FmtArg, sizeof...(A)> packed{FmtArg(args)...};
    return FmtArgs(target, format, packed);
}

// ---- files ------------------------------------------------------------------
int GetProjectDir(std::span<char> dir);
// 1 and the size when the file exists, 0 when not, negative on other errors.
int GetFileInfo(const char* file, long* size);
int ArrayToFile(const char* file, const void* array, int dataType, int count,
                int groups, int dataOrder, int layout, int columnSep,
                int fieldWidth, int fileType, int action);
// The cause, in the window's words (Catalan), of the last file call that
// failed among GetFileInfo, ArrayToFile and FileToArray ("permís denegat",
// "el disc és ple"); 0 and "" when the last of them succeeded.  Returns
// the length; a cause that does not fit is cut short.
int GetFileErrorText(std::span<char> text);
int FileToArray(const char* file, void* array, int dataType, int count,
                int groups, int dataOrder, int layout, int fileType);

// ---- direct I/O ports
// ---------------------------------------------------------
int inp(int port);
int outp(int port, int value);
int outpw(int port, int value);

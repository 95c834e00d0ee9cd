// The results of the whole platform: one closed set of failure codes that
// every module returns, the API passes on to the programs and the trace
// and the diagnostics name.
//
// Contract:
//  - A result is an int: 0 or more is success (a count, a handle, a
//    length), a negative one is exactly one of the codes below.  No two
//    codes share a value, so a negative result alone says which failure
//    it was, wherever it came from.
//  - kNotOpen is -1 and kBadArgument -2, the values a program of ours has
//    always seen for a read of a port that is not open and for a call it
//    got wrong; the others are numbered on from there and keep their
//    values once given (traces are compared across runs).
//  - codeName() gives the code's short name (`not_open`), as the trace
//    prints it after a failed call; codeMessage() a few words saying what
//    went wrong (English, for stderr).  Both give "" for anything that is
//    not a code (0 and up, or an unknown negative value).
//  - A new code goes at the end of the enum and gets its row in
//    kCodes (result.cpp); a build with a missing or misplaced row fails.
#pragma once

#include <span>
#include <string_view>

namespace rte {

// Unscoped so that a code is an int where a call returns one.
enum Code : int {
    kOk = 0,
    kNotOpen = -1,           // the port is not open (or failed)
    kBadArgument = -2,       // a null pointer, a bad count, a bad attribute
    kNoEngine = -3,          // before InitRunTime, or after it failed
    kBadPort = -4,           // a port number other than 1 and 2
    kBadSetting = -5,        // a line setting or time-out out of range
    kOpenFailed = -6,        // the device cannot be opened as a serial port
    kIoError = -7,           // the driver or the device refused
    kNoPanel = -8,           // no panel has that handle
    kNoControl = -9,         // the panel has no such control
    kWrongKind = -10,        // the control's kind does not hold that
    kBadValue = -11,         // a value or index the control does not take
    kNoCallback = -12,       // the control has no callback
    kBusy = -13,             // a callback is running
    kNotRunning = -14,       // the event loop is not running
    kNoKey = -15,            // no keystroke waits
    kNotFound = -16,         // a file that is not there
    kMalformed = -17,        // a resource file that does not read as one
    kNoResource = -18,       // the resource file has no such panel
    kUnknownCallback = -19,  // a callback the program does not define
    kNotSupported = -20,     // something the platform does not do
    kBadFormat = -21,        // a format outside Fmt's grammar
    kTooLong = -22,          // the result does not fit the buffer
    kFileError = -23,        // a file that cannot be read or written
    kBadAddress = -24,       // an I/O-port address out of range
    kScriptError = -25,      // a script line that cannot be carried out
    kLastCode = kScriptError
};

struct CodeInfo {
    Code code;
    std::string_view name;
    std::string_view message;
};

// Every code but kOk, in order: kNotOpen first.
std::span<const CodeInfo> allCodes();

std::string_view codeName(int result);
std::string_view codeMessage(int result);

}  // namespace rte

// The engine owns one run: panels (UI services), serial ports, I/O ports,
// the clock, the trace and the diagnostics sink every module reports its
// failures to (util/diagnostics.h).  The API functions of platform.h
// forward to the one process-wide engine; tests make their own engines
// with their own configuration and install them with setEngine().
//
// The process-wide engine's life:
//  - InitRunTime makes it.  The program's main runs inside the platform's
//    own (entry/program_main.cpp), and when it returns, endProgram() ends
//    the engine before the C run-time's exit begins: the windows and Qt
//    first, while all of Qt's state is whole, then the I/O ports, the
//    serial ports (their lines given back as CloseCom gives them), the
//    trace and the diagnostics.  The process exits with main's status, or
//    with kFailedRunStatus when the run failed (a script error, a
//    transcript that could not be written).  Every way a run ends inside
//    main comes here: QuitUserInterface, a quit signal or the main panel's
//    close box (the loop ends and main goes on), the end of a script or a
//    script error, a start-up failure after InitRunTime (main returns -1).
//  - A process that ends by exit() while the engine lives (from a callback,
//    or from main) ends it from an exit-time destructor, and the status is
//    exit's own.  The lines are given back and the trace closed as above,
//    but the windows and the QApplication are left to the process's end
//    (Backend::leaveToProcessEnd): by then Qt's plugins may have destroyed
//    state that their destruction needs.
//  - A second quit signal ends the process where it stands, the lines
//    given back from the signal handler (serial/last_resort.h).
//  - InitRunTime's own exits (--help, a bad command line, ...) come before
//    there is an engine.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config/settings.h"
#include "engine/clock.h"
#include "engine/command_line.h"
#include "engine/trace.h"
#include "platform.h"
#include "ui/ui_config.h"
#include "util/diagnostics.h"
#include "util/result.h"

namespace rte {

namespace ui {
class Services;
}
namespace serial {
class Ports;
}
namespace portio {
class PortIo;
}

// Everything the engine takes from the environment and the command line,
// read once.  The member defaults are what an unset (or empty) variable
// gives, except for the variables that name hardware (RTE_COM1, RTE_COM2
// where no --com1/--com2 beats them, RTE_PORTIO_DEV): one of them set but
// empty is `refused`, and the engine does not start.  The devices of COM1
// and COM2 are the first of: --com1/--com2, RTE_COM1/RTE_COM2, the saved
// choice, the defaults below (a device the program names in its open call
// beats them all, see OpenComConfig).
struct EngineConfig {
    std::string uiMode;     // RTE_UI: "", "headless", "qt"
    std::string script;     // RTE_SCRIPT: "", "-" or a file
    std::string tracePath;  // RTE_TRACE
    std::string com[2] = {"/dev/ttyS0", "/dev/ttyS1"};  // RTE_COM1, RTE_COM2
    std::string portioMode = "emulate";                 // RTE_PORTIO
    std::string portioDevice = "/dev/port";             // RTE_PORTIO_DEV
    std::string refused;       // why the environment cannot be used, or ""
    std::string exeDir;        // folder of the executable
    std::string dataDir;       // installed data folder (resource files)
    std::string program;       // the executable's name ("duotap")
    std::string settingsPath;  // "" remembers nothing (tests' engines)
    std::string sysRoot;       // RTE_SYSROOT: stands in for / when listing
                               // ports and reading an adapter's sysfs
    Settings saved;            // as read from settingsPath at start
    // What reading the environment reported (a damaged settings file),
    // before there was an engine to tell: the engine's sink tells them
    // first thing, so the window has them too once it is there.
    std::vector<Report> early;
    std::span<const CallbackEntry> callbacks;

    static EngineConfig fromEnvironment(char** argv,
                                        const CommandLine& line = {});
    // Reads `saved` from settingsPath, keeping what it reports in `early`.
    void readSettings();
    // True when the program runs from an installed tree (its resource
    // files in dataDir, none beside it), not from a build tree.
    bool installed() const;
    // The part the UI services take.
    ui::Config uiConfig() const {
        return {uiMode, script, tracePath, exeDir, dataDir, callbacks};
    }
};

class Engine {
public:
    // Builds every module; on failure returns null with `why` set.
    static std::unique_ptr<Engine> create(EngineConfig config, int& argc,
                                          char** argv, std::string& why);
    ~Engine();

    const EngineConfig& config() const { return config_; }
    Trace& trace() { return trace_; }
    Diagnostics& diagnostics() { return diagnostics_; }
    ui::Services& ui() { return *ui_; }
    serial::Ports& ports() { return *ports_; }
    portio::PortIo& portio() { return *portio_; }
    Clock& clock() { return clock_; }
    // The settings to keep, updated as the user chooses; save() writes
    // them when they differ from what the file holds.
    Settings& settings() { return settings_; }
    void saveSettings();

    // What ties the panels to the ports (engine_ports.cpp):
    // A loaded panel's device choosers get the devices present and the
    // device their port resolves to; its `remember` controls their saved
    // values.
    void preparePanel(int handle);
    // The device an open with no device named goes to: the chooser's
    // path for that port when a panel has one, else the resolved device.
    std::string deviceFor(int port);
    // After an open with no device named (a configuration applied): the
    // choices and remembered values are saved, the titles name the
    // devices now open.
    void portApplied(int port);
    // Where a file dialog opens when the program asks for `asked`: its own
    // folder (GetProjectDir), or none ("": a folder it could not get),
    // means the last folder a dialog was left in, else the user's home
    // once installed (a user cannot write beside an installed program),
    // else the program's folder.  Any other folder is the program's to
    // choose.  A script's relative answer names a file in this folder, as
    // a name typed into the dialog does.
    std::string dialogFolder(const std::string& asked) const;
    // A dialog answered `path`: its folder is remembered and saved, unless
    // it is one of the kernel's (/proc, /sys), where no user keeps files.
    void dialogChose(const std::string& path);

    // The errno of the last file call that failed, 0 after one that did
    // not, and the file it named (for GetFileErrorText).
    void fileCallEnded(int err, const char* file) {
        fileErrno_ = err;
        fileName_ = err != 0 && file ? file : "";
    }
    int fileError() const { return fileErrno_; }
    const std::string& fileName() const { return fileName_; }

    // The process is ending by exit() with this engine alive: the windows
    // are kept for the process's end; the destructor ends the rest.
    void leaveToProcessEnd();

private:
    explicit Engine(EngineConfig config);
    EngineConfig config_;
    Diagnostics diagnostics_;  // first made, last gone: all report to it
    Trace trace_;
    Clock clock_;
    std::unique_ptr<serial::Ports> ports_;
    std::unique_ptr<portio::PortIo> portio_;
    std::unique_ptr<ui::Services> ui_;
    Settings settings_;
    Settings written_;           // what the settings file holds
    std::string shownFirst_[2];  // what the choosers were first given
    int fileErrno_ = 0;
    std::string fileName_;
};

// The process-wide engine; null before InitRunTime.
Engine* engine();
// Replaces the process-wide engine (tests); returns the old one.
std::unique_ptr<Engine> setEngine(std::unique_ptr<Engine> e);

// The status of a run that failed (its script met an error, or its
// transcript could not be written), as the usage text tells it.
inline constexpr int kFailedRunStatus = 3;
// Ends the process-wide engine in order, once the program's main has
// returned `status`, and gives the status the process exits with.
int endProgram(int status);

// The trace line of an API call with a result, `name(args...) = result`,
// written after the call did its work; returns `result` so a call ends
// with `return traced(e, "CloseCom", r, port);`.  An int result below 0
// is a code (util/result.h): its short name follows, `= -1 (not_open)`.
// Nothing is built while the trace is off, and a null engine traces
// nothing.
template <class R, class... A>
R traced(Engine* e, std::string_view name, R result, const A&... args) {
    if (e && e->trace().enabled()) {
        if constexpr (std::is_same_v<R, int>)
            e->trace().call(name, {TraceArg(args)...}, TraceArg(result),
                            codeName(result));
        else
            e->trace().call(name, {TraceArg(args)...}, TraceArg(result));
    }
    return result;
}

}  // namespace rte

// Running a built program (duotap, divport, ...) as a child process, the
// way a user or a script would: chosen environment, an optional script,
// stdout (the transcript), stderr, exit status and the call trace captured.
//
// Contract:
//  - runProgram() returns when the child has ended, or when the time-out
//    has passed: the child (its whole process group) is then killed and
//    timedOut is set.  Nothing here busy-waits (poll on the pipes).
//  - The child gets the parent's environment, minus `unset`, plus `env`
//    (which wins).  With `headless` (the default) RTE_UI=headless unless
//    `env` names RTE_UI.  With `script` set, the text goes to a file in a
//    fresh temporary folder and RTE_SCRIPT names it (unless `env` does),
//    or to the child's stdin with RTE_SCRIPT=- when `scriptOnStdin`.
//    With `trace` (the default) RTE_TRACE names a file there; its contents
//    come back in `trace`.  XDG_CONFIG_HOME names a folder there too, so
//    the settings a run keeps are its own (`env` may name another).
//  - The child runs in `cwd`, or in that temporary folder when empty, so
//    a stray file in the test's own folder never matters.  The folder is
//    removed afterwards, whichever way the run ended.
//  - With signalToSend set, the child is sent that signal once its stdout
//    holds signalWhen (an orderly-quit test waits for "panel 2 shown").
//  - whenOutHolds() makes a run tell, through the future it returns, the
//    moment its stdout first holds `needle`: a test acts on a transcript
//    record as it is written (a close box once a callback has returned).
//    The future is never ready when the run ends without it.
//  - withoutPermissionOverride(): as root every permission bit is waived;
//    it makes the run start through setpriv without the two capabilities
//    that waive them, so an unreadable file or a read-only folder refuses
//    the program as it refuses any user.  Not root: nothing changes.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rte::test {

struct RunOptions {
    std::string program;                     // path of the executable
    std::vector<std::string> args;           // after argv[0]
    std::map<std::string, std::string> env;  // set in the child
    std::vector<std::string> unset;          // removed from the child
    bool headless = true;
    std::optional<std::string> script;  // script text
    bool scriptOnStdin = false;
    bool trace = true;
    std::string cwd;
    int timeoutMs = 30000;
    // Once stdout holds `signalWhen`, the child gets `signalToSend` (once).
    std::string signalWhen;
    int signalToSend = 0;
    // Called on the run's thread each time stdout grew, with all of it.
    std::function<void(const std::string& out)> onOut;
    // Called on the run's thread once the child is forked, with its pid.
    std::function<void(int pid)> onStart;
};

struct RunResult {
    int status = -1;  // exit status 0..255; -1 when killed by a signal
    int signal = 0;   // the signal that ended it, if any
    bool timedOut = false;
    std::string out, err, trace;
    std::string why;  // set when the child could not be started

    static std::vector<std::string> lines(const std::string& text);
    std::vector<std::string> outLines() const { return lines(out); }
    std::vector<std::string> errLines() const { return lines(err); }
    std::vector<std::string> traceLines() const { return lines(trace); }
    // "status 0, stderr: ..." for failure messages.
    std::string describe() const;
};

RunResult runProgram(const RunOptions& options);
std::shared_future<void> whenOutHolds(RunOptions& options, std::string needle);
void withoutPermissionOverride(RunOptions& options);

// Where the build put the programs (build/bin).
std::string binDir();

}  // namespace rte::test

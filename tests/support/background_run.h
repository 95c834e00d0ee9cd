// A scripted run of a built program in the background, in a folder of its
// own, so that a test can watch the call trace while the program runs and
// act on the lines at the moment it chooses.  duotap's and divport's runs
// (MonitorSession, DivportRun) are built on it.
//
// Contract:
//  - The constructor makes a fresh folder (TempDir); ok() is false (why()
//    says) when it failed, and the test should then fail.  `options`
//    start as: the program build/bin/NAME, headless, a 60 s time-out, and
//    RTE_TRACE naming dir()/trace.txt (runProgram's own trace off), so the
//    trace can be read while it grows.
//  - start() empties the trace file, hands the script to runProgram() on a
//    thread of its own (startForUser(): no script) and returns at once; false
//    when not ok() or a run is going already.  finish() waits for that run and
//    returns its result with the trace as the file holds it.  The destructor
//    finishes a run still going (runProgram's time-out bounds it) and removes
//    the folder.
//  - waitTraceLines() follows the trace as it grows (inotify on the file,
//    looking again at least every 50 ms, never spinning) until it holds
//    `count` lines for which `match` is true; false when `ms` passed or
//    the run ended first.  waitTrace() counts lines containing `needle`,
//    waitForCount() lines starting with `prefix`.
//  - mark() appends the line `# TEXT` to the trace file in one write, for
//    a script's `wait ... ^# TEXT$` to go on once the test has acted;
//    false when it could not be written.  Trace checks that read whole
//    lines by their call name never see it.
//  - childPid() is the running child's pid, -1 when no run is going (or
//    its fork failed: it waits up to 5 s for the run to tell).
//  - Free helpers read a trace or transcript text: linesStartingWith()
//    the lines that start with `prefix`, textRecord() the lines of the
//    `nth` print of text box `control` of `panel` (-1: the last; nullopt
//    when there is none or it is malformed).
#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"

namespace rte::test {

class BackgroundRun {
public:
    BackgroundRun(const std::string& program, const std::string& stem);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_.path; }
    std::string tracePath() const { return dir_.file("trace.txt"); }
    void setEnv(const std::string& name, const std::string& value) {
        options.env[name] = value;
    }

    RunOptions options;

    bool start(const std::string& script);
    // As start(), with no script: the program runs as for a person, its
    // popups and dialogs waiting to be answered (window tests).
    bool startForUser();
    RunResult finish();
    bool running() const { return future_.valid(); }

    std::string trace() const;
    std::vector<std::string> traceLines() const;
    bool waitTraceLines(const std::function<bool(std::string_view)>& match,
                        int count, int ms);
    bool waitTrace(std::string_view needle, int count = 1, int ms = 20000);
    bool waitForCount(std::string_view prefix, int count, int ms = 20000);
    bool mark(const std::string& text);

    int childPid() const;

protected:
    std::string why_;

private:
    bool launch(const std::optional<std::string>& script);
    TempDir dir_;
    std::future<RunResult> future_;
    // The child's pid, told by the run's thread as it forks.
    struct Started {
        std::mutex m;
        std::condition_variable told;
        int pid = -1;
    };
    std::shared_ptr<Started> started_;
};

std::vector<std::string> linesStartingWith(const std::string& text,
                                           std::string_view prefix);
std::optional<std::vector<std::string>> textRecord(const std::string& out,
                                                   int panel, int control,
                                                   int nth = -1);

}  // namespace rte::test

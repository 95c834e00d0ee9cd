// One scripted run of divport (build/bin/divport) in a folder of its own,
// going on in the background so that a test can act on the other end of
// the lines while the program is at a given point of its script.
//
// Contract:
//  - The run is headless, with the call trace on (DIR/trace) and the
//    emulated I/O ports unless setEnv() says otherwise.  start() hands the
//    script to runProgram() on another thread and returns at once; wait()
//    joins it and gives the exit status (-2 after runProgram's time-out).
//  - waitForCount() follows the trace as it grows (inotify on the folder,
//    looking at the child at least every 50 ms, never spinning) until it
//    holds `n` lines starting with `prefix`; false when the run ended or
//    the time passed first.
//  - The trace accessors read the file as it stands; the transcript and
//    stderr accessors hold what the run gave once wait() has returned.
//  - The destructor waits for a run still going and removes the folder.
#pragma once

#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace rte::test {

bool writeBytes(const std::string& path, const std::vector<unsigned char>& b);
std::vector<unsigned char> readBytes(const std::string& path);
bool startsWith(const std::string& s, const std::string& prefix);

class DivportRun {
public:
    DivportRun();
    ~DivportRun();
    DivportRun(const DivportRun&) = delete;
    DivportRun& operator=(const DivportRun&) = delete;

    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_; }
    std::string tracePath() const { return dir_ + "/trace"; }

    void setEnv(const std::string& name, const std::string& value) {
        options_.env[name] = value;
    }
    void setProgram(const std::string& path) { options_.program = path; }

    bool start(const std::string& script);
    int wait();
    bool waitForCount(const std::string& prefix, int n, int ms = 20000);

    std::string traceText() const;
    std::vector<std::string> traceLines() const;
    // Lines starting with `prefix`: how many, which, and where.
    int count(const std::string& prefix) const;
    std::vector<std::string> grep(const std::string& prefix) const;
    std::vector<std::size_t> blocksFrom(const std::string& prefix) const;
    std::vector<std::string> slice(std::size_t from, std::size_t n) const;
    // The handle LoadPanel gave panel resource `resource`, or -1.
    int panelHandle(int resource) const;

    std::vector<std::string> transcriptLines() const {
        return result_.outLines();
    }
    std::string stderrText() const { return result_.err; }
    std::string describe() const { return result_.describe(); }
    // The lines of the last `print P C` of a text box, without the bars.
    std::vector<std::string> printed(int panel, int control) const;

private:
    std::string dir_, why_;
    RunOptions options_;
    std::future<RunResult> future_;
    RunResult result_;
    bool started_ = false, finished_ = false;
};

}  // namespace rte::test

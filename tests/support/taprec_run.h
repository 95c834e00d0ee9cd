// taprec run as a child process for the recorder's tests: its stdout and
// stderr in files of the test's folder (or stdout on a descriptor the
// test gives), so a test can watch them while it runs and signal it.
//
// Contract:
//  - The constructor starts build/bin/taprec with `args` in `dir` (stdout
//    and stderr on the descriptors given, if any, or closed (kClosed);
//    stdin the test's, or closed; `ignoredSignals` set to SIG_IGN as nohup
//    does), with
//    the test's environment plus `env` (which wins; XDG_CONFIG_HOME names
//    dir/config unless `env` names it, so no user's settings are read; a
//    variable given kUnset is taken out).
//    ok() is false when it could not be started.
//  - started() waits (looking every 10 ms, never spinning)
//    until stderr holds the recorder's start line; false after `ms` or
//    when the child ended first.  waitFor() likewise for any condition.
//  - finish() waits for the child to end, killing it after `ms`; the exit
//    status (0..255), -1 when a signal ended it (killedBy() says which).
//    The destructor kills and reaps a child still running.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/pty.h"
#include "support/spawn.h"

namespace rte::test {

// Two pty pairs standing for COM1 and COM2, and the options naming them.
struct TaprecLines {
    PtyPair com1, com2;
    std::vector<std::string> args(std::vector<std::string> more) const {
        std::vector<std::string> a = {"--com1", com1.slavePath(), "--com2",
                                      com2.slavePath()};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
};

class TaprecRun {
public:
    // For stdoutFd or stderrFd: the child starts with it closed.
    static constexpr int kClosed = -2;
    // For a value of `env`: the variable is not in the child's environment.
    static inline const std::string kUnset{"\0unset", 6};

    TaprecRun(const std::string& dir, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {},
              int stdoutFd = -1, int stderrFd = -1,
              const std::vector<int>& ignoredSignals = {},
              bool stdinClosed = false);
    ~TaprecRun();
    TaprecRun(const TaprecRun&) = delete;
    TaprecRun& operator=(const TaprecRun&) = delete;

    bool ok() const { return child_.pid() > 0; }
    bool started(int ms = 10000);
    bool waitFor(const std::function<bool()>& done, int ms = 10000);
    void signal(int sig);
    // SIGSTOP, returning once the child is stopped (false after `ms`).
    bool pause(int ms = 10000);
    int finish(int ms = 30000);
    int killedBy() const { return child_.endedBy(); }
    pid_t pid() const { return child_.pid(); }
    std::string out() const;
    std::string err() const;

private:
    std::string dir_;
    Spawn child_;
};

}  // namespace rte::test

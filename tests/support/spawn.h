// The one way the tests start another program (a built program, a peer
// tool, Xvfb, openbox, cat, stty): fork and exec, with the child's
// standard streams, environment, folder and process group said in
// advance, and nothing else of the test's reaching it.
//
// Contract:
//  - start(launch) forks and runs launch.argv (argv[0] a path, or a name
//    found in PATH when `search`; looked up before the fork, so the child
//    only sets up and execs).  The child's environment is launch.env when
//    given, else the test's; it runs in launch.cwd when not empty.  Its
//    descriptors 0, 1 and 2 are the test's (kInherit), closed (kClosed),
//    /dev/null (kNull) or a copy of the descriptor given; `more` maps
//    further descriptors of its own to the test's (Xvfb's -displayfd);
//    every other descriptor is closed, unless `keepOthers` leaves it the
//    test's open ones (those not close-on-exec), as a shell hands them.  With
//    `newGroup` it leads a process group of its own; `ignored` signals are set
//    to SIG_IGN. start() returns false (why() says) when the child could not be
//    made or the program was not found; a child that cannot enter its
//    folder exits 126, one whose exec fails exits 127.
//  - ended() looks without waiting; wait(ms) waits at most `ms` (a
//    negative `ms`: for good) on the child's pidfd, never spinning; both
//    reap it and are true once it has ended.  exitCode() is then 0..255,
//    or -1 when a signal ended it (endedBy() names it); -2 before.
//  - signal() sends a signal to the child (to its group with `group`)
//    while it has not been reaped; end(sig) sends it and waits for good.
//  - The destructor kills (SIGKILL, its group with `newGroup`) and reaps
//    a child still running.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rte::test {

class Spawn {
public:
    static constexpr int kInherit = -1;
    static constexpr int kClosed = -2;
    static constexpr int kNull = -3;

    struct Launch {
        std::vector<std::string> argv{};
        bool search = false;
        std::optional<std::map<std::string, std::string>> env{};
        std::string cwd{};
        int in = kInherit;
        int out = kInherit;
        int err = kInherit;
        std::vector<std::pair<int, int>> more{};  // {child's, test's}
        bool keepOthers = false;
        bool newGroup = false;
        std::vector<int> ignored{};
    };

    Spawn() = default;
    ~Spawn();
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    bool start(const Launch& launch);
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && code_ == -2; }
    const std::string& why() const { return why_; }

    bool ended();
    bool wait(int ms);
    int exitCode() const { return code_; }
    int endedBy() const { return signal_; }

    void signal(int sig, bool group = false);
    void end(int sig);

    // The test's own environment, as a map to change for a child.
    static std::map<std::string, std::string> environment();

private:
    bool reap(int options);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool group_ = false;
    int code_ = -2;
    int signal_ = 0;
    std::string why_;
};

}  // namespace rte::test

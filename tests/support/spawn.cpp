/*
 * Starts one child per Spawn object and follows it until it is reaped. start() does the path
 * lookup and builds the argument, environment and descriptor lists before fork(), since the child
 * may not allocate; childSide() then only makes system calls and execs. After that everything
 * hangs on reap(), the one place that collects the exit status: ended(), wait(), end() and the
 * destructor go through it, and the code it stores stops later signals.
 */
#include "support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace rte::test {

namespace {

// The program's path: a name with no slash is looked up in PATH, as the
// shell would; empty when none is executable.
std::string findProgram(const std::string& name, bool search) {
    // A name with a slash is passed on unchecked, so a wrong path shows up as the child's exit
    // code 127 and not as a failed start().
    if (!search || name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    // The test is <= so that an empty last entry counts: with "/a:" the second round starts at 3,
    // the size, and yields "", which stands for the current folder.
    while (at <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string dir = dirs.substr(at, end - at);
        const std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(full.c_str(), X_OK) == 0) return full;
        at = end + 1;
    }
    return {};
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void childSide(const char* program, char* const* argv,
                            char* const* envp, const char* cwd,
                            const std::vector<std::pair<int, int>>& fds,
                            int top, bool keepOthers, bool newGroup,
                            const std::vector<int>& ignored) {
    if (newGroup) ::setpgid(0, 0);
    // Every source out of the way first, above every target, so that
    // one mapping's dup2 cannot close another's source; the copies end
    // at the exec, and dup2 gives the targets without close-on-exec.
    int moved[64];
    const std::size_t n = fds.size() < 64 ? fds.size() : 64;
    for (std::size_t i = 0; i < n; ++i) {
        // Example: with stdin taken from 1 and stdout from 0, a direct dup2(1, 0) would destroy
        // the source of the second mapping. With top 2 both are first copied to 3 or above.
        const int from = fds[i].second;
        if (from == Spawn::kNull) {
            const int null = ::open("/dev/null", O_RDWR);
            moved[i] = null < 0 ? -1 : ::fcntl(null, F_DUPFD_CLOEXEC, top + 1);
        } else if (from >= 0) {
            moved[i] = ::fcntl(from, F_DUPFD_CLOEXEC, top + 1);
        } else {
            moved[i] = from;  // kClosed
        }
        // kClosed is the one negative value let through; a failed copy, or kInherit given in
        // `more`, ends the child with 126.
        if (from != Spawn::kClosed && moved[i] < 0) ::_exit(126);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (moved[i] == Spawn::kClosed)
            ::close(fds[i].first);
        else if (::dup2(moved[i], fds[i].first) < 0)
            ::_exit(126);
    }
    // This also closes the copies made above, which are no longer needed. The loop stands in where
    // the kernel refuses close_range.
    if (!keepOthers && ::syscall(SYS_close_range,
                                 static_cast<unsigned>(top + 1), ~0U, 0U) != 0)
        for (int fd = top + 1; fd < 4096; ++fd) ::close(fd);
    // An ignored signal stays ignored across the exec, unlike a handler, which is reset.
    for (int sig : ignored) ::signal(sig, SIG_IGN);
    // Comes before the exec, so a relative program path is resolved from the new folder.
    if (cwd && ::chdir(cwd) != 0) ::_exit(126);
    ::execve(program, argv, envp);
    // Descriptor 2 is already the mapped one, so the message lands in the stream the caller chose
    // for stderr. _exit() keeps the child from running the test's exit handlers or flushing its
    // buffers twice.
    const char msg[] = "spawn: exec failed\n";
    (void)!::write(2, msg, sizeof msg - 1);
    ::_exit(127);
}

}  // namespace

std::map<std::string, std::string> Spawn::environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    return env;
}

// Kills before the blocking reap, which could otherwise wait for good, and leaves no zombie
// behind.
Spawn::~Spawn() {
    if (running()) {
        signal(SIGKILL, group_);
        reap(0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool Spawn::start(const Launch& launch) {
    if (pid_ > 0) {
        why_ = "a child was started already";
        return false;
    }
    if (launch.argv.empty()) {
        why_ = "no program named";
        return false;
    }
    const std::string program = findProgram(launch.argv[0], launch.search);
    if (program.empty()) {
        why_ = launch.argv[0] + ": not found in PATH";
        return false;
    }
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [k, v] : launch.env ? *launch.env : environment())
        envText.push_back(k + "=" + v);
    // Pointers are taken only once envText is complete, since its growth would move the strings
    // and leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::pair<int, int>> fds;
    for (const auto& [child, from] :
         {std::pair{0, launch.in}, std::pair{1, launch.out},
          std::pair{2, launch.err}})
        if (from != kInherit) fds.emplace_back(child, from);
    fds.insert(fds.end(), launch.more.begin(), launch.more.end());
    if (fds.size() > 64) {
        why_ = "too many descriptors for the child";
        return false;
    }
    // Highest descriptor the child is to have, at least 2: mapping 7 in `more` makes it 7, and the
    // copies then start at 8.
    int top = 2;
    for (const auto& [child, from] : fds) top = std::max(top, child);
    const char* cwd = launch.cwd.empty() ? nullptr : launch.cwd.c_str();

    group_ = launch.newGroup;
    pid_ = ::fork();
    if (pid_ < 0) {
        why_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid_ == 0)
        childSide(program.c_str(), argv.data(), envp.data(), cwd, fds, top,
                  launch.keepOthers, launch.newGroup, launch.ignored);
    // Set on both sides, so that a signal to the group straight after
    // the start reaches the child whichever ran first.
    if (launch.newGroup) ::setpgid(pid_, pid_);
    // May give -1, which is no failure: wait() then polls by time. A true result means only that
    // the fork worked; exec errors come as exit codes.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    return true;
}

bool Spawn::reap(int options) {
    if (pid_ <= 0) return false;
    // A second waitpid() on a collected child would fail, so the stored result is kept.
    if (code_ != -2) return true;
    int st = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &st, options)) < 0 && errno == EINTR) {
    }
    // Here got is 0 for a child still running under WNOHANG, or -1 on an error.
    if (got != pid_) return false;
    if (WIFEXITED(st)) {
        code_ = WEXITSTATUS(st);
    } else {
        code_ = -1;
        signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    }
    return true;
}

bool Spawn::ended() { return reap(WNOHANG); }

bool Spawn::wait(int ms) {
    if (pid_ <= 0) return false;
    if (ms < 0) return reap(0);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Looks before checking the time, so wait(0) still notices a child that has ended. A wake-up
    // from poll() proves nothing by itself; the next reap() decides.
    while (!reap(WNOHANG)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        if (pidfd_ >= 0) {
            // Readable once the child has ended.
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            // No pidfd (an old kernel): look again every 10 ms.
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, static_cast<int>(std::min<long>(left, 10)));
        }
    }
    return true;
}

void Spawn::signal(int sig, bool group) {
    // The check matters twice: before a start pid_ is -1, which kill() takes as every process it
    // may signal, and after reaping the number may belong to another process.
    if (running()) ::kill(group ? -pid_ : pid_, sig);
}

// Has no time limit: if the child ignores the signal, the caller waits until it ends by itself.
void Spawn::end(int sig) {
    signal(sig);
    reap(0);
}

}  // namespace rte::test

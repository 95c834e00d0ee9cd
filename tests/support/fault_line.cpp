#include "support/fault_line.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace rte::test {

namespace {

void sleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

// The fields of /proc/PID/stat after the command name, from the state on.
std::string statFields(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    const auto close = s.rfind(')');
    if (close == std::string::npos || close + 2 >= s.size()) return {};
    return s.substr(close + 2);
}

}  // namespace

DeviceLink::DeviceLink(const std::string& dir, const std::string& name,
                       const std::string& device)
    : path_(dir + "/" + name) {
    if (::symlink(device.c_str(), path_.c_str()) != 0)
        why_ = "symlink " + path_ + ": " + std::strerror(errno);
}

DeviceLink::~DeviceLink() { ::unlink(path_.c_str()); }

bool DeviceLink::pull() { return ::unlink(path_.c_str()) == 0; }

bool DeviceLink::plug(const std::string& device) {
    const std::string fresh = path_ + ".new";
    ::unlink(fresh.c_str());
    return ::symlink(device.c_str(), fresh.c_str()) == 0 &&
           ::rename(fresh.c_str(), path_.c_str()) == 0;
}

long long cpuTicks(int pid) {
    // State, then 10 more fields before utime (14th) and stime (15th).
    std::istringstream f(statFields(pid));
    std::string skip;
    for (int k = 0; k < 11; ++k)
        if (!(f >> skip)) return -1;
    long long utime = 0, stime = 0;
    if (!(f >> utime >> stime)) return -1;
    return utime + stime;
}

long ticksPerSecond() { return ::sysconf(_SC_CLK_TCK); }

char procState(int pid) {
    const std::string f = statFields(pid);
    return f.empty() ? 0 : f[0];
}

long blockedSyscall(int tid) {
    std::ifstream in("/proc/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(in >> first) || first == "running") return -2;
    try {
        return std::stol(first);
    } catch (...) {
        return -2;
    }
}

long voluntarySwitches(int tid) {
    std::ifstream in("/proc/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("voluntary_ctxt_switches:"))
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

namespace {

// waitBlockedIn() for any system call `in` accepts.
template <class In>
bool waitBlockedWhere(int tid, In in, long switchesAfter) {
    // Entering a system call is no event another process can wait on: the
    // task's state is looked at every millisecond, for 10 s at the most.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // The count first: a task that blocks again right after the look
        // at its call is caught at the next look.
        const long switches = switchesAfter < 0 ? 0 : voluntarySwitches(tid);
        if (switches > switchesAfter && in(blockedSyscall(tid))) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        sleepMs(1);
    }
}

}  // namespace

bool waitBlockedIn(int tid, long syscall, long switchesAfter) {
    return waitBlockedWhere(
        tid, [syscall](long s) { return s == syscall; }, switchesAfter);
}

bool isPortWait(long syscall) {
    return syscall == SYS_epoll_pwait2 || syscall == SYS_ppoll;
}

bool waitInPortWait(int tid, long switchesAfter) {
    return waitBlockedWhere(tid, isPortWait, switchesAfter);
}

bool zeroTimeLook(int tid) {
    // "NR ARG1 .. ARG6 SP PC", the arguments in hex.
    std::ifstream in("/proc/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    std::string arg[6];
    if (!(in >> nr) || !isPortWait(nr)) return false;
    for (std::string& a : arg)
        if (!(in >> a)) return false;
    // The time-out is epoll_pwait2's fourth argument, ppoll's third.
    const std::string& where = nr == SYS_epoll_pwait2 ? arg[3] : arg[2];
    unsigned long address = 0;
    try {
        address = std::stoul(where, nullptr, 16);
    } catch (...) {
        return false;
    }
    if (address == 0) return false;  // no time-out: a wait for good
    const int fd = ::open(("/proc/" + std::to_string(tid) + "/mem").c_str(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    timespec left{};
    const bool read =
        ::pread(fd, &left, sizeof left, static_cast<off_t>(address)) ==
        static_cast<ssize_t>(sizeof left);
    ::close(fd);
    return read && left.tv_sec == 0 && left.tv_nsec == 0;
}

bool stopChild(int pid) {
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
    // A child of this process (of any of its threads) is waited for as it
    // stops; the stop is left for no one else to see (WNOWAIT), an exit is
    // left for whoever reaps it.
    siginfo_t info{};
    int r;
    while ((r = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                         WSTOPPED | WEXITED | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    if (r == 0) return info.si_code == CLD_STOPPED;
    if (errno != ECHILD) return false;
    // Another's child tells no one but its parent: /proc is looked at
    // every millisecond, for 5 s at the most.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (procState(pid) == 'T') return true;
        sleepMs(1);
    }
    return false;
}

bool continueChild(int pid) { return pid > 0 && ::kill(pid, SIGCONT) == 0; }

}  // namespace rte::test

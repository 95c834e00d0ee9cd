#include "support/fault_line.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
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

int childOfThisProcess() {
    for (int waited = 0; waited < 5000; ++waited) {
        if (DIR* d = ::opendir("/proc/self/task")) {
            int found = -1;
            while (dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.') continue;
                std::ifstream c(std::string("/proc/self/task/") + e->d_name +
                                "/children");
                int pid = -1;
                if (c >> pid && pid > 0) {
                    found = pid;
                    break;
                }
            }
            ::closedir(d);
            if (found > 0) return found;
        }
        sleepMs(1);
    }
    return -1;
}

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

bool waitBlockedIn(int tid, long syscall) {
    for (int waited = 0; waited < 10000; ++waited) {
        if (blockedSyscall(tid) == syscall) return true;
        sleepMs(1);
    }
    return false;
}

bool stopChild(int pid) {
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
    for (int waited = 0; waited < 5000; ++waited) {
        if (procState(pid) == 'T') return true;
        sleepMs(1);
    }
    return false;
}

bool continueChild(int pid) { return pid > 0 && ::kill(pid, SIGCONT) == 0; }

}  // namespace rte::test

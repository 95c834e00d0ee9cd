#include "serial/port_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/diagnostics.h"

namespace rte::serial {

namespace {

// The pseudo-terminal multiplexer: a descriptor on it is a pty master.
bool isPtyMaster(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 &&
           minor(st.st_rdev) == 2;
}

// UNIX98 pty slaves are majors 136 to 143, their index the rest.
std::optional<unsigned> ptyIndex(const struct stat& dev) {
    const unsigned maj = major(dev.st_rdev);
    if (maj < 136 || maj > 143) return std::nullopt;
    return (maj - 136) * 256 + minor(dev.st_rdev);
}

std::string processName(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    if (name.empty()) name = "another program";
    return name + " (pid " + std::to_string(pid) + ")";
}

// The pty index a master descriptor serves, from its fdinfo.
std::optional<unsigned> masterIndex(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    std::string key;
    while (in >> key) {
        if (key == "tty-index:") {
            unsigned n;
            if (in >> n) return n;
            return std::nullopt;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return std::nullopt;
}

// What a process holds of the device: the device itself, and whether it
// is that pseudo-terminal's far end.
struct Holding {
    bool device = false;
    bool farEnd = false;
};

Holding holding(long pid, const struct stat& dev,
                std::optional<unsigned> index) {
    Holding h;
    const std::string base = "/proc/" + std::to_string(pid);
    DIR* d = ::opendir((base + "/fd").c_str());
    if (!d) return h;  // gone, or not ours to look at
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
        if (S_ISCHR(st.st_mode) && st.st_rdev == dev.st_rdev)
            h.device = true;
        else if (index && isPtyMaster(st) &&
                 masterIndex(base + "/fdinfo/" + e->d_name) == index)
            h.farEnd = true;
    }
    ::closedir(d);
    return h;
}

std::optional<std::string> lookForOpener(const struct stat& dev) {
    const auto index = ptyIndex(dev);
    const long self = static_cast<long>(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        const Holding h = holding(pid, dev, index);
        if (h.device && !h.farEnd) {
            found = processName(pid);
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// The pid /proc/locks gives for a lock on the file `st` names, if any.
std::optional<long> lockHolder(const struct stat& st) {
    std::ifstream in("/proc/locks");
    std::string line;
    char want[64];
    std::snprintf(want, sizeof want, "%02x:%02x:%lu", major(st.st_dev),
                  minor(st.st_dev), static_cast<unsigned long>(st.st_ino));
    while (std::getline(in, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:1b:20 0 EOF"
        std::istringstream f(line);
        std::string n, kind, mode, rw, where;
        long pid = 0;
        if (!(f >> n >> kind >> mode >> rw >> pid >> where)) continue;
        if (kind == "FLOCK" && where == want) return pid;
    }
    return std::nullopt;
}

}  // namespace

bool isPseudoTerminal(const struct stat& dev) {
    return S_ISCHR(dev.st_mode) && ptyIndex(dev).has_value();
}

std::optional<std::string> lock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK)
            return "cannot lock the device: " + std::string(errnoText(errno));
        struct stat st {};
        std::optional<long> pid;
        if (::fstat(fd, &st) == 0) pid = lockHolder(st);
        return "in use by " + (pid ? processName(*pid) : "another run");
    }
    return std::nullopt;
}

std::optional<std::string> holderOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (auto pid = lockHolder(st)) return processName(*pid);
    return lookForOpener(st);
}

std::optional<std::string> otherOpener(const struct stat& dev) {
    // A run that lost the lock closes the device within microseconds; one
    // that holds it stays.  Three looks 20 ms apart tell them apart.
    std::optional<std::string> found;
    for (int look = 0; look < 3; ++look) {
        if (look > 0) {
            const timespec pause{0, 20'000'000};
            ::nanosleep(&pause, nullptr);
        }
        found = lookForOpener(dev);
        if (!found) return std::nullopt;
    }
    return found;
}

}  // namespace rte::serial

#include "support/late_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace rte::test {

LateReader::LateReader(const std::string& device) : device_(device) {
    // Nothing of the test's but the standard streams (Spawn closes every
    // other descriptor): the copies of the device and of the line's far
    // end would otherwise stand in /proc as if the reader had opened the
    // device already.
    child_.start(
        {.argv = {"cat", device_}, .search = true, .out = Spawn::kNull});
    name_ = "cat (pid " + std::to_string(child_.pid()) + ")";
}

LateReader::~LateReader() { stop(); }

bool LateReader::opened(int ms) {
    if (!child_.running()) return false;
    struct stat dev {};
    if (::stat(device_.c_str(), &dev) != 0) return false;
    const std::string fds = "/proc/" + std::to_string(child_.pid()) + "/fd";
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (child_.ended()) {
            status_ = child_.exitCode();
            return false;
        }
        // Until the exec the child is a copy of the test, the test's
        // descriptors with it for a moment: only cat's own open counts.
        std::string comm;
        if (FILE* f = std::fopen(
                ("/proc/" + std::to_string(child_.pid()) + "/comm").c_str(),
                "r")) {
            char buf[32] = {};
            if (std::fgets(buf, sizeof buf, f)) comm = buf;
            std::fclose(f);
        }
        DIR* d = comm == "cat\n" ? ::opendir(fds.c_str()) : nullptr;
        if (d) {
            bool found = false;
            while (dirent* e = ::readdir(d)) {
                struct stat st {};
                if (e->d_name[0] != '.' &&
                    ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 &&
                    S_ISCHR(st.st_mode) && st.st_rdev == dev.st_rdev)
                    found = true;
            }
            ::closedir(d);
            if (found) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void LateReader::stop() { child_.end(SIGKILL); }

}  // namespace rte::test

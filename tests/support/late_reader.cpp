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
    const char* argv[] = {"cat", device_.c_str(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        // Nothing of the test's but the standard streams: the copies of the
        // device and of the line's far end would otherwise stand in /proc
        // until the exec, as if the reader had opened the device already.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
            for (int fd = 3; fd < 4096; ++fd) ::close(fd);
        ::execvp("cat", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    name_ = "cat (pid " + std::to_string(pid_) + ")";
}

LateReader::~LateReader() { stop(); }

bool LateReader::opened(int ms) {
    if (pid_ <= 0) return false;
    struct stat dev {};
    if (::stat(device_.c_str(), &dev) != 0) return false;
    const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
            return false;
        }
        // Until the exec the child is a copy of the test, the test's
        // descriptors with it for a moment: only cat's own open counts.
        std::string comm;
        if (FILE* f = std::fopen(
                ("/proc/" + std::to_string(pid_) + "/comm").c_str(), "r")) {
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

void LateReader::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace rte::test

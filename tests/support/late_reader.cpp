#include "support/late_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace rte::test {

LateReader::LateReader(const std::string& device) : device_(device) {
    const char* argv[] = {"cat", device_.c_str(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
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
        if (DIR* d = ::opendir(fds.c_str())) {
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

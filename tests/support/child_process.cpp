/*
 * Forks a child for a test's function, reads its stderr to the end and then reaps it for the exit
 * code. The drop functions change the calling process itself, so they belong inside that function.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace rte::test {

ChildResult runInChild(const std::function<int()>& body) {
    ChildResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return result;
    // Text still buffered here would be copied by the fork and written a second time by the
    // child's own flush.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        int code = body();
        std::fflush(nullptr);
        ::_exit(code & 0xFF);
    }
    ::close(fds[1]);
    char b[512];
    ssize_t n;
    // Read before waiting: a child blocked on a full pipe would never exit.
    while ((n = ::read(fds[0], b, sizeof b)) > 0)
        result.stderrText.append(b, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    pid_t w;
    do {
        w = ::waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    result.exitCode =
        (w == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

bool dropToNobody() {
    if (::getuid() != 0) return ::geteuid() != 0;
    // Groups go first and the uid last, because giving up root also gives up the right to change
    // the others.
    if (::setgroups(0, nullptr) < 0) return false;
    if (::setgid(65534) < 0 || ::setuid(65534) < 0) return false;
    return ::geteuid() == 65534;
}

bool dropCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) < 0) return false;
    // Capability 33, for example, is bit 1 of data[1].
    const unsigned bit = 1u << (capability % 32);
    data[capability / 32].effective &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace rte::test

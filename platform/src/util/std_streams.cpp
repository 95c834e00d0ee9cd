#include "util/std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace rte::util {

void openStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;  // open: keep it
        // open() takes the lowest free number, which is fd itself here:
        // every lower one is open already.
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) {
            (void)::dup2(got, fd);
            ::close(got);
        }
    }
}

void ignoreWriteSignals() {
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
    ::sigaction(SIGXFSZ, &sa, nullptr);
}

}  // namespace rte::util

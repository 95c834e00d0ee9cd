#include "ui/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "util/report.h"

namespace rte::ui {

namespace {

// The write end of the newest pipe: a signal handler can reach nothing but
// process-wide state, and this is the one piece of it here.
std::atomic<int> writeFd{-1};

extern "C" void onQuitSignal(int sig) {
    const int saved = errno;
    const int fd = writeFd.load();
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(sig);
        (void)!::write(fd, &b, 1);
    }
    errno = saved;
}

}  // namespace

std::unique_ptr<SignalPipe> SignalPipe::create(std::string& why) {
    std::unique_ptr<SignalPipe> p(new SignalPipe());  // private ctor
    if (::pipe2(p->fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        why = "signal pipe: " + std::string(errnoText(errno));
        p->fds_[0] = p->fds_[1] = -1;
        return nullptr;
    }
    struct sigaction sa = {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;  // a second signal stops us
    p->outerFd_ = writeFd.exchange(p->fds_[1]);
    ::sigaction(SIGINT, &sa, &p->oldInt_);
    ::sigaction(SIGTERM, &sa, &p->oldTerm_);
    return p;
}

SignalPipe::~SignalPipe() {
    if (fds_[1] >= 0) {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        int mine = fds_[1];
        writeFd.compare_exchange_strong(mine, outerFd_);
    }
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

int SignalPipe::drain() {
    unsigned char b[16];
    int count = 0;
    ssize_t n;
    while ((n = ::read(fds_[0], b, sizeof b)) > 0) count += static_cast<int>(n);
    return count;
}

}  // namespace rte::ui

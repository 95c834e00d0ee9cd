#include "util/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "util/diagnostics.h"

namespace rte::util {

namespace {

// A signal handler can reach nothing but process-wide state: the write end
// of the newest pipe, the count of quit signals, and the last resort.
std::atomic<int> writeFd{-1};
std::atomic<unsigned> quitSignals{0};
std::atomic<void (*)()> lastResort{nullptr};

static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<unsigned>::is_always_lock_free);

extern "C" void onQuitSignal(int sig) {
    const int saved = errno;
    if (quitSignals.fetch_add(1) >= 1) {
        // The second one: whatever the program is doing, it ends now.
        if (void (*fn)() = lastResort.load()) fn();
        ::signal(sig, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);  // held off in here
        ::raise(sig);
        ::_exit(128 + sig);  // not reached
    }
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
    // Each quit signal holds the others off while its handler runs, so two
    // arriving together are counted one after the other.
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    sa.sa_flags = SA_RESTART;
    quitSignals.store(0);  // a fresh pipe counts from its own first signal
    p->outerFd_ = writeFd.exchange(p->fds_[1]);
    ::sigaction(SIGINT, &sa, &p->oldInt_);
    ::sigaction(SIGTERM, &sa, &p->oldTerm_);
    ::sigaction(SIGHUP, &sa, &p->oldHup_);
    return p;
}

SignalPipe::~SignalPipe() {
    if (fds_[1] >= 0) {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::sigaction(SIGHUP, &oldHup_, nullptr);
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

unsigned SignalPipe::arrived() { return quitSignals.load(); }

void SignalPipe::setLastResort(void (*fn)()) { lastResort.store(fn); }

}  // namespace rte::util

#include "ui/qt/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace rte::ui::qt {

namespace {

// The write end of the pipe, for the handler.  A signal handler can reach
// nothing but process-wide state; this is the one piece of it here.
volatile std::sig_atomic_t writeFd = -1;

void onSignalHandler(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (writeFd >= 0) (void)!::write(writeFd, &b, 1);
    errno = saved;
}

}  // namespace

std::unique_ptr<QuitSignals> QuitSignals::create(
    std::function<void(int)> onSignal, std::string& why) {
    if (writeFd >= 0) {
        why = "signal handling is already taken by another window backend";
        return nullptr;
    }
    std::unique_ptr<QuitSignals> q(new QuitSignals());  // private ctor
    if (::pipe2(q->fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        why = std::string("signal pipe: ") + std::strerror(errno);
        return nullptr;
    }
    q->onSignal_ = std::move(onSignal);
    q->notifier_ =
        new QSocketNotifier(q->fds_[0], QSocketNotifier::Read, q.get());
    connect(q->notifier_, &QSocketNotifier::activated, q.get(),
            [p = q.get()] { p->readPipe(); });
    writeFd = q->fds_[1];
    struct sigaction sa {};
    sa.sa_handler = onSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags =
        SA_RESETHAND | SA_RESTART;  // a second signal stops the program
    sigaction(SIGINT, &sa, &q->oldInt_);
    sigaction(SIGTERM, &sa, &q->oldTerm_);
    return q;
}

QuitSignals::~QuitSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    writeFd = -1;
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : fds_)
        if (fd >= 0) ::close(fd);
}

void QuitSignals::readPipe() {
    unsigned char buf[16];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) onSignal_(buf[i]);
}

}  // namespace rte::ui::qt

#include "serial/port_wait.h"

#include <poll.h>
#include <sys/epoll.h>

#include <cerrno>

namespace rte::serial {

namespace {

constexpr int kBoth = PortWait::kSlots;

}  // namespace

PortWait::PortWait() {
    for (UniqueFd& s : sets_) {
        s = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
        if (!s.valid()) epoll_ = false;
    }
}

bool PortWait::add(int set, int slot) {
    epoll_event e{};
    e.events = EPOLLIN;  // errors and hang-ups are always reported
    e.data.u32 = static_cast<unsigned>(slot);
    return ::epoll_ctl(sets_[set].get(), EPOLL_CTL_ADD, fd_[slot], &e) == 0;
}

void PortWait::remove(int set, int slot) {
    ::epoll_ctl(sets_[set].get(), EPOLL_CTL_DEL, fd_[slot], nullptr);
}

void PortWait::watch(int slot, int fd) {
    unwatch(slot);
    fd_[slot] = fd;
    // A descriptor epoll refuses leaves every wait to ppoll(), which takes
    // any descriptor a terminal can have.
    if (epoll_ && !(add(slot, slot) && add(kBoth, slot))) epoll_ = false;
}

void PortWait::unwatch(int slot) {
    if (fd_[slot] < 0) return;
    if (epoll_) {
        remove(slot, slot);
        remove(kBoth, slot);
    }
    fd_[slot] = -1;
}

int PortWait::wait(int slot, bool withOther, const timespec& left,
                   short (&ready)[kSlots]) {
    ready[0] = ready[1] = 0;
    if (!epoll_) return ppollWait(slot, withOther, left, ready);
    epoll_event events[kSlots];
    const int set = withOther ? kBoth : slot;
    const int n =
        ::epoll_pwait2(sets_[set].get(), events, kSlots, &left, nullptr);
    if (n < 0 && errno == ENOSYS) {
        epoll_ = false;
        return ppollWait(slot, withOther, left, ready);
    }
    for (int k = 0; k < n; ++k) {
        // The epoll and poll event bits are the same numbers on Linux.
        const unsigned s = events[k].data.u32;
        if (s < kSlots)
            ready[s] = static_cast<short>(events[k].events &
                                          (EPOLLIN | EPOLLERR | EPOLLHUP));
    }
    return n;
}

int PortWait::ppollWait(int slot, bool withOther, const timespec& left,
                        short (&ready)[kSlots]) {
    const int other = 1 - slot;
    pollfd pfd[2] = {{fd_[slot], POLLIN, 0},
                     {withOther ? fd_[other] : -1, POLLIN, 0}};
    timespec t = left;
    const int n = ::ppoll(pfd, withOther ? 2 : 1, &t, nullptr);
    if (n > 0) {
        ready[slot] = pfd[0].revents;
        ready[other] = pfd[1].revents;
    }
    return n;
}

}  // namespace rte::serial

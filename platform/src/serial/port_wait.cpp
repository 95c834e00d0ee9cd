#include "serial/port_wait.h"

#include <poll.h>
#include <sys/epoll.h>

#include <cerrno>

namespace rte::serial {

namespace {

constexpr int kBoth = PortWait::kSlots;
constexpr int kAll = kBoth + 1;

// The slots each set holds, a bit a slot.
constexpr unsigned kMembers[] = {0b001, 0b010, 0b011, 0b111};

bool holds(int set, int slot) { return (kMembers[set] >> slot) & 1u; }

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
    // No descriptor is no watch: given to epoll, -1 would be refused and
    // leave every wait to ppoll().
    if (fd < 0) return;
    // Two open files never share a number: the wake that had this one was
    // closed, and closing it took it out of the sets.
    if (slot != kWake && fd == fd_[kWake]) fd_[kWake] = -1;
    fd_[slot] = fd;
    // A descriptor epoll refuses leaves every wait to ppoll(), which takes
    // any descriptor.
    for (int set = 0; set < kSets && epoll_; ++set)
        if (holds(set, slot) && !add(set, slot)) epoll_ = false;
}

void PortWait::unwatch(int slot) {
    if (fd_[slot] < 0) return;
    if (epoll_)
        for (int set = 0; set < kSets; ++set)
            if (holds(set, slot)) remove(set, slot);
    fd_[slot] = -1;
}

int PortWait::wait(int slot, bool withOther, const timespec& left,
                   short (&ready)[kWatched]) {
    return waitIn(withOther ? kBoth : slot, left, ready);
}

int PortWait::waitAny(const timespec& left, short (&ready)[kWatched]) {
    return waitIn(kAll, left, ready);
}

int PortWait::waitIn(int set, const timespec& left, short (&ready)[kWatched]) {
    for (short& r : ready) r = 0;
    if (!epoll_) return ppollWait(set, left, ready);
    epoll_event events[kWatched];
    const int n =
        ::epoll_pwait2(sets_[set].get(), events, kWatched, &left, nullptr);
    if (n < 0 && errno == ENOSYS) {
        epoll_ = false;
        return ppollWait(set, left, ready);
    }
    for (int k = 0; k < n; ++k) {
        // The epoll and poll event bits are the same numbers on Linux.
        const unsigned s = events[k].data.u32;
        if (s < kWatched)
            ready[s] = static_cast<short>(events[k].events &
                                          (EPOLLIN | EPOLLERR | EPOLLHUP));
    }
    return n;
}

int PortWait::ppollWait(int set, const timespec& left,
                        short (&ready)[kWatched]) {
    pollfd pfd[kWatched];
    int slotOf[kWatched];
    nfds_t n = 0;
    for (int slot = 0; slot < kWatched; ++slot)
        if (holds(set, slot) && fd_[slot] >= 0) {
            pfd[n] = {fd_[slot], POLLIN, 0};
            slotOf[n++] = slot;
        }
    timespec t = left;
    const int r = ::ppoll(pfd, n, &t, nullptr);
    if (r > 0)
        for (nfds_t i = 0; i < n; ++i) ready[slotOf[i]] = pfd[i].revents;
    return r;
}

}  // namespace rte::serial

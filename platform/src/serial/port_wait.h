// The waits of the serial ports: for input at one port, at either of two,
// or at either port and an outside wake descriptor (a quit signal's pipe).
//
// A silent capture spends its life here, two 1 ms waits a pass, so the
// wait itself is what such a capture costs.  The descriptors are kept in
// the kernel's epoll sets, registered once per open: a wait then costs
// the sleep and the wake-up alone, where a ppoll() registers and removes
// each file's wait queues on every call (measured here: 16.4 us of CPU a
// wait against 18.8 us for ppoll on one terminal, 20.5 us on two).
//
// Contract:
//  - watch(slot, fd) waits on `fd` from now on, until unwatch(slot), which
//    must come before `fd` is closed.  Slots 0 and 1 are the two ports,
//    kWake the outside wake; watching a slot again moves its watch, and
//    watching -1 is unwatch(slot).
//    watches(slot, fd) says whether the slot watches `fd` now.  A port
//    given the number the wake had means the wake was closed (the kernel
//    has dropped it from the sets already): the wake slot is then empty.
//  - wait(slot, withOther, left, ready) blocks until the slot's port, or
//    with `withOther` the other watched port too, has input, an error or
//    a hang-up, or until `left` has passed (nanosecond precision; a zero
//    `left` only looks).  waitAny(left, ready) does the same for both
//    ports and the wake together.  ready[k] gets slot k's poll events
//    (POLLIN, POLLERR, POLLHUP), 0 for a slot that is not ready or not
//    waited on.  The result is the number of ready slots, 0 when the time
//    passed, -1 with errno set (EINTR when a signal, or a stop and
//    continue, cut it short).
//  - Where epoll cannot be had (no epoll_pwait2 before Linux 5.11, no
//    descriptors left, a descriptor epoll does not take such as a plain
//    file), every wait from then on is made with ppoll(); the callers see
//    no difference but usesEpoll().
//  - Nothing here reads from or writes to a descriptor.
#pragma once

#include <ctime>

#include "util/unique_fd.h"

namespace rte::serial {

class PortWait {
public:
    static constexpr int kSlots = 2;  // the ports
    static constexpr int kWake = kSlots;
    static constexpr int kWatched = kSlots + 1;

    PortWait();
    PortWait(const PortWait&) = delete;
    PortWait& operator=(const PortWait&) = delete;

    void watch(int slot, int fd);
    void unwatch(int slot);
    bool watches(int slot, int fd) const { return fd_[slot] == fd; }
    int wait(int slot, bool withOther, const timespec& left,
             short (&ready)[kWatched]);
    int waitAny(const timespec& left, short (&ready)[kWatched]);
    bool usesEpoll() const { return epoll_; }

private:
    static constexpr int kSets = 4;

    bool add(int set, int slot);
    void remove(int set, int slot);
    int waitIn(int set, const timespec& left, short (&ready)[kWatched]);
    int ppollWait(int set, const timespec& left, short (&ready)[kWatched]);

    int fd_[kWatched] = {-1, -1, -1};
    // Sets 0 and 1 hold their slot's port alone, set 2 both ports, set 3
    // both ports and the wake.
    UniqueFd sets_[kSets];
    bool epoll_ = true;
};

}  // namespace rte::serial

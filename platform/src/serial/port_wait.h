// The waits of Ports::read: for input at one port, or at either of two.
//
// A silent capture spends its life here, two 1 ms waits a pass, so the
// wait itself is what such a capture costs.  The descriptors are kept in
// the kernel's epoll sets, registered once per open: a wait then costs
// the sleep and the wake-up alone, where a ppoll() registers and removes
// each file's wait queues on every call (measured here: 16.4 us of CPU a
// wait against 18.8 us for ppoll on one terminal, 20.5 us on two).
//
// Contract:
//  - watch(slot, fd) waits on `fd` for the port in slot 0 or 1 from now
//    on, until unwatch(slot), which must come before `fd` is closed.
//  - wait(slot, withOther, left, ready) blocks until the slot's port, or
//    with `withOther` the other watched port too, has input, an error or
//    a hang-up, or until `left` has passed (nanosecond precision; a zero
//    `left` only looks).  ready[k] gets slot k's poll events (POLLIN,
//    POLLERR, POLLHUP), 0 for a port that is not ready.  The result is
//    the number of ready ports, 0 when the time passed, -1 with errno set
//    (EINTR when a signal, or a stop and continue, cut it short).
//  - Where epoll cannot be had (no epoll_pwait2 before Linux 5.11, no
//    descriptors left), the same waits are made with ppoll(); the callers
//    see no difference.
//  - Nothing here reads from or writes to a port.
#pragma once

#include <ctime>

#include "util/unique_fd.h"

namespace rte::serial {

class PortWait {
public:
    static constexpr int kSlots = 2;

    PortWait();
    PortWait(const PortWait&) = delete;
    PortWait& operator=(const PortWait&) = delete;

    void watch(int slot, int fd);
    void unwatch(int slot);
    int wait(int slot, bool withOther, const timespec& left,
             short (&ready)[kSlots]);

private:
    bool add(int set, int slot);
    void remove(int set, int slot);
    int ppollWait(int slot, bool withOther, const timespec& left,
                  short (&ready)[kSlots]);

    int fd_[kSlots] = {-1, -1};
    // Sets 0 and 1 hold their slot's port alone, set 2 both ports.
    UniqueFd sets_[kSlots + 1];
    bool epoll_ = true;
};

}  // namespace rte::serial

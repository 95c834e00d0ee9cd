#include "serial/last_resort.h"

#include <unistd.h>

#include <atomic>

#include "serial/quiet.h"

namespace rte::serial::last_resort {

namespace {

constexpr int kSlots = 2;

// Process-wide by necessity: a signal handler reaches nothing else.  The
// settings are written before the descriptor is published, and the
// descriptor is taken by exchange, so the handler and a close never both
// act on one port.
termios savedOf[kSlots];
bool exclusiveOf[kSlots];
LatencyChange latencyOf[kSlots];
std::atomic<int> fdOf[kSlots] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void keep(int slot, int fd, const termios& saved, bool exclusive,
          const LatencyChange& latency) {
    if (slot < 0 || slot >= kSlots) return;
    forget(slot);
    savedOf[slot] = saved;
    exclusiveOf[slot] = exclusive;
    latencyOf[slot] = latency;
    fdOf[slot].store(fd, std::memory_order_release);
}

void forget(int slot) {
    if (slot >= 0 && slot < kSlots) fdOf[slot].exchange(-1);
}

void giveBackAll() {
    for (int i = 0; i < kSlots; ++i) {
        const int fd = fdOf[i].exchange(-1, std::memory_order_acquire);
        if (fd < 0) continue;
        giveBackLatency(fd, latencyOf[i]);
        giveBack(fd, savedOf[i], true, exclusiveOf[i]);
        ::close(fd);  // drops the port's lock too
    }
}

}  // namespace rte::serial::last_resort

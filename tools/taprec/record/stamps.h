// Each byte's time, from the moment the read that brought it returned.
//
// Contract:
//  - stampRead() appends the bytes of one read of `port` to `out`: the
//    last byte gets the read's time, each earlier one a byte time less
//    than the byte after it (they came one after another on the wire and
//    the driver handed them over together).  `last` is the earliest time
//    the read's bytes can have (the port's previous byte, or the last
//    moment the port was seen without input) and is updated to the last
//    byte's time: a read that brings more bytes than the line could carry
//    since (a sender that paused and then sent a run faster than the
//    rate, as a pseudo-terminal, which has no wire, can) has its earliest
//    bytes put at `last` instead.
//  - The estimate is late by the time from a byte's arrival to the read's
//    return (the wake-up latency: tens of microseconds on an idle machine,
//    up to the scheduler's delay on a busy one) and is off by a byte's
//    share of a sender's pauses within a read (a burst with a pause inside
//    it that one read took whole has the bytes before the pause put too
//    late by the pause).
//  - inTimeOrder() merges two ports' stamped reads into runs of one port
//    each, in time order; a tie keeps `a`'s byte first.  Each port's own
//    order is kept.
//  - PassClock keeps, across the passes of a recording, each port's
//    floor: the later of the last moment it was seen without input and
//    the last byte handed on, of either port.  A byte read in a later pass
//    came after what the earlier passes handed on, whatever its read's
//    estimate says (a recorder stopped between its look and its read
//    would otherwise count a backlog back to before rows already written
//    for the other port), so the rows come in the order of their times.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "record/record.h"

namespace taprec {

void stampRead(std::span<const std::uint8_t> data, int port, Nanos readTime,
               Nanos byteTime, Nanos& last, std::vector<Byte>& out);

class PassClock {
public:
    // Both floors start at `start`: the moment both lines were emptied.
    explicit PassClock(Nanos byteTime, Nanos start = 0)
        : byteTime_(byteTime), floor_{start, start} {}
    // A look at `at` found `port` (1 or 2) without input.
    void foundEmpty(int port, Nanos at);
    // One read of `port` that returned `data` at `at`, stamped onto `out`.
    void read(std::span<const std::uint8_t> data, int port, Nanos at,
              std::vector<Byte>& out);
    // The pass's bytes are handed on: no later byte of either port goes
    // before them.
    void handedOn();
    Nanos floor(int port) const { return floor_[port - 1]; }

private:
    Nanos byteTime_;
    Nanos floor_[2];
};

// Calls run(span) for each run of one port, in time order.
template <typename Run>
void inTimeOrder(std::span<const Byte> a, std::span<const Byte> b, Run run) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].time <= b[j].time)) {
            const std::size_t from = i;
            while (i < a.size() && (j == b.size() || a[i].time <= b[j].time))
                ++i;
            run(a.subspan(from, i - from));
        } else {
            const std::size_t from = j;
            while (j < b.size() && (i == a.size() || b[j].time < a[i].time))
                ++j;
            run(b.subspan(from, j - from));
        }
    }
}

}  // namespace taprec

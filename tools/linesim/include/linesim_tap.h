// linesim tap: a virtual Y-cable between a master and a slave program,
// each direction mirrored onto a watched line for a recorder.
//
// Contract:
//  - `ends` is a Line whose com 1 is the master's end and com 2 the
//    slave's (the programs open its port ends); `watched` is the line a
//    recorder watches.  What the master writes goes to the slave and onto
//    watched COM1; what the slave writes goes to the master and onto
//    watched COM2, or onto COM1 as well with `bus` (one port for both
//    directions, as one adapter on a two-wire bus sees them).  Nothing is
//    ever read from the watched line: a recorder's port is not part of
//    the cable.
//  - A frame is what one end wrote before it went quiet for `quiet` (a
//    program writes a frame in one go; a loaded machine may stall it a
//    few milliseconds inside one).  The cable holds each frame that long
//    before it starts on the line, so a silence seen on the watched line
//    before an answer is the slave's own time plus `quiet`.  Frames are counted
//    from 1 in the order they came, both directions together; frame `corrupt`
//    (0: none) has its last byte inverted, so its CRC is wrong on both sides.
//  - Frames are paced at the line rate: a frame takes `byteTime` a byte,
//    starts no earlier than the end of the last one relayed, and is
//    written whole to the receiving end and to the watched port at the
//    moment its last bit would be in (a reader's stamps put its bytes
//    back at the rate).  A frame waits for the one before it: the cable
//    is half duplex, as a bus is.
//  - run() relays on the caller's thread until `stop` fires (true) or an
//    end fails (false, `why` naming the end and the cause).  frames()
//    counts the frames relayed so far.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "linesim.h"

namespace linesim {

struct TapSettings {
    Nanos byteTime{};
    Nanos quiet{std::chrono::milliseconds(5)};
    bool bus = false;
    std::uint64_t corrupt = 0;
};

class Tap {
public:
    Tap(Line& ends, Line& watched, TapSettings settings)
        : ends_(ends), watched_(watched), s_(settings) {}
    bool run(const Stop& stop, std::string& why);
    std::uint64_t frames() const { return frames_.load(); }

private:
    Line& ends_;
    Line& watched_;
    TapSettings s_;
    std::atomic<std::uint64_t> frames_{0};
};

}  // namespace linesim

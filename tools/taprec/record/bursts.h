// Bursts: the runs of bytes the live view and pcapng show one to a line or
// a packet.
//
// Contract:
//  - A Byte's time is when it had arrived whole (see record.h).  The
//    silence between two bytes of one port is the time between their
//    stamps less one byte time, since the later byte spent that long on
//    the wire.
//  - A burst is a run of bytes of one port.  A byte starts a new burst
//    when it comes from the other port, when the silence before it is
//    longer than gapLimit() (by default max(3 byte times, kGapFloor);
//    the live view's default and --gap in liveGapOf()), or when the
//    open burst already holds kMaxBytes bytes.  The floor keeps the
//    scheduler's wake-up jitter (tens to hundreds of microseconds on a
//    busy machine) from splitting a fast line's bursts; three byte times
//    let a slow line's sender pause briefly between bytes.  The length
//    limit keeps memory flat on a line that never falls silent: the
//    piece cut has `cut` set and the next piece follows it with no gap.
//  - A burst is handed on (through the callback) once it is final: when
//    a later byte starts another, when idle(now) shows the silence since
//    its last byte already exceeds gapLimit(), or at finish().
//  - Burst::start and end are the stamps of its first and last byte;
//    gapBefore is the silence from the end of the previous burst (of
//    either port) to the start of this one's first byte: start less one
//    byte time less the previous end, or since the recording's start for
//    the first burst.  It is negative when the two ports' bursts overlap
//    on the wire (full duplex).
//  - Bytes are taken in the order given; the cutter never reorders or
//    drops one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "record/record.h"

namespace taprec {

struct Burst {
    int port = 1;
    Nanos start = 0;
    Nanos end = 0;
    Nanos gapBefore = 0;
    std::vector<Byte> bytes;
    bool cut = false;  // ended by kMaxBytes; the next burst continues it
};

class BurstCutter {
public:
    static constexpr Nanos kGapFloor = 1'000'000;  // 1 ms
    static constexpr std::size_t kMaxBytes = 4096;
    using Emit = std::function<void(const Burst&)>;

    // `gap`: the gap limit, gapLimitOf(line) when 0 or less.
    BurstCutter(const LineFormat& line, Emit emit, Nanos gap = 0);
    static Nanos gapLimitOf(const LineFormat& line) {
        return std::max(3 * line.byteTime(), kGapFloor);
    }
    // The live view's default: gapLimitOf(), but at the K-line's rates (up
    // to 10400 baud) at least kKlineGap, just over the longest silence a
    // KWP 2000 message may have inside (P1/P4 max, 20 ms), so a unit's
    // answer with its slowest legal bytes stays one line.
    static constexpr Nanos kKlineGap = 20'100'000;
    static Nanos liveGapOf(const LineFormat& line) {
        return line.baud <= 10400 ? std::max(gapLimitOf(line), kKlineGap)
                                  : gapLimitOf(line);
    }

    void add(std::span<const Byte> bytes);
    void idle(Nanos now);
    void finish();

    Nanos gapLimit() const { return gapLimit_; }
    Nanos byteTime() const { return byteTime_; }

private:
    void close(bool cut);

    Nanos byteTime_;
    Nanos gapLimit_;
    Emit emit_;
    Burst open_;
    bool haveOpen_ = false;
    bool afterCut_ = false;
    Nanos previousEnd_ = 0;
    bool havePrevious_ = false;
};

}  // namespace taprec

// The live format: one line a burst, for a person watching the line.
//
// Contract:
//  - begin() writes two comment lines ("# ..."): the wall-clock start and
//    the devices with their tags and the line settings.
//  - Bursts end at the recording's gap (--gap), or by default at
//    BurstCutter::liveGapOf(): a K-line message stays one line.
//  - Each burst (bursts.h) is one line once it is final: the time of its
//    first byte since the start in seconds, the gap before it in
//    milliseconds (+0.000 when it overlapped the other port's: never
//    negative),
//    the tag R (COM1) or T (COM2) and its bytes in lowercase hex, one
//    blank between them; a burst cut at the length limit ends in " ...".
//    Each line is committed as it is written.
//  - The counts of bytes per port and bursts are kept for a status line.
#pragma once

#include <memory>

#include "writers/burst_writer.h"

namespace taprec {

class LiveWriter : public BurstWriter {
public:
    explicit LiveWriter(Output& out) : BurstWriter(out) {}
    void begin(const RecordingInfo& info) override;

private:
    void burst(const Burst& b) override;  // its line
};

std::unique_ptr<Writer> makeLiveWriter(Output& out);

}  // namespace taprec

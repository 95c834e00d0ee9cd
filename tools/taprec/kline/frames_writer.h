// The `frames` format: the recording as K-line frames, one text line per
// frame, initialisation, break or run of unframed bytes.
//
// Contract:
//  - begin() writes a header of '#' lines, as the live format's (the
//    start's wall-clock time, the devices and the line settings), then the
//    timing limits held and what the columns are.
//  - Each event of the decoder (kwp_decoder.h) becomes one line, written
//    and committed in the same call that made it final: a good frame as
//    soon as its checksum byte is in; a cut frame, a break or unframed
//    bytes when the silence after them (idle()) or a later byte settles
//    them.  end() settles everything and writes the summary
//    (kwp_summary.h) as '#' lines: at the recording's end, whatever ended
//    it.
//  - A line starts with its first byte's time in seconds since the start
//    (microseconds) and R or T; a limit a time did not keep is marked '!'.
//  - Every time is taken to the microsecond before it is decoded, as a
//    csv recording keeps it, and a time is marked estimated (~) from the
//    times alone (MicrosecondFeed): `taprec --from` a csv of the same
//    bytes gives the same lines.  A frame's line therefore waits for the
//    byte after its checksum, or one byte time of silence.
//  - eventLine() is the line of one event without its line end, for the
//    writer and for tests.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kline/kwp_decoder.h"
#include "kline/kwp_summary.h"
#include "record/record.h"
#include "writers/output.h"

namespace taprec {

std::string eventLine(const kwp::Event& e);

// Hands a K-line decoder a recording's bytes, each time to the
// microsecond, each byte marked estimated when the recording's next byte
// is the same port's and follows it by no more than one byte time (and a
// microsecond): its time was put back from a later read's, or the next
// one's was moved up to it, so it was not seen as it came.  Told from the
// times alone, a csv of the recording (which keeps no reads) gives the very
// marks the live recording gives.  A byte is held until the next comes or
// one byte time has passed without it (idle()); end() hands on the last.
class MicrosecondFeed {
public:
    MicrosecondFeed(kwp::Decoder& decoder, Nanos byteTime)
        : decoder_(decoder), byteTime_(byteTime) {}
    void add(std::span<const Byte> read);
    // Hands on the held byte once `now` settles it; true when none is
    // held any longer (the decoder may be told of the silence).
    bool idle(Nanos now);
    void end();

private:
    kwp::Decoder& decoder_;
    Nanos byteTime_;
    std::optional<Byte> held_;
};

class FramesWriter : public Writer {
public:
    explicit FramesWriter(Output& out) : out_(out) {}

    void begin(const RecordingInfo& info) override;
    void bytes(std::span<const Byte> read) override;
    void idle(Nanos now) override;
    void end(Nanos now) override;

private:
    Output& out_;
    std::optional<kwp::Decoder> decoder_;
    std::optional<MicrosecondFeed> feed_;
    kwp::Summary summary_;
};

std::unique_ptr<Writer> makeFramesWriter(Output& out);

}  // namespace taprec

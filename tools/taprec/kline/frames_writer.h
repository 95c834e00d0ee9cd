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
//    csv recording keeps it: `taprec --from` a csv of the same bytes gives
//    the same lines.
//  - eventLine() is the line of one event without its line end, for the
//    writer and for tests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kline/kwp_decoder.h"
#include "kline/kwp_summary.h"
#include "record/record.h"
#include "writers/output.h"

namespace taprec {

std::string eventLine(const kwp::Event& e);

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
    kwp::Summary summary_;
};

std::unique_ptr<Writer> makeFramesWriter(Output& out);

}  // namespace taprec

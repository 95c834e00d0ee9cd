// The `html` format: the recording as one page an engineer reads at a
// glance, in any current browser, offline: both lines as two lanes on one
// time axis, each burst a block, each K-line frame a block coloured by its
// verdict, and the frames as a list tied to the blocks.
//
// Contract:
//  - The page is one self-contained file: its style and its script are in
//    it, nothing is fetched (no network, no external script or font).
//  - It is written as the recording goes, as the other formats are: each
//    frame line (frames_writer.h's eventLine(), the same text) is one row
//    `<div class="r">` as soon as the decoder makes it final, and each
//    burst (bursts.h, the live view's gap) one hidden `<i class="b">`
//    with its port, times and bytes; end() writes the K-line summary and
//    the script, which draws the lanes from those elements when the page
//    loads (one `<rect class="k">` a frame row) and marks the body
//    `data-ready` once it has (`data-error` with the message if it fails).
//  - Wheel zooms, dragging pans, a click on a block shows its row and a
//    click on a row its block; a location ending "#t=A,B" opens the view
//    on A to B microseconds, and where a burst has room its bytes are
//    shown in hex (`<text class="hex">`).
//  - The page's own words are Catalan; a frame's line is the decoder's
//    (the services named as the standard names them).
//  - Times in the elements are microseconds since the start.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kline/kwp_decoder.h"
#include "kline/kwp_summary.h"
#include "record/bursts.h"
#include "record/record.h"
#include "writers/output.h"

namespace taprec {

class HtmlWriter : public Writer {
public:
    explicit HtmlWriter(Output& out) : out_(out) {}

    void begin(const RecordingInfo& info) override;
    void bytes(std::span<const Byte> read) override;
    void idle(Nanos now) override;
    void end(Nanos now) override;

private:
    Output& out_;
    std::optional<kwp::Decoder> decoder_;
    std::optional<BurstCutter> bursts_;
    kwp::Summary summary_;
    std::size_t rows_ = 0;
};

std::unique_ptr<Writer> makeHtmlWriter(Output& out);

}  // namespace taprec

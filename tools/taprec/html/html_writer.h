// The `html` and `modbus-html` formats: the recording as one page an
// engineer reads at a glance, in any current browser, offline: both lines
// as two lanes on one time axis, each burst a block, each K-line (or
// Modbus RTU) frame a block coloured by its verdict, every gap between
// frames with its time, and the frames as a table tied to the blocks.
//
// Contract:
//  - The page is one self-contained file: its style and its script are in
//    it, nothing is fetched (no network, no external script or font).
//  - It is written as the recording goes, as the other formats are: each
//    decoder event becomes one record, a line of JSON inside the page's
//    data block (`<script type="application/x-taprec" id="data">`), as
//    soon as the decoder makes it final; each burst (bursts.h, the live
//    view's gap) one record with its port, its bytes and each byte's
//    time.  end() writes the summary and the script.
//  - A frame's record carries the frames line (frames_writer.h's
//    eventLine(), or modbus_writer.h's, the same text), its port, first
//    and last byte's time, its verdict, its label (the service and "+", or
//    "-" and the response code; a Modbus function and its exception), the
//    gap before it (P2/P3 on the K-line, the response time or the silence
//    on Modbus) and the longest gap inside (P1/P4, t1.5), each with
//    whether it broke the limit in force.  A line the decoder marked '!'
//    is a mark.  A request nothing answered is named by a record of its
//    own ({"u": its first byte's time}).
//  - The page draws the lanes on a canvas and only the table rows in view,
//    so that a long recording opens as fast as a short one: at low zoom
//    the blocks closer than a pixel are drawn as one.  It marks the body
//    `data-ready` (the number of frame rows) once it has drawn, and
//    `data-error` with the message when a script fails.
//  - Wheel and +/- zoom, dragging and the arrow keys pan, a click on a
//    block shows its row and a click on a row its block; n/p go to the
//    next/previous mark, e/E to a negative response (an exception), u/U
//    to an unanswered request; a location ending "#t=A,B" opens the view
//    on A to B microseconds.  Where a byte has room its hex is shown.
//  - The page's words are Catalan, or English at the press of a button;
//    a frame's line and the services' names are the decoder's (the
//    services named as the standard names them).
//  - Times in the records are microseconds since the start.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kline/frames_writer.h"
#include "kline/kwp_decoder.h"
#include "kline/kwp_summary.h"
#include "modbus/modbus_decoder.h"
#include "modbus/modbus_writer.h"
#include "record/bursts.h"
#include "record/record.h"
#include "writers/output.h"

namespace taprec {

class HtmlWriter : public Writer {
public:
    enum class Protocol { kline, modbus };
    HtmlWriter(Output& out, Protocol protocol)
        : out_(out), protocol_(protocol) {}

    void begin(const RecordingInfo& info) override;
    void bytes(std::span<const Byte> read) override;
    void idle(Nanos now) override;
    void end(Nanos now) override;

private:
    void klineEvent(const kwp::Event& e);
    void modbusEvent(const modbus::Event& e);

    Output& out_;
    Protocol protocol_;
    std::optional<kwp::Decoder> decoder_;
    std::optional<MicrosecondFeed> feed_;
    std::optional<modbus::Decoder> modbus_;
    std::optional<BurstCutter> bursts_;
    kwp::Summary summary_;
    modbus::Summary modbusSummary_;
};

std::unique_ptr<Writer> makeHtmlWriter(Output& out);
std::unique_ptr<Writer> makeModbusHtmlWriter(Output& out);

}  // namespace taprec

// The txt format: duotap's capture text, so that a recording of any
// length opens in duotap's CARREGAR (which shows it 24 entries a line).
//
// Contract:
//  - One entry a byte, in arrival order, as capture_text.h writes them
//    ("R41 ": the tag, two lowercase hex digits, a blank), with nothing
//    between them and no line ends: no header, no times (the format has
//    room for neither).  Each read's entries are committed as they come.
//  - duotap loads files up to kLoadLimit bytes; the writer does not stop
//    there (the recorder warns).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "output.h"
#include "record.h"

namespace taprec {

class TxtWriter : public Writer {
public:
    static constexpr std::size_t kLoadLimit = 64UL * 1024 * 1024;

    explicit TxtWriter(Output& out) : out_(out) {}
    void begin(const RecordingInfo&) override {}
    void bytes(std::span<const Byte> read) override;
    void idle(Nanos) override {}
    void end(Nanos) override { out_.commit(); }

private:
    Output& out_;
    std::string text_;
};

std::unique_ptr<Writer> makeTxtWriter(Output& out);

}  // namespace taprec

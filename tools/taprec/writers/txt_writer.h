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

#include "writers/row_writer.h"

namespace taprec {

class TxtWriter : public RowWriter {
public:
    static constexpr std::size_t kLoadLimit = 64UL * 1024 * 1024;

    using RowWriter::RowWriter;
    void begin(const RecordingInfo&) override {}

private:
    void row(std::string& text, const Byte& b) override;
};

std::unique_ptr<Writer> makeTxtWriter(Output& out);

}  // namespace taprec

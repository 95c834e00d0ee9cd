/*
 * Builds each read's entries in one reused string, so the Output gets them in a single put and
 * commit.
 */
#include "txt_writer.h"

#include "capture_text.h"

namespace taprec {

void TxtWriter::bytes(std::span<const Byte> read) {
    text_.clear();
    for (const Byte& b : read) capture::append(text_, {tagOf(b.port), b.value});
    out_.put(text_);
    out_.commit();
}

std::unique_ptr<Writer> makeTxtWriter(Output& out) {
    return std::make_unique<TxtWriter>(out);
}

}  // namespace taprec

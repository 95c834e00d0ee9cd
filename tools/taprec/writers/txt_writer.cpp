#include "writers/txt_writer.h"

#include "capture_text.h"

namespace taprec {

void TxtWriter::row(std::string& text, const Byte& b) {
    capture::append(text, {tagOf(b.port), b.value});
}

std::unique_ptr<Writer> makeTxtWriter(Output& out) {
    return std::make_unique<TxtWriter>(out);
}

}  // namespace taprec

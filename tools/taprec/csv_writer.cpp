/*
 * Writes a recording as comment lines, the column line and one row a byte, leaving the row layout
 * to recording::appendRow().
 */
#include "csv_writer.h"

#include "recording_csv.h"
#include "time_text.h"

namespace taprec {

std::string commentText(std::string_view name, std::size_t most) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (const char c : name) {
        // Tested before each character, so an escape is never split and the text can pass the
        // limit slightly: 199 characters, a "\x0a" and the "..." make 206.
        if (s.size() >= most) {
            s += "...";
            break;
        }
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\\') {
            s += c == '\\' ? "\\\\"
                           : std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
        } else {
            s += c;
        }
    }
    return s;
}

void CsvWriter::begin(const RecordingInfo& info) {
    // The column line comes last because the reader takes everything after it as rows.
    out_.put("# taprec csv recording\n# started " + wallClock(info.wallStart) +
             "\n# COM1 (R) " + commentText(info.device[0]) + "\n# COM2 (T) " +
             commentText(info.device[1]) + "\n# line " + lineText(info.line) +
             "\n" + std::string(recording::kColumns) + "\n");
    out_.commit();
}

void CsvWriter::row(std::string& text, const Byte& b) {
    recording::appendRow(text, {b.time, b.port, b.value});
}

std::unique_ptr<Writer> makeCsvWriter(Output& out) {
    return std::make_unique<CsvWriter>(out);
}

}  // namespace taprec

/*
 * Lays out the csv column line and rows and, apart from them, the text that describes the
 * recording. The details are only returned as strings, for the caller to place. Both forms pass
 * device names through commentText(), so that a line break in a name cannot end the comment line
 * early.
 */
#include "writers/csv_writer.h"

#include "recording_csv.h"
#include "writers/time_text.h"

namespace taprec {

std::string commentText(std::string_view name, std::size_t most) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (const char c : name) {
        // The limit counts escaped output and is tested before each character, so no escape is
        // split: with `most` 5, four letters and a newline give 8 characters, and the dots follow
        // only if more input does.
        if (s.size() >= most) {
            s += "...";
            break;
        }
        // Where char is signed, bytes from 0x80 up would be negative, pass the `< 0x20` test and
        // index kHex out of range.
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

void CsvWriter::begin(const RecordingInfo&) {
    out_.put(std::string(recording::kValueColumns) + "\n");
    out_.commit();
}

void CsvWriter::row(std::string& text, const Byte& b) {
    recording::appendValueRow(text, {b.time, b.port, b.value});
}

std::string csvDetails(const RecordingInfo& info, std::string_view csvName) {
    // One port has no COM2 line: read back, the recording is one port's
    // again.
    const std::string com2 =
        info.onePort() ? "\n# one port: both directions of the line on COM1"
                       : "\n# COM2 (T) " + commentText(info.device[1]);
    return "# taprec csv recording " + commentText(csvName) + "\n# started " +
           wallClock(info.wallStart) + "\n# COM1 (R) " +
           commentText(info.device[0]) + com2 + "\n# line " +
           lineText(info.line) +
           "\n# columns: time (seconds since the start), port, dir (R for "
           "COM1, T for COM2), value (the byte in decimal), hex (the same "
           "byte as 0x and two hex digits)\n";
}

std::string csvDetailsLine(const RecordingInfo& info) {
    return "started " + wallClock(info.wallStart) + ", COM1 (R) " +
           commentText(info.device[0]) +
           (info.onePort() ? ", one port (both directions on COM1)"
                           : ", COM2 (T) " + commentText(info.device[1])) +
           ", line " + lineText(info.line);
}

std::unique_ptr<Writer> makeCsvWriter(Output& out) {
    return std::make_unique<CsvWriter>(out);
}

}  // namespace taprec

// A csv recording: taprec writes it, linesim plays it back, so its layout
// is told here once for both.  It knows nothing of the platform or of the
// ports.
//
//   time,port,dir,value,hex
//   0.350112,COM1,R,129,0x81
//   0.353117,COM1,R,16,0x10
//   0.381920,COM2,T,193,0xC1
//
// The column line and one row a byte, in arrival order, nothing else, so
// any csv reader takes it without options: the byte's time in seconds
// since the start of the recording with six decimals (negative for a byte
// that was on the wire before the start), its port, its tag (R for COM1,
// T for COM2), the byte in decimal and the same byte as 0x and two hex
// digits.  No reader can take either for another number: a spreadsheet
// reads "10" (the byte 0x10) as ten, so the bare hex digits of old went
// wrong in 307 of 502 cells of a real session.  The run's details (the
// start, the devices, the line) are in a file beside it (taprec: the
// recording's name and ".info").
//
// Recordings made before that have comment lines first, the column line
// "time,port,dir,byte" and the byte in two hex digits:
//
//   # taprec csv recording
//   time,port,dir,byte
//   0.350112,COM1,R,81
//
// Contract:
//  - appendValueRow() writes one row of the layout taprec writes and its
//    "\n", the time rounded to the nearest microsecond; appendRow() one of
//    the layout of old (for tests and tools that make such recordings).
//  - parseRow() reads one row of either layout without its line end (or,
//    given `layout`, of that one only): up to nine digits of whole seconds
//    and nine decimals; the old byte as two hex digits of either case, the
//    new value as a decimal 0-255 and its hex as 0x and two hex digits of
//    either case, both the same byte; the tag must be the port's.  False
//    with the cause for anything else.
//  - isRecording() tells from a file's first bytes (the first 4 KiB is
//    plenty) whether it is a csv recording: comment lines, then either
//    column line.  A duotap capture never is (its text starts with R or T).
//  - CsvReader streams a recording of either layout from a file: open()
//    reads and checks the header, next() gives one row at a time, each of
//    the header's layout, so memory stays flat however
//    long the recording is.  A fault (a bad row, a line past kMaxLine, a
//    read error) ends the rows; fault() then says "FILE: line N: cause"
//    or "FILE: cause".  A last line without "\n" is a row like the others;
//    "\r\n" line ends are taken.  rewind() goes back to the first row.
//  - A last line without "\n" that is not a row is the end of a file cut
//    short (a full disk, a killed writer): the rows end there without a
//    fault, and cut() says "FILE: line N: cut short (\"TEXT\"), left out"
//    so that the reader can warn.  line() is the number of the line the
//    last next() read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace recording {

using Nanos = std::int64_t;

struct Row {
    Nanos time = 0;  // since the start of the recording
    int port = 1;    // 1: COM1 (R), 2: COM2 (T)
    std::uint8_t byte = 0;
    bool operator==(const Row&) const = default;
};

// The column lines: the layout of old, and the one taprec writes.
inline constexpr std::string_view kColumns = "time,port,dir,byte";
inline constexpr std::string_view kValueColumns = "time,port,dir,value,hex";
inline constexpr std::size_t kMaxLine = 512;

enum class Layout { any, byte, value };

void appendRow(std::string& out, const Row& row);
void appendValueRow(std::string& out, const Row& row);
bool parseRow(std::string_view line, Row& row, std::string& cause,
              Layout layout = Layout::any);
bool isRecording(std::string_view head);

class CsvReader {
public:
    // Null with `why` ("FILE: cause") when the file does not open or is
    // not a recording.
    static std::unique_ptr<CsvReader> open(const std::string& path,
                                           std::string& why);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // The next row; false at the end or at a fault (see fault()).
    bool next(Row& row);
    // Empty unless the rows ended at a fault.
    const std::string& fault() const { return fault_; }
    // Empty unless the rows ended at a last line cut short.
    const std::string& cut() const { return cut_; }
    std::uint64_t line() const { return lineNo_; }
    // Which column line the file has.
    Layout layout() const { return layout_; }
    bool rewind();

private:
    explicit CsvReader(int fd, std::string path) : fd_(fd), path_(path) {}
    bool readLine(std::string& line);
    bool skipHeader();
    void failAt(const std::string& cause);

    int fd_;
    std::string path_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool lineEnded_ = true;  // the last line read had its "\n"
    std::uint64_t lineNo_ = 0;
    Layout layout_ = Layout::any;
    std::string fault_;
    std::string cut_;
};

}  // namespace recording

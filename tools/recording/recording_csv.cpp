/*
 * Turns rows into csv text and csv text back into rows, both for strings in memory and for a file
 * read in chunks. The row functions keep no state: the two append functions share one head
 * formatter, and parseRow() cuts a line at its commas and checks the pieces in turn. The reader
 * builds on them: open() takes a descriptor and runs skipHeader(), which sets the layout that
 * next() hands to parseRow(). readLine() feeds both and keeps the buffer, the position in it and
 * the line number. A text in fault_ or cut_ also stops next(), until rewind() clears them.
 */
#include "recording_csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace recording {

namespace {

constexpr Nanos kNanosPerSecond = 1'000'000'000;
// Nine digits of whole seconds are 31 years: plenty for a recording, and
// their nanoseconds still fit in 64 bits (ten digits would not).
constexpr std::size_t kMaxWholeDigits = 9;

// The digit's value, 0 to 15, or -1 for any other character; callers test for that before they
// combine two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works in integers throughout, so no decimal is lost to floating point. Signs other than a
// leading minus, spaces and exponents are refused, and out is written only on success.
bool parseTime(std::string_view text, Nanos& out) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const auto dot = text.find('.');
    // Without a dot, find() gives npos and this takes the whole text.
    const std::string_view whole = text.substr(0, dot);
    const std::string_view part = dot == std::string_view::npos
                                      ? std::string_view{}
                                      : text.substr(dot + 1);
    if (whole.empty() || whole.size() > kMaxWholeDigits) return false;
    // A dot needs at least one digit after it: "12" passes, "12." does not.
    if (dot != std::string_view::npos && (part.empty() || part.size() > 9)) {
        return false;
    }
    Nanos seconds = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return false;
        seconds = seconds * 10 + (c - '0');
    }
    Nanos nanos = 0;
    // Runs nine rounds whatever the length, with '0' for the missing digits, so "35" becomes
    // 350000000 ns and not 35.
    for (std::size_t k = 0; k < 9; ++k) {
        const char c = k < part.size() ? part[k] : '0';
        if (c < '0' || c > '9') return false;
        nanos = nanos * 10 + (c - '0');
    }
    out = seconds * kNanosPerSecond + nanos;
    // The sign goes on the finished sum because the seconds alone may be 0: "-0.0005" has 0
    // seconds and 500000 ns, and becomes -500000.
    if (negative) out = -out;
    return true;
}

// Cuts a row at its commas: how many fields (up to five; six for more).
std::size_t fields(std::string_view line, std::string_view (&out)[5]) {
    std::size_t n = 0;
    for (;;) {
        // Five fields are cut and the fifth still had a comma after it, so there is more than out
        // can hold. "a,b,c,d,e" returns 5 and "a,b,c,d,e," returns 6; an empty line returns 1, a
        // single empty field.
        if (n == 5) return 6;
        const auto comma = line.find(',');
        out[n++] = line.substr(0, comma);
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    return n;
}

// "129" and "0x81": the same byte, as decimal and as hex.
bool valueAndHex(std::string_view value, std::string_view hex,
                 std::uint8_t& byte, std::string& cause) {
    // Unsigned, so that a long or non-numeric text merely wraps v in the loop below; ok is already
    // false by then and v is not used.
    unsigned v = 0;
    bool ok = !value.empty() && value.size() <= 3;
    for (char c : value) {
        if (c < '0' || c > '9') ok = false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    // Three digits can still reach 999, hence the test against 255. A leading zero is refused, so
    // a byte has one decimal form: "16" passes and "016" does not.
    if (!ok || v > 255 || (value.size() > 1 && value[0] == '0')) {
        cause = "bad value \"" + std::string(value) + "\" (0 to 255)";
        return false;
    }
    // The length is tested first, because the tests after it index all four characters.
    if (hex.size() != 4 || hex[0] != '0' || (hex[1] != 'x' && hex[1] != 'X') ||
        hexValue(hex[2]) < 0 || hexValue(hex[3]) < 0) {
        cause = "bad hex \"" + std::string(hex) + "\" (0x and two hex digits)";
        return false;
    }
    // For "129,0x81" this is 8 * 16 + 1 = 129, a match; "129,0x82" gives 130 and is refused.
    if (static_cast<unsigned>(hexValue(hex[2]) * 16 + hexValue(hex[3])) != v) {
        cause =
            "value " + std::string(value) + " is not hex " + std::string(hex);
        return false;
    }
    byte = static_cast<std::uint8_t>(v);
    return true;
}

// A piece of a line for a message: printable, and short.
std::string shown(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (const char c : text.substr(0, 40)) {
        // Plain char may be signed: without the cast a byte such as 0xC1 could be negative, pass
        // for a control character by the wrong test and index kHex out of range.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
            s += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
        } else {
            s += c;
        }
    }
    if (text.size() > 40) s += "...";
    return s;
}

// Takes off one '\r' at most. The result is a view into the argument, so the string behind it has
// to outlive it.
std::string_view withoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

namespace {

// "0.350112,COM1,R,": the time rounded to the nearest microsecond, halves
// away from zero, in unsigned arithmetic so that even the most negative
// time has a size.
void appendHead(std::string& out, const Row& row) {
    const bool negative = row.time < 0;
    const unsigned long long size =
        negative ? 0ULL - static_cast<unsigned long long>(row.time)
                 : static_cast<unsigned long long>(row.time);
    // The comparison adds 1 from half a microsecond up: 350112499 ns gives 350112 and 350112500 ns
    // gives 350113.
    const unsigned long long micros = size / 1000 + (size % 1000 >= 500);
    char text[64];
    // The minus is dropped when the size rounds to nothing, so -400 ns is written "0.000000" and
    // not "-0.000000". The buffer has room for the widest 64-bit time and the widest int port.
    std::snprintf(text, sizeof text, "%s%llu.%06llu,COM%d,%c,",
                  negative && micros > 0 ? "-" : "", micros / 1'000'000,
                  micros % 1'000'000, row.port, row.port == 1 ? 'R' : 'T');
    out.append(text);
}

}  // namespace

void appendRow(std::string& out, const Row& row) {
    appendHead(out, row);
    char text[8];
    std::snprintf(text, sizeof text, "%02X\n", row.byte);
    out.append(text);
}

void appendValueRow(std::string& out, const Row& row) {
    appendHead(out, row);
    char text[16];
    // The longest text is "255,0xFF\n", nine characters and the terminator, which fits the 16.
    std::snprintf(text, sizeof text, "%u,0x%02X\n", row.byte, row.byte);
    out.append(text);
}

// Checks the field count, then time, port, tag and byte, and the first failure sets the cause. The
// caller's row is assigned only at the very end, so a refused line leaves it as it was.
bool parseRow(std::string_view line, Row& row, std::string& cause,
              Layout layout) {
    std::string_view f[5];
    const std::size_t n = fields(line, f);
    // In a file, its header's layout; alone, five fields with a hex one
    // are the new layout and four the old.
    const char* four = "not a row of four fields (time,port,dir,byte)";
    const char* five = "not a row of five fields (time,port,dir,value,hex)";
    bool value = false;
    switch (layout) {
        case Layout::value:
            // The comma operator sets the cause first and then yields false as the return value.
            if (n != 5) return cause = five, false;
            value = true;
            break;
        case Layout::byte:
            if (n != 4) return cause = four, false;
            break;
        case Layout::any:
            // The prefix only picks the layout; the hex digits are checked later by valueAndHex().
            // Five fields whose last lacks the prefix fall through to the count test below and are
            // refused.
            value =
                n == 5 && (f[4].starts_with("0x") || f[4].starts_with("0X"));
            if (!value && n != 4) {
                cause = std::string(four) + " nor of five " +
                        "(time,port,dir,value,hex)";
                return false;
            }
            break;
    }
    // Here byte is the decimal value in the new layout and the two hex digits in the old one. f[4]
    // is used only when value is set, which needs five fields.
    const std::string_view time = f[0], port = f[1], tag = f[2], byte = f[3];
    Row r;
    if (!parseTime(time, r.time)) {
        cause = "bad time \"" + std::string(time) + "\"";
        return false;
    }
    if (port == "COM1") {
        r.port = 1;
    } else if (port == "COM2") {
        r.port = 2;
    } else {
        cause = "bad port \"" + std::string(port) + "\" (COM1 or COM2)";
        return false;
    }
    // The tag repeats what the port says, so a COM1 row tagged T is refused instead of one of the
    // two being believed.
    if (tag != (r.port == 1 ? "R" : "T")) {
        cause = "tag \"" + std::string(tag) + "\" is not " +
                (r.port == 1 ? "COM1's R" : "COM2's T");
        return false;
    }
    if (value) {
        if (!valueAndHex(byte, f[4], r.byte, cause)) return false;
    } else if (byte.size() != 2 || hexValue(byte[0]) < 0 ||
               hexValue(byte[1]) < 0) {
        cause = "bad byte \"" + std::string(byte) + "\" (two hex digits)";
        return false;
    } else {
        r.byte = static_cast<std::uint8_t>(hexValue(byte[0]) * 16 +
                                           hexValue(byte[1]));
    }
    row = r;
    return true;
}

// Walks head line by line, over comments, to the first line that is something else. The caller may
// pass just the start of a file, so head has to reach past the comments: a comment that head cuts
// off before its "\n" gives false.
bool isRecording(std::string_view head) {
    while (!head.empty()) {
        const auto end = head.find('\n');
        const std::string_view line = withoutCr(head.substr(0, end));
        if (line == kColumns || line == kValueColumns) return true;
        if (line.empty() || line.front() != '#' ||
            end == std::string_view::npos) {
            return false;
        }
        head.remove_prefix(end + 1);
    }
    return false;
}

// The descriptor belongs to this function until the reader is constructed, so the failures before
// that close it by hand; after that the destructor does.
std::unique_ptr<CsvReader> CsvReader::open(const std::string& path,
                                           std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    const char* cause = nullptr;
    if (fstat(fd, &st) != 0) {
        cause = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        cause = "not a regular file";  // it is read twice: checked, played
    }
    if (cause) {
        why = path + ": " + cause;
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<CsvReader> reader(new CsvReader(fd, path));
    if (!reader->skipHeader()) {
        why = reader->fault_;
        // Returning destroys the reader, which closes the file; why was copied out of it first.
        return nullptr;
    }
    return reader;
}

// Closes once, as copying is deleted and the reader is the one owner of fd_.
CsvReader::~CsvReader() { ::close(fd_); }

// Uses lineNo_ as it stands, so the faulty line has to be counted before this is called.
void CsvReader::failAt(const std::string& cause) {
    fault_ = path_ + ": line " + std::to_string(lineNo_) + ": " + cause;
}

// Gives the next line without its "\n", reading more of the file when the buffer has no whole
// line. pos_ is where the unread text starts. False with an empty fault_ is the plain end of the
// file; false with fault_ set is an error.
bool CsvReader::readLine(std::string& line) {
    for (;;) {
        const auto end = buffer_.find('\n', pos_);
        if (end != std::string::npos) {
            line.assign(buffer_, pos_, end - pos_);
            pos_ = end + 1;
            ++lineNo_;
            lineEnded_ = true;
            // A '\r' before the "\n" counts towards the limit too: 512 characters pass and 513 go
            // to the failure after the loop.
            if (line.size() > kMaxLine) break;
            return true;
        }
        // The pending text is already too long with no "\n" in sight, so reading stops here;
        // otherwise a file without line ends would be gathered whole in memory. The line was not
        // counted above, so it is counted here for the message.
        if (buffer_.size() - pos_ > kMaxLine) {
            ++lineNo_;
            break;
        }
        if (eof_) {
            // Nothing is left after the last "\n", so a file that ends in one does not yield an
            // extra empty line.
            if (pos_ == buffer_.size()) return false;
            line.assign(buffer_, pos_);  // a last line with no line end
            pos_ = buffer_.size();
            ++lineNo_;
            lineEnded_ = false;
            return true;
        }
        // Drops the lines already handed out before adding a chunk. At most 512 pending characters
        // remain here, so the buffer holds no more than 512 + 65536 = 66048.
        buffer_.erase(0, pos_);
        pos_ = 0;
        char chunk[65536];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // A signal interrupted the read before any data came; the loop simply tries again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fault_ = path_ + ": " + std::strerror(errno);
            eof_ = true;
            // Half a line may be pending; it is dropped so that a later call does not take it for
            // the file's last line.
            buffer_.clear();
            return false;
        }
        // The loop goes round once more after this, to hand out a last line without "\n".
        if (n == 0) eof_ = true;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    // Shared end for both overlong cases. Marking the end and emptying the buffer makes further
    // calls return false instead of resuming in the middle of the line.
    failAt("line longer than " + std::to_string(kMaxLine) + " characters");
    eof_ = true;
    buffer_.clear();
    pos_ = 0;
    return false;
}

// Reads up to and including the column line and leaves pos_ at the first row, which may already be
// in the buffer.
bool CsvReader::skipHeader() {
    std::string line;
    while (readLine(line)) {
        const std::string_view l = withoutCr(line);
        if (l == kColumns || l == kValueColumns) {
            layout_ = l == kColumns ? Layout::byte : Layout::value;
            return true;
        }
        // Only comments may come before the column line: an empty line ends the search as well.
        if (l.empty() || l.front() != '#') break;
    }
    // readLine() may have set a fault of its own, a read error or an overlong line, which says
    // more than this general message and is kept.
    if (fault_.empty()) {
        fault_ = path_ + ": not a csv recording (no \"" +
                 std::string(kValueColumns) + "\" or \"" +
                 std::string(kColumns) + "\" line after the comments)";
    }
    return false;
}

bool CsvReader::next(Row& row) {
    // Keeps the end final: without it, a call after a bad row would carry on with the row below
    // it.
    if (!fault_.empty() || !cut_.empty()) return false;
    std::string line;
    if (!readLine(line)) return false;
    std::string cause;
    if (!parseRow(withoutCr(line), row, cause, layout_)) {
        // A line without "\n" gets here only if it does not parse; one that is whole was already
        // taken as a row. The same bad text with its "\n" is a fault, and so is an empty line
        // between rows.
        if (!lineEnded_) {
            // What a writer stopped in the middle of a row leaves; the rows
            // before it are whole.
            cut_ = path_ + ": line " + std::to_string(lineNo_) +
                   ": cut short (\"" + shown(line) + "\"), left out";
            return false;
        }
        failAt(cause);
        return false;
    }
    return true;
}

// Resets the reading state and goes through the header again, so the next row is the first one and
// line numbers match the first pass. False when the seek fails or the header is no longer found;
// fault_ then has the cause.
bool CsvReader::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        fault_ = path_ + ": " + std::strerror(errno);
        return false;
    }
    buffer_.clear();
    pos_ = 0;
    eof_ = false;
    lineNo_ = 0;
    // Has to come before skipHeader(), which keeps a fault it finds already set, and next() would
    // go on refusing rows after an old fault or cut.
    fault_.clear();
    cut_.clear();
    return skipHeader();
}

}  // namespace recording

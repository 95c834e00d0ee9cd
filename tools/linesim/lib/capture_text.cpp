// Reading the capture text the monitor saves, for replay.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "linesim.h"

namespace linesim {

namespace {

// A monitor capture is at most 6000 characters; anything far larger is not
// one and would only eat memory.
constexpr std::size_t kMaxFile = 16u << 20;

// Gives 0 to 15, or -1 for a character that is no hex digit, which the caller tests before
// combining the two halves.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string shown(char c) {
    // The unsigned value keeps both table indexes within 0 to 15: a line feed is shown as "byte
    // 0x0a", while printable characters appear in quotes.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
    static const char digits[] = "0123456789abcdef";
    return std::string("byte 0x") + digits[u >> 4] + digits[u & 15];
}

// How many characters at the end are one final line end ("\n" or "\r\n")
// an editor may have added.
std::size_t trailingLineEnd(std::string_view text) {
    // The two-character end is tried first; testing for "\n" alone would leave the "\r" in the
    // body, where it would be taken for a tag.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") return 2;
    if (!text.empty() && text.back() == '\n') return 1;
    return 0;
}

}  // namespace

// Walks the text in steps of four, so `k` is always the offset of a tag. On a fault `out` keeps
// the entries before it: "R41 T4" yields one entry and a fault at offset 6, the end of the body.
bool parseCapture(std::string_view text, std::vector<Record>& out,
                  ParseFault& fault) {
    out.clear();
    const std::string_view body =
        text.substr(0, text.size() - trailingLineEnd(text));
    // A text that is nothing but one line end also lands here.
    if (body.empty()) {
        fault = {0, "no records"};
        return false;
    }
    out.reserve(body.size() / 4);
    for (std::size_t k = 0; k < body.size(); k += 4) {
        const char tag = body[k];
        if (tag != 'R' && tag != 'T') {
            fault = {k, "expected tag R or T, found " + shown(tag)};
            return false;
        }
        // Ensures the three characters after the tag exist before they are read.
        if (body.size() - k < 4) {
            fault = {body.size(), "entry cut short (an entry is 4 characters)"};
            return false;
        }
        const int hi = hexValue(body[k + 1]);
        const int lo = hexValue(body[k + 2]);
        if (hi < 0 || lo < 0) {
            // Points at the first bad digit of the two: in "RxZ " that is offset 1.
            const std::size_t at = hi < 0 ? k + 1 : k + 2;
            fault = {at, "expected a hex digit, found " + shown(body[at])};
            return false;
        }
        if (body[k + 3] != ' ') {
            fault = {k + 3, "expected a blank, found " + shown(body[k + 3])};
            return false;
        }
        // For "T4f " this is 4 * 16 + 15 = 79, or 0x4f.
        out.push_back({tag, static_cast<std::uint8_t>(hi * 16 + lo)});
    }
    return true;
}

// Failures in opening or reading leave `out` untouched, whereas a parse fault leaves it with the
// entries that came before.
bool loadCapture(const std::string& file, std::vector<Record>& out,
                 std::string& why) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = file + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        why = file + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        ok = false;
        why = file + ": not a regular file";
    } else if (static_cast<std::uintmax_t>(st.st_size) > kMaxFile) {
        ok = false;
        why = file + ": too large for a capture (" +
              std::to_string(st.st_size) + " bytes)";
    }
    char chunk[65536];
    while (ok) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        // An interrupted read is retried; this has to precede the general error test, which would
        // give up on it.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            why = file + ": " + std::strerror(errno);
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        // Bounds memory by what was really read, at most one chunk over the limit, whatever size
        // fstat() reported.
        if (text.size() > kMaxFile) {
            ok = false;
            why = file + ": too large for a capture";
        }
    }
    ::close(fd);
    if (!ok) return false;
    ParseFault fault;
    // Offsets count from the start of the file, since its text is passed on unaltered and only its
    // end is ever trimmed.
    if (!parseCapture(text, out, fault)) {
        why = file + ": offset " + std::to_string(fault.offset) + ": " +
              fault.cause;
        return false;
    }
    return true;
}

}  // namespace linesim

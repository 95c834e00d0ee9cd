/*
 * Turns tagged bytes into four-character entries and back. Both readers share one entry parser,
 * which only appends, so each clears the output first; it stops at the first fault and leaves the
 * entries before it in place. The whole-text reader first cuts one final line end and takes hex
 * digits of either case, while the line reader cuts nothing, takes lowercase only and drops the
 * fault's details. Both writers build on one function that emits lowercase digits, so the stricter
 * reader accepts them.
 */
#include "capture_text.h"

namespace capture {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

int hexValue(char c, bool lowerOnly) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (!lowerOnly && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string shown(char c) {
    // A plain char may be signed; without the cast a byte such as 0xff could give a negative index
    // into kDigits.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
    return std::string("byte 0x") + kDigits[u >> 4] + kDigits[u & 15];
}

// How many characters at the end are one final line end ("\n" or "\r\n")
// an editor may have added.
std::size_t trailingLineEnd(std::string_view text) {
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") return 2;
    if (!text.empty() && text.back() == '\n') return 1;
    return 0;
}

// The entries of `body`, appended to `out`.
bool parseEntries(std::string_view body, bool lowerOnly,
                  std::vector<Entry>& out, Fault& fault) {
    for (std::size_t k = 0; k < body.size(); k += kEntrySize) {
        const char tag = body[k];
        // The tag is judged before the length, so a second line end, as in "R41 \n\n", is told as
        // a wrong tag at offset 4 and not as an entry cut short.
        if (tag != 'R' && tag != 'T') {
            fault = {k, "expected tag R or T, found " + shown(tag)};
            return false;
        }
        // Must come before the reads of body[k + 1] to body[k + 3], which would otherwise run past
        // the end.
        if (body.size() - k < kEntrySize) {
            fault = {body.size(), "entry cut short (an entry is 4 characters)"};
            return false;
        }
        const int hi = hexValue(body[k + 1], lowerOnly);
        const int lo = hexValue(body[k + 2], lowerOnly);
        if (hi < 0 || lo < 0) {
            const std::size_t at = hi < 0 ? k + 1 : k + 2;
            fault = {at, "expected a hex digit, found " + shown(body[at])};
            return false;
        }
        if (body[k + 3] != ' ') {
            fault = {k + 3, "expected a blank, found " + shown(body[k + 3])};
            return false;
        }
        out.push_back({tag, static_cast<std::uint8_t>(hi * 16 + lo)});
    }
    return true;
}

}  // namespace

void append(std::string& text, Entry e) {
    text += e.tag;
    text += kDigits[e.byte >> 4];
    text += kDigits[e.byte & 15];
    text += ' ';
}

std::string render(const std::vector<Entry>& entries) {
    std::string text;
    text.reserve(entries.size() * kEntrySize);
    for (const Entry& e : entries) append(text, e);
    return text;
}

std::vector<std::string> renderLines(const std::vector<Entry>& entries) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Index 0 starts the first line, so lines.back() is valid below; 25 entries give lines of
        // 24 and 1.
        if (i % kEntriesPerLine == 0) lines.emplace_back();
        append(lines.back(), entries[i]);
    }
    return lines;
}

bool parse(std::string_view text, std::vector<Entry>& out, Fault& fault) {
    out.clear();
    const std::string_view body =
        text.substr(0, text.size() - trailingLineEnd(text));
    if (body.empty()) {
        fault = {0, "no records"};
        return false;
    }
    out.reserve(body.size() / kEntrySize);
    return parseEntries(body, false, out, fault);
}

bool parseLines(const std::vector<std::string>& lines,
                std::vector<Entry>& out) {
    out.clear();
    Fault fault;
    for (const std::string& l : lines)
        if (!parseEntries(l, true, out, fault)) return false;
    return true;
}

}  // namespace capture

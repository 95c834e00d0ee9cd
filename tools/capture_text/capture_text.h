// The capture text: how duotap writes a capture, in its text box and in the
// files it saves and loads.  One entry a received byte: a tag, 'R' (COM1)
// or 'T' (COM2), two hex digits and a blank ("R41 ").  A file holds the
// entries joined with nothing between them; the text box shows them 24 to a
// line.  One reader and writer for linesim, the tests and the benchmarks;
// it knows nothing of the platform.
//
// Contract:
//  - append() adds one entry to a text as a file holds it (for a writer
//    that streams); render() joins the entries as a file holds them;
//    renderLines() cuts them 24 to a line as the text box shows them (no lines
//    for none).
//  - parse() reads a file's text: entries only, one line end ("\n" or
//    "\r\n") after the last tolerated, hex digits of either case.  An empty
//    text is a fault ("no records"), as is anything else: the first fault
//    gives its offset and cause, and `out` holds the entries before it.
//  - parseLines() reads text-box lines back, each a run of whole entries
//    with lowercase digits as duotap writes them (an empty line is none);
//    false at the first line that is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

struct Entry {
    char tag;  // 'R' (COM1) or 'T' (COM2)
    std::uint8_t byte;
    bool operator==(const Entry&) const = default;
};

struct Fault {
    std::size_t offset = 0;
    std::string cause;
};

inline constexpr std::size_t kEntrySize = 4;
inline constexpr std::size_t kEntriesPerLine = 24;

void append(std::string& text, Entry e);
std::string render(const std::vector<Entry>& entries);
std::vector<std::string> renderLines(const std::vector<Entry>& entries);

bool parse(std::string_view text, std::vector<Entry>& out, Fault& fault);
bool parseLines(const std::vector<std::string>& lines, std::vector<Entry>& out);

}  // namespace capture

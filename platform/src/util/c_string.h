// A text handed back in a caller's buffer as a zero-terminated string.
//
// Contract: copyWithZero() copies `text` and a terminating zero into
// `buffer` when both fit (text.size() < buffer.size()) and returns true.
// Otherwise it returns false and leaves "" in the buffer (nothing at all
// in an empty one), never a cut text.  It never writes past the buffer.
// copyCut() is for messages, where part of the text beats none: what fits
// of `text` (cut before a UTF-8 letter, never inside one) and the zero;
// it returns the length copied (0 for an empty buffer, left untouched).
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

namespace rte::util {

inline bool copyWithZero(std::string_view text, std::span<char> buffer) {
    if (text.size() >= buffer.size()) {
        if (!buffer.empty()) buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

inline int copyCut(std::string_view text, std::span<char> buffer) {
    if (buffer.empty()) return 0;
    std::size_t n = std::min(text.size(), buffer.size() - 1);
    while (n > 0 && n < text.size() && (text[n] & 0xC0) == 0x80) --n;
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace rte::util

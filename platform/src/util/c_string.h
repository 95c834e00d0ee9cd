// A text handed back in a caller's buffer as a zero-terminated string.
//
// Contract: copyWithZero() copies `text` and a terminating zero into
// `buffer` when both fit (text.size() < buffer.size()) and returns true.
// Otherwise it returns false and leaves "" in the buffer (nothing at all
// in an empty one), never a cut text.  It never writes past the buffer.
#pragma once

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

}  // namespace rte::util

/*
 * Copies the string byte by byte, swapping control bytes for visible escapes.
 */
#include "util/printable.h"

namespace rte::util {

std::string printable(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        // Where char is signed, a byte such as 0xe9 would be negative and pass for one below 0x20.
        const auto u = static_cast<unsigned char>(ch);
        if (u == '\n')
            out += "\\n";
        else if (u == '\r')
            out += "\\r";
        else if (u == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7f)
            ((out += "\\x") += hex[u >> 4]) += hex[u & 15];
        else
            out += ch;
    }
    return out;
}

}  // namespace rte::util

// Text from outside (a file name, a device path, a key read from a file)
// made safe to show inside one line of a message.
//
// Contract: printable() returns `s` with every control byte written as an
// escape: "\n", "\r", "\t", and "\xHH" (two lower-case hex digits) for the
// others below 0x20 and for 0x7f.  Every other byte, bytes of 0x80 and up
// included (UTF-8 names stay readable), is kept as it is.  The result holds
// no control byte, so it can never end a line or forge another one.
#pragma once

#include <string>
#include <string_view>

namespace rte::util {

std::string printable(std::string_view s);

}  // namespace rte::util

// Fmt: formatting numbers and strings into a caller's buffer.
//
// The format grammar (all of it; anything else is refused):
//   format     := "%s<" item*          the target is a string, "<" reads
//                                      "takes from" the sources that follow
//   item       := literal | "%%" | conversion
//   literal    := any byte but '%'      copied as it is
//   conversion := "%d" | "%i"           an integer source (long long)
//               | "%f" | "%f[p" N "]"   a real source (double, or an
//                                      integer), N = 0..15 digits after the
//                                      point (6 without [pN]); always a '.'
//                                      point, whatever the locale; a '['
//                                      right after "%f" must open a whole
//                                      "[pN]" (a mistyped one is refused,
//                                      not copied as text)
//               | "%s"                 a string source (bytes as they are)
// Each conversion takes the next source; sources and conversions must
// match in number and kind.
//
// Contract:
//  - Returns the length of the result, which target holds with a
//    terminating zero.  kBadFormat for a format or source list outside
//    the grammar, kTooLong when the result does not fit; target then
//    holds "" (when it has room for that).  An empty target has no room
//    even for "": it gives kTooLong before the format is looked at.
//  - Never writes past the end of target; allocates nothing.
#pragma once

#include <span>
#include <string_view>

#include "platform_types.h"
#include "util/result.h"

namespace rte::util {

int formatInto(std::span<char> target, std::string_view format,
               std::span<const FmtArg> args);

}  // namespace rte::util

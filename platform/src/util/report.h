// One line on stderr for a failure the user should know about.
//
// Contract: the line and its newline go out in one write(), so lines from
// several sources never interleave; a stderr that cannot be written is
// ignored (a report must never stop the run).  Control bytes in the line
// are written escaped (util/printable.h) and a NUL ends it: whatever name
// it quotes, it is exactly one line.
#pragma once

#include <string_view>

namespace rte {

void reportLine(std::string_view line);

// strerror(err) as a string, for building report lines.
std::string_view errnoText(int err);

// `SUBJECT: CAUSE` or `SUBJECT: WHAT: CAUSE`, CAUSE being errnoText(err).
void reportFailure(std::string_view subject, int err,
                   std::string_view what = {});

}  // namespace rte

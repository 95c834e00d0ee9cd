// Times and line settings as the text formats write them.
//
// Contract:
//  - seconds() writes a time since the start as seconds with six decimals
//    ("12.000345", "-0.000020"), rounded to the nearest microsecond.
//  - millis() writes a span as milliseconds with three decimals, with its
//    sign always ("+25.013", "-0.052").
//  - wallClock() writes a CLOCK_REALTIME moment in UTC as ISO 8601 with
//    microseconds ("2026-12-22T11:50:39.123456Z").
//  - lineText() writes the line settings as "10400 8N1".
//  - portsText() names the recorded devices as the headers do: "R: COM1
//    DEV, T: COM2 DEV", or for one port "R: COM1 DEV, both directions on
//    one line" (no "; " in it: a pcapng comment's line settings follow the
//    last one).
//  - parseSeconds() reads what seconds() writes (and any decimal with up
//    to nine decimals), false for anything else.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "record/record.h"

namespace taprec {

std::string seconds(Nanos t);
std::string millis(Nanos t);
std::string wallClock(const timespec& t);
std::string lineText(const LineFormat& line);
std::string portsText(const RecordingInfo& info);
bool parseSeconds(std::string_view text, Nanos& out);

}  // namespace taprec

#include "writers/time_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace taprec {

namespace {

// Whole microseconds, rounded half away from zero.
long long micros(Nanos t) { return (t >= 0 ? t + 500 : t - 500) / 1000; }

std::string fixed(long long units, int decimals, bool plus) {
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const bool negative = units < 0;
    const unsigned long long u =
        negative ? 0ULL - static_cast<unsigned long long>(units)
                 : static_cast<unsigned long long>(units);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%0*llu",
                  negative ? "-" : (plus ? "+" : ""), u / scale, decimals,
                  u % scale);
    return buf;
}

}  // namespace

std::string seconds(Nanos t) { return fixed(micros(t), 6, false); }

std::string millis(Nanos t) { return fixed(micros(t), 3, true); }

std::string wallClock(const timespec& t) {
    tm utc{};
    const time_t s = t.tv_sec;
    gmtime_r(&s, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                  utc.tm_min, utc.tm_sec, t.tv_nsec / 1000);
    return buf;
}

std::string lineText(const LineFormat& line) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%ld %d%c%d", line.baud, line.dataBits,
                  static_cast<char>(std::toupper(
                      static_cast<unsigned char>(line.parity.letter()))),
                  line.stopBits);
    return buf;
}

std::string portsText(const RecordingInfo& info) {
    if (info.onePort())
        return "R: COM1 " + info.device[0] + ", both directions on one line";
    return "R: COM1 " + info.device[0] + ", T: COM2 " + info.device[1];
}

bool parseSeconds(std::string_view text, Nanos& out) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    Nanos whole = 0;
    std::size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
         ++i, ++digits) {
        if (whole > (INT64_MAX / kNanosPerSecond - 9) / 10) return false;
        whole = whole * 10 + (text[i] - '0');
    }
    if (digits == 0) return false;
    Nanos frac = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        Nanos scale = kNanosPerSecond / 10;
        std::size_t decimals = 0;
        for (; i < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[i]));
             ++i, ++decimals) {
            if (decimals >= 9) return false;
            frac += (text[i] - '0') * scale;
            scale /= 10;
        }
        if (decimals == 0) return false;
    }
    if (i != text.size()) return false;
    const Nanos t = whole * kNanosPerSecond + frac;
    out = negative ? -t : t;
    return true;
}

}  // namespace taprec

#include "ui/rate_hint.h"

#include <cmath>
#include <cstdio>

#include "ui/platform_texts.h"

namespace rte::ui {

namespace {

constexpr double kBase = 115200.0;  // 1.8432 MHz / 16
constexpr double kMostDivisor = 65535.0;

// Two decimals with a comma, and the sign when asked: "10472,73", "+0,70".
std::string decimal(double v, bool sign) {
    char b[48];
    std::snprintf(b, sizeof b, sign ? "%+.2f" : "%.2f", v);
    std::string s = b;
    if (const auto dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
    // A tiny negative error rounds to "-0,00": no error is told as none.
    if (s == "-0,00") s = "+0,00";
    return s;
}

}  // namespace

std::string rateHint(long asked) {
    if (asked <= 0) return std::string(texts::kRateNotValid);
    const std::string rate = std::to_string(asked);
    const double d = std::round(kBase / static_cast<double>(asked));
    if (d < 1.0) return rate + std::string(texts::kRateTooFast);
    if (d > kMostDivisor) return rate + std::string(texts::kRateTooSlow);
    const double real = kBase / d;
    const double error = (real - static_cast<double>(asked)) /
                         static_cast<double>(asked) * 100.0;
    return rate + " → " + decimal(real, false) + " bauds, " +
           decimal(error, true) + " %";
}

}  // namespace rte::ui

#include "ui/rate_hint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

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

namespace {

// What one chip makes of the rate, after its name: short, for one line.
std::string chipPart(const AdapterRate& r, long asked, bool bauds,
                     bool withError) {
    const double a = static_cast<double>(asked);
    const std::string no(texts::kChipNo);
    if (asked < r.lowest || asked > r.highest)
        return no + " (" + std::to_string(r.lowest) + " a " +
               std::to_string(r.highest) + ")";
    if (!r.makes) return no;
    if (!r.near)
        return no + " (" + std::string(texts::kChipMakes) +
               decimal(r.made, false) + ")";
    std::string s = decimal(r.made, false);
    if (bauds) s += " bauds";
    if (withError) s += ", " + decimal((r.made - a) / a * 100.0, true) + " %";
    return s;
}

}  // namespace

std::string rateHint(long asked, std::span<const AdapterRate> ports) {
    if (asked <= 0) return std::string(texts::kRateNotValid);
    // Each chip once (two adapters of one kind make the same of a rate).
    std::vector<const AdapterRate*> chips;
    bool uart = ports.empty();
    for (const AdapterRate& r : ports) {
        if (r.chip.empty()) {
            uart = true;
            continue;
        }
        if (std::none_of(chips.begin(), chips.end(), [&](const AdapterRate* c) {
                return c->chip == r.chip;
            }))
            chips.push_back(&r);
    }
    // On one line under the field: the UART's figure while a port is not
    // on an adapter, then each chip's; the unit, and the error where no
    // UART's is told, only where one chip alone is.
    std::string s = uart ? rateHint(asked) : std::to_string(asked) + " →";
    for (std::size_t i = 0; i < chips.size(); ++i) {
        s += uart || i > 0 ? "; " : " ";
        s += chips[i]->chip + ": " +
             chipPart(*chips[i], asked, chips.size() == 1,
                      !uart && chips.size() == 1);
    }
    return s;
}

}  // namespace rte::ui

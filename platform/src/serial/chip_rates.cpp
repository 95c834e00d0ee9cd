#include "serial/chip_rates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace rte::serial {

namespace {

// A rate's divisor in eighths, rounded to the nearest (half up), as the
// FTDI chips take it: reference / rate, the reference in eighths of a
// baud, so 3 MHz gives 24e6 / rate.
long eighths(double reference, long asked) {
    return static_cast<long>(
        std::floor(reference / static_cast<double>(asked) + 0.5));
}

// FT232B and later 3 MHz chips: n + k/8, n up to 16383 (14 bits); below
// 2 only 1 (3 Mbaud) and 1.5 (2 Mbaud) exist: sub-integer divisors under
// 2 are not allowed (the chip's behaviour is not defined).
double ftdiEighths(long d8, double reference) {
    if (d8 > 16383L * 8 + 7) return 0;  // the 14-bit divisor overflows
    if (d8 == 8) return reference / 8;
    if (d8 == 12) return reference / 12;
    if (d8 < 16) return 0;
    return reference / static_cast<double>(d8);
}

double ftdiBm(long asked) {
    if (asked > 3000000) return 0;
    return ftdiEighths(eighths(24e6, asked), 24e6);
}

// FT8U232AM: only 0, 1/8, 1/4 and 1/2 as fractions; x.875 goes up to the
// next whole divisor, x.375 down to x.25, x.625 and x.75 to x.5.
double ftdiAm(long asked) {
    if (asked > 3000000) return 0;
    long d8 = eighths(24e6, asked);
    if ((d8 & 7) == 7) ++d8;
    const long n = d8 >> 3;
    const long k = d8 & 7;
    const double frac = k == 0 ? 0 : k == 1 ? 0.125 : k >= 4 ? 0.5 : 0.25;
    if (n > 16383) return 0;
    if (n == 1 && k == 0) return 3e6;
    if (n < 2) return 0;
    return 3e6 / (static_cast<double>(n) + frac);
}

// FT2232H, FT4232H, FT232H: 120 MHz sampled ten times, 12 MHz / (n + k/8)
// from 1200 baud up; below that the 3 MHz divisor of the older chips.
double ftdiHigh(long asked) {
    if (asked > 12000000) return 0;
    if (asked < 1200) return ftdiBm(asked);
    return ftdiEighths(eighths(96e6, asked), 96e6);
}

// CH340/CH341: 48 MHz / 2^(12 - 3 ps - fact) / div, prescaler ps 0..3,
// fact 0 or 1, div 2..256 (9..256 with fact 1).  The driver takes the
// fastest clock whose divisor stays under 256 and the nearer of the two
// divisors around the quotient.
double ch341(long asked) {
    const double speed = static_cast<double>(asked);
    for (int ps = 3; ps >= 0; --ps) {
        for (int fact = 1; fact >= 0; --fact) {
            const double clock = 48e6 / std::ldexp(1.0, 12 - 3 * ps - fact);
            const double div = std::floor(clock / speed);
            if (div > 255 || div < (fact == 1 ? 9 : 2)) continue;
            const double lower = clock / (div + 1), upper = clock / div;
            return upper - speed >= speed - lower ? lower : upper;
        }
    }
    return 0;
}

// CP2101/2/3: a rate is run at the table's entry whose range holds it
// (application note AN205, table 1), up to 1 Mbaud; from there on the
// chip takes the rate as it is.
double cp2102(long asked) {
    struct Entry {
        long rate, upTo;
    };
    static constexpr std::array kTable{
        Entry{300, 300},       Entry{600, 600},       Entry{1200, 1200},
        Entry{1800, 1800},     Entry{2400, 2400},     Entry{4000, 4000},
        Entry{4800, 4803},     Entry{7200, 7207},     Entry{9600, 9612},
        Entry{14400, 14428},   Entry{16000, 16062},   Entry{19200, 19250},
        Entry{28800, 28912},   Entry{38400, 38601},   Entry{51200, 51558},
        Entry{56000, 56280},   Entry{57600, 58053},   Entry{64000, 64111},
        Entry{76800, 77608},   Entry{115200, 117028}, Entry{128000, 129347},
        Entry{153600, 156868}, Entry{230400, 237832}, Entry{250000, 254234},
        Entry{256000, 273066}, Entry{460800, 491520}, Entry{500000, 567138},
        Entry{576000, 670254}, Entry{921600, 999999},
    };
    if (asked >= 1000000) return static_cast<double>(asked);
    for (const Entry& e : kTable)
        if (asked <= e.upTo) return static_cast<double>(e.rate);
    return 0;
}

// CP2104, CP2105's first interface, CP2102N: 48 MHz / (2 * prescale *
// div), prescale 4 up to 365 baud, else 1; the divisor rounded to the
// nearest.
double cp2104(long asked) {
    const double prescale = asked <= 365 ? 4 : 1;
    const double div =
        std::floor(48e6 / (2 * prescale * static_cast<double>(asked)) + 0.5);
    if (div < 1) return 0;
    return std::floor(48e6 / (2 * prescale * div));
}

// PL2303 (H, HX, HXD): the rates of its list are set as they are, any
// other through 384 MHz / (mantissa * 4^exponent), mantissa under 512,
// exponent up to 7; the driver reports the rate it set.
double pl2303(long asked) {
    static constexpr std::array<long, 25> kDirect{
        75,      150,     300,     600,    1200,   1800,   2400,
        3600,    4800,    7200,    9600,   14400,  19200,  28800,
        38400,   57600,   115200,  230400, 460800, 614400, 921600,
        1228800, 2457600, 3000000, 6000000};
    if (std::find(kDirect.begin(), kDirect.end(), asked) != kDirect.end())
        return static_cast<double>(asked);
    constexpr unsigned long kBaseline = 12000000UL * 32;
    unsigned long mantissa = kBaseline / static_cast<unsigned long>(asked);
    if (mantissa == 0) mantissa = 1;
    int exponent = 0;
    while (mantissa >= 512) {
        if (exponent == 7) {
            mantissa = 511;
            break;
        }
        mantissa >>= 2;
        ++exponent;
    }
    return static_cast<double>((kBaseline / mantissa) >> (2 * exponent));
}

double madeBy(ChipFamily f, long asked) {
    switch (f) {
        case ChipFamily::ftdiSio:
            for (long r : {300L, 600L, 1200L, 2400L, 4800L, 9600L, 19200L,
                           38400L, 57600L, 115200L})
                if (r == asked) return static_cast<double>(r);
            return 0;
        case ChipFamily::ftdiAm:
            return ftdiAm(asked);
        case ChipFamily::ftdiBm:
            return ftdiBm(asked);
        case ChipFamily::ftdiHigh:
            return ftdiHigh(asked);
        case ChipFamily::ch341:
            return ch341(asked);
        case ChipFamily::cp2102:
            return cp2102(asked);
        case ChipFamily::cp2104:
            return cp2104(asked);
        case ChipFamily::pl2303:
            return pl2303(asked);
    }
    return 0;
}

Chip ftdiChip(unsigned bcd) {
    // The FTDI driver tells the chips apart by the device's release number.
    switch (bcd) {
        case 0x200:
            return {ChipFamily::ftdiAm, "FTDI FT8U232AM", 184, 3000000};
        case 0x400:
            return {ChipFamily::ftdiBm, "FTDI FT232BM", 184, 3000000};
        case 0x500:
            return {ChipFamily::ftdiBm, "FTDI FT2232C", 184, 3000000};
        case 0x600:
            return {ChipFamily::ftdiBm, "FTDI FT232R", 184, 3000000};
        case 0x700:
            return {ChipFamily::ftdiHigh, "FTDI FT2232H", 184, 12000000};
        case 0x800:
            return {ChipFamily::ftdiHigh, "FTDI FT4232H", 184, 12000000};
        case 0x900:
            return {ChipFamily::ftdiHigh, "FTDI FT232H", 184, 12000000};
        case 0x1000:
            return {ChipFamily::ftdiBm, "FTDI FT-X", 184, 3000000};
        default:
            break;
    }
    if (bcd != 0 && bcd < 0x200)
        return {ChipFamily::ftdiSio, "FTDI SIO", 300, 115200};
    if (bcd >= 0x2800)  // the HP series: hi-speed chips
        return {ChipFamily::ftdiHigh, "FTDI", 184, 12000000};
    // Not known: the 3 MHz rule of most of them (FT232R, FT-X, ...).
    return {ChipFamily::ftdiBm, "FTDI", 184, 3000000};
}

Chip cp210xChip(std::string_view product) {
    auto has = [&](std::string_view part) {
        return product.find(part) != std::string_view::npos;
    };
    if (has("CP2102N")) return {ChipFamily::cp2104, "CP2102N", 300, 3000000};
    if (has("CP2104") || has("CP2105"))
        return {ChipFamily::cp2104, "CP2104", 300, 2000000};
    if (has("CP2101")) return {ChipFamily::cp2102, "CP2101", 300, 921600};
    return {ChipFamily::cp2102, "CP210x", 300, 1000000};
}

// "10398.61", as stderr tells a rate.
std::string twoDecimals(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

}  // namespace

std::optional<Chip> chipFor(std::string_view driver, unsigned bcdDevice,
                            std::string_view product) {
    if (driver == "ftdi_sio") return ftdiChip(bcdDevice);
    if (driver == "ch341")
        return Chip{ChipFamily::ch341, "CH340/CH341", 46, 3000000};
    if (driver == "cp210x") return cp210xChip(product);
    if (driver == "pl2303")
        return Chip{ChipFamily::pl2303, "PL2303", 46, 12000000};
    return std::nullopt;
}

ChipRate rateOn(const Chip& chip, long asked) {
    ChipRate r;
    if (asked < chip.lowest || asked > chip.highest) return r;
    r.made = madeBy(chip.family, asked);
    r.makes = r.made > 0;
    if (!r.makes) return r;
    const double a = static_cast<double>(asked);
    r.near = std::abs(r.made - a) <= 0.03 * a;
    return r;
}

std::optional<ChipRefusal> refusal(const Chip& chip, long asked) {
    const ChipRate r = rateOn(chip, asked);
    if (r.makes && r.near) return std::nullopt;
    using Why = ChipRefusal::Why;
    const Why why = asked < chip.lowest || asked > chip.highest
                        ? Why::outOfReach
                    : !r.makes ? Why::cannotMake
                               : Why::tooFarOff;
    return ChipRefusal{why,          chip.name,
                       asked,        chip.lowest,
                       chip.highest, why == Why::tooFarOff ? r.made : 0};
}

std::string refusalText(const ChipRefusal& no) {
    const std::string n = std::to_string(no.asked);
    switch (no.why) {
        case ChipRefusal::Why::outOfReach:
            return n + " baud (" + no.chip + ": " + std::to_string(no.lowest) +
                   " to " + std::to_string(no.highest) + " baud)";
        case ChipRefusal::Why::cannotMake:
            return n + " baud (" + no.chip + " cannot make it)";
        case ChipRefusal::Why::tooFarOff:
            break;
    }
    return n + " baud (" + no.chip + " makes " + twoDecimals(no.made) + ")";
}

}  // namespace rte::serial

// What the common serial chips make of a rate they are asked for, from
// their data sheets and from what their Linux drivers do with it.  Some
// drivers (ftdi_sio, ch341) hand the asked rate back in the settings
// whatever the chip runs at, so reading the settings back cannot tell a
// 5-baud line from a 46-baud one: the chip's own rule has to.
//
// Contract:
//  - chipFor() names the chip behind a driver: the kernel's driver name
//    for the device (ftdi_sio, ch341, cp210x or pl2303), with the USB
//    device's bcdDevice (which FTDI chip
//    family: 0 when unknown) and its product name (which CP210x part: ""
//    when unknown).  Another driver gives nothing: a pseudo-terminal has
//    none, and the 8250 driver of the PC's own UARTs refuses what their
//    divisor cannot make itself (it falls back to 9600 baud, which the
//    open's read-back sees), from a clock only it knows.
//  - rateOn() tells what the chip makes of `asked` (any long): whether it
//    can make it at all (inside its lowest..highest and, for a chip with a
//    fixed list, on it), the rate it really runs at (its divisor's
//    rounding, as its driver rounds), and whether that is within 3 % of
//    the asked one, the tolerance a UART link keeps (FTDI's own rule).
//    A rate it cannot make gives made 0.
//  - refusal() is why the chip cannot take a rate, as facts (the chip, its
//    reach, what it would make of it), or nothing when it takes it;
//    refusalText() words it for stderr: "5 baud (FTDI FT232R: 184 to
//    3000000 baud)".
//  - Pure: nothing here touches a device or the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/port_facts.h"

namespace rte::serial {

enum class ChipFamily {
    ftdiSio,   // the first FTDI chip: a fixed list of rates
    ftdiAm,    // FT8U232AM: 3 MHz / (n + 0, 1/8, 1/4, 1/2)
    ftdiBm,    // FT232B/R, FT2232C/D, FT-X: 3 MHz / (n + k/8)
    ftdiHigh,  // FT2232H, FT4232H, FT232H: 12 MHz / (n + k/8), 3 MHz below
               // 1200 baud
    ch341,     // CH340/CH341: 48 MHz / (prescaler * divisor)
    cp2102,    // CP2101/2/3 and parts like them: a fixed table (AN205)
    cp2104,    // CP2104, CP2105 (first interface), CP2102N: 48 MHz / div
    pl2303,    // PL2303 H/HX/HXD: its standard list, else a divisor
};

struct Chip {
    ChipFamily family;
    std::string name;  // as the user reads it: "FTDI FT232R", "CH340/CH341",
                       // "CP2102N", "PL2303"
    long lowest;       // the slowest rate it takes
    long highest;      // the fastest rate it takes
};

struct ChipRate {
    bool makes = false;  // inside its reach (and on its list, if it has one)
    double made = 0;     // what the line really runs at; 0 when !makes
    bool near = false;   // made is within 3 % of the asked rate
};

std::optional<Chip> chipFor(std::string_view driver, unsigned bcdDevice,
                            std::string_view product);

ChipRate rateOn(const Chip& chip, long asked);

std::optional<ChipRefusal> refusal(const Chip& chip, long asked);
std::string refusalText(const ChipRefusal& no);

}  // namespace rte::serial

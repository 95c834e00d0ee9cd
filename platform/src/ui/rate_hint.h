// What a standard UART makes of the rate the user asks for, in the words
// the configuration panel shows beside its rate field (Catalan).
//
// Contract:
//  - rateHint() takes the asked rate alone and gives one line: the asked
//    rate, the rate a UART clocked at 1.8432 MHz really runs at (115200 /
//    d for the nearest whole divisor d) and the error, with decimal
//    commas: "10400 → 10472,73 bauds, +0,70 %".  A rate no 16-bit divisor
//    latch can make says so instead of a number: below 115200 / 65535
//    ("1 bauds: cal un divisor de més de 16 bits"), above 230400 (divisor
//    0: "un UART estàndard no hi arriba"); a rate of 0 or below is not
//    valid.  It prints nothing.
//  - It is the one place the hint's text is made: what an adapter chip
//    makes of the rate joins it here.  With `ports` (one a port: the chip
//    of its USB adapter, as the serial layer tells it, or "" for none)
//    each chip adds, once, what it makes of the rate: after the UART's
//    figure while a port has no adapter ("10400 → 10472,73 bauds, +0,70 %;
//    FTDI FT232R: 10398,61 bauds"), in its place when every port has one
//    ("10400 → FTDI FT232R: 10398,61 bauds, -0,01 %"; two chips without
//    the unit: "10400 → FTDI FT232R: 10398,61; CH340/CH341: 10416,67").
//    A rate a chip cannot make reads "no": outside its reach "FTDI
//    FT232R: no (184 a 3000000)", made more than 3 % off "CP210x: no (en
//    fa 14400,00)"; the open refuses those.  All of it fits the one line
//    under the field.  The popup keeps the UART's figure.
#pragma once

#include <span>
#include <string>

namespace rte::ui {

std::string rateHint(long asked);

// What the chip of the adapter behind a port makes of a rate.
struct AdapterRate {
    int port = 0;      // 1, 2
    std::string chip;  // "FTDI FT232R"; "" : the port has no adapter
    long lowest = 0, highest = 0;
    bool makes = false;  // a divisor of its own for the rate
    double made = 0;     // the rate it runs at (makes)
    bool near = false;   // within 3 % of the asked one
};

std::string rateHint(long asked, std::span<const AdapterRate> ports);

}  // namespace rte::ui

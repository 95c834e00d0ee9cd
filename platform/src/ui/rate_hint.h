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
//    makes of the rate joins it here.
#pragma once

#include <string>

namespace rte::ui {

std::string rateHint(long asked);

}  // namespace rte::ui

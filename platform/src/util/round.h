// Rounding a real to an int.
//
// Contract: the nearest integer, halves away from zero (2.5 -> 3,
// -2.5 -> -3); NaN, infinities and values whose rounding falls outside
// the range of int give 0.  Never undefined behaviour.
#pragma once

namespace rte::util {

int roundToInt(double value);

}  // namespace rte::util

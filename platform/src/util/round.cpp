/*
 * Rounds as a double and converts only after the range test, since casting an out-of-range value
 * is undefined.
 */
#include "util/round.h"

#include <climits>
#include <cmath>

namespace rte::util {

int roundToInt(double value) {
    if (!std::isfinite(value)) return 0;
    const double r = std::round(value);  // halves away from zero
    // 2147483647.4 rounds to INT_MAX and is kept; 2147483647.5 gives 0.
    if (r < static_cast<double>(INT_MIN) || r > static_cast<double>(INT_MAX))
        return 0;
    return static_cast<int>(r);
}

}  // namespace rte::util

// Time passed, for the tests whose behaviour is a wait of their own (a
// time-out waited out, a wait not cut short): seconds on the monotonic
// clock since a point taken with Clock::now().
//
// Contract:
//  - secondsSince() never goes backwards and is not moved by changes of
//    the wall clock.
#pragma once

#include <chrono>

namespace rte::test {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace rte::test

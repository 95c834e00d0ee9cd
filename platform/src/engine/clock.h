// Monotonic seconds from the engine's start.
//
// Contract: the clock starts when it is made (with the engine); now()
// returns the seconds since then on CLOCK_MONOTONIC, so it never
// decreases and a change of the wall-clock time does not move it.  It
// never waits.  A plain value: the engine holds one, nothing replaces it.
#pragma once

#include <time.h>

namespace rte {

class Clock {
public:
    Clock() { ::clock_gettime(CLOCK_MONOTONIC, &start_); }
    // Seconds since the clock was made; never decreases.
    double now() const {
        timespec t;
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec - start_.tv_sec) +
               static_cast<double>(t.tv_nsec - start_.tv_nsec) * 1e-9;
    }

private:
    timespec start_{};
};

}  // namespace rte

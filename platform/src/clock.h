// Monotonic seconds from the engine's start.
#pragma once

#include <time.h>

namespace rte {

class Clock {
public:
    Clock() { ::clock_gettime(CLOCK_MONOTONIC, &start_); }
    virtual ~Clock() = default;
    // Seconds since the clock was made; never decreases.
    virtual double now() const {
        timespec t;
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec - start_.tv_sec) +
               static_cast<double>(t.tv_nsec - start_.tv_nsec) * 1e-9;
    }

private:
    timespec start_{};
};

}  // namespace rte

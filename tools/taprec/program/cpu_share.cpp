/*
 * Compares the thread's CPU time with the wall time of the same window, and turns an excess over
 * the share into a rest.
 */
#include "program/cpu_share.h"

#include <algorithm>

namespace taprec {

Nanos CpuShare::after(Nanos wall, Nanos cpu) {
    if (!started_) {
        started_ = true;
        wall0_ = wall;
        cpu0_ = cpu;
        return 0;
    }
    const Nanos elapsed = wall - wall0_;
    if (elapsed < window_) return 0;
    const Nanos used = cpu - cpu0_;
    Nanos rest = 0;
    // With share 0.5, 8 ms used in 10 ms gives 8 / 0.5 - 10 = 6 ms of rest.
    if (static_cast<double>(used) > share_ * static_cast<double>(elapsed)) {
        // Resting r makes the share used / (elapsed + r).
        rest = static_cast<Nanos>(static_cast<double>(used) / share_) - elapsed;
        rest = std::clamp<Nanos>(rest, 0, mostRest_);
    }
    wall0_ = wall + rest;
    cpu0_ = cpu;
    return rest;
}

}  // namespace taprec

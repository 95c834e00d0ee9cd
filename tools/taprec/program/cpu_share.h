// How much of a CPU the recorder may take at real-time priority.
//
// A SCHED_FIFO thread that always finds input (a flood, a pseudo-terminal
// written as fast as memory goes) never waits, and no ordinary process on
// its CPU runs until the kernel's throttle (95 % by default) gives it the
// rest.  CpuShare keeps the thread to a share of its CPU: told after each
// pass the monotonic time and the thread's own CPU time, it says how long
// to rest before the next pass.
//
// Contract:
//  - after() returns 0 until a window of `window` has passed since the
//    last look; then, if the thread used more than `share` of that time,
//    the rest that brings it down to `share` (at most `mostRest`), else 0,
//    and a new window begins (after the rest).
//  - A thread that waits in the kernel between reads (any real line's
//    traffic) uses a small share and never rests; the rest is for floods,
//    where the bytes wait in the kernel's buffers meanwhile (a few ms of
//    any line's rate) and none is lost.
//  - Pure arithmetic on the times given: no clock is read here.
#pragma once

#include "record/record.h"

namespace taprec {

class CpuShare {
public:
    CpuShare(double share, Nanos window, Nanos mostRest)
        : share_(share), window_(window), mostRest_(mostRest) {}

    Nanos after(Nanos wall, Nanos cpu);

private:
    double share_;
    Nanos window_;
    Nanos mostRest_;
    bool started_ = false;
    Nanos wall0_ = 0;
    Nanos cpu0_ = 0;
};

}  // namespace taprec

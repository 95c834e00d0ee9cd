// What a real serial adapter offers beyond termios: a low-latency mode, a
// USB adapter's latency timer, and the driver's counts of line errors.
// Pseudo-terminals have none of these, and nothing here changes them.
//
// Contract:
//  - lowerLatency() asks the driver for ASYNC_LOW_LATENCY where it has the
//    mode (TIOCGSERIAL/TIOCSSERIAL), and where the device is a USB
//    adapter whose latency timer (sysfs latency_timer, under `root` for
//    tests; "" is the real /sys) is above 1 ms, lowers it to 1 ms; when
//    that is refused, it returns the note that tells the user how to
//    lower it.  Nothing else is told: a driver without these modes is not
//    at fault.  What it changed is recorded in `changed`.
//  - giveBackLatency() undoes what `changed` records: the latency timer
//    written back to what it was, then the low-latency flag cleared again
//    (on FTDI chips the flag itself holds the timer at 1 ms while set).
//    A flag or a timer found as wanted is left as it was.  It makes only
//    async-signal-safe calls (a signal handler may give a port back).
//  - lineCounts() reads the driver's error counters (TIOCGICOUNT), or
//    nothing where the driver keeps none.
//  - countsGrown() is what the counts grew by between two readings, as
//    the notice of `port` (overruns and buffer overruns together as lost
//    bytes); all zero when they did not grow.
#pragma once

#include <optional>
#include <string>

#include "util/port_facts.h"

namespace rte::serial {

struct LineCounts {
    unsigned long frame = 0, parity = 0, overrun = 0, bufferOverrun = 0,
                  breaks = 0;
};

// What lowerLatency() changed, for the close to give back; plain data
// with the timer's path spelled out, so that a signal handler can use it.
struct LatencyChange {
    bool lowLatency = false;  // the flag was set by the open
    int timerWas = 0;         // the timer's ms before the open; 0: untouched
    char timerPath[512] = {};
};

std::optional<std::string> lowerLatency(int fd, const std::string& device,
                                        const std::string& root,
                                        LatencyChange& changed);
void giveBackLatency(int fd, const LatencyChange& changed);
std::optional<LineCounts> lineCounts(int fd);
notice::LineErrors countsGrown(int port, const LineCounts& before,
                               const LineCounts& after);

}  // namespace rte::serial

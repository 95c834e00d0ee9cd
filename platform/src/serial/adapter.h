// What a real serial adapter offers beyond termios: a low-latency mode, a
// USB adapter's latency timer, and the driver's counts of line errors.
// Pseudo-terminals have none of these, and nothing here changes them.
//
// Contract:
//  - lowerLatency() asks the driver for ASYNC_LOW_LATENCY where it has the
//    mode (TIOCGSERIAL/TIOCSSERIAL), and where the device is a USB
//    adapter whose latency timer (sysfs latency_timer) is above 1 ms,
//    lowers it to 1 ms; when that is refused, it returns the note that
//    tells the user how to lower it.  Nothing else is told: a driver
//    without these modes is not at fault.
//  - lineCounts() reads the driver's error counters (TIOCGICOUNT), or
//    nothing where the driver keeps none.
//  - countsText() tells what the counts grew by between two readings, in
//    Catalan, for the window: "COM1: 3 errors de trama, 12 octets
//    perduts"; "" when they did not grow.
#pragma once

#include <optional>
#include <string>

namespace rte::serial {

struct LineCounts {
    unsigned long frame = 0, parity = 0, overrun = 0, bufferOverrun = 0,
                  breaks = 0;
};

std::optional<std::string> lowerLatency(int fd, const std::string& device);
std::optional<LineCounts> lineCounts(int fd);
std::string countsText(int port, const LineCounts& before,
                       const LineCounts& after);

}  // namespace rte::serial

// Any line rate through the kernel's termios2 interface (BOTHER).
//
// Kept in a file of its own because the kernel header that declares
// termios2 cannot share a translation unit with <termios.h>.
//
// Contract:
//  - setRate() leaves every other setting of the line as it is and sets
//    both directions to `baud` bits per second, standard or not; on
//    failure it returns false with errno set and the line unchanged.
//  - readRate() gives the output rate the driver holds (c_ospeed), which
//    is the rate the driver really set, or nothing (errno set).
//  - Neither call waits for the line to drain.
#pragma once

#include <optional>

namespace rte::serial::termios2 {

bool setRate(int fd, unsigned baud);
std::optional<unsigned> readRate(int fd);

}  // namespace rte::serial::termios2

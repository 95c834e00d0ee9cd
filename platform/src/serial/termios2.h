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
//  - save() takes the whole of a line's settings, rate included, as the
//    driver holds them; restore() puts such a record back (false, errno
//    set, when refused); same() compares the flags, control characters
//    and rates of two records; withHandshake() is a record with CTS/RTS
//    handshake on or off.  A record is opaque outside this file.
//  - None of these calls waits for the line to drain.
#pragma once

#include <array>
#include <optional>

namespace rte::serial::termios2 {

bool setRate(int fd, unsigned baud);
std::optional<unsigned> readRate(int fd);

struct LineState {
    alignas(8) std::array<unsigned char, 64> raw{};
};
bool save(int fd, LineState& state);
bool restore(int fd, const LineState& state);
bool same(const LineState& a, const LineState& b);
LineState withHandshake(LineState state, bool on);

}  // namespace rte::serial::termios2

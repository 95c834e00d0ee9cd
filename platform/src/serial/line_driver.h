// What the ports ask a terminal driver to take: the seam where a test
// stands in for a driver that does not take everything (a USB adapter
// without mark parity, one that cannot go down to 5 baud).
//
// Contract: setAttr() is tcsetattr(TCSANOW), setRate() is termios2's
// setRate() (see termios2.h), with their results and errno.  Drivers take
// what they can and may say nothing of the rest: the ports read back what
// the driver holds afterwards and never trust these results alone.
#pragma once

#include <termios.h>

namespace rte::serial {

class LineDriver {
public:
    virtual ~LineDriver() = default;
    virtual int setAttr(int fd, const termios& t);
    virtual bool setRate(int fd, unsigned baud);
};

}  // namespace rte::serial

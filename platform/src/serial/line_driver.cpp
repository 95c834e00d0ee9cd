/*
 * Both methods forward a single call and hand its result back, without retry or check.
 */
#include "serial/line_driver.h"

#include "serial/termios2.h"

namespace rte::serial {

int LineDriver::setAttr(int fd, const termios& t) {
    return ::tcsetattr(fd, TCSANOW, &t);
}

bool LineDriver::setRate(int fd, unsigned baud) {
    return termios2::setRate(fd, baud);
}

}  // namespace rte::serial

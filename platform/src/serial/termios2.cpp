#include "serial/termios2.h"

// The kernel's own termios record (struct termios2, BOTHER) and ioctl
// numbers (TCGETS2); the C library's <termios.h> must stay out of here.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace rte::serial::termios2 {

bool setRate(int fd, unsigned baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) < 0) return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

std::optional<unsigned> readRate(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) < 0) return std::nullopt;
    return t.c_ospeed;
}

}  // namespace rte::serial::termios2

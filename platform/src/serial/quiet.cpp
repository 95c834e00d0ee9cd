/*
 * Makes a termios record quiet in memory, leaving the caller to apply it, and puts a descriptor's
 * found settings back with direct system calls.
 */
#include "serial/quiet.h"

#include <sys/ioctl.h>

#include <cstring>

namespace rte::serial {

bool quiet(termios& t) {
    const termios before = t;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL |
                                        ECHOCTL | ECHOKE | ECHOPRT | ICANON |
                                        ISIG | IEXTEN | TOSTOP | PENDIN);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IMAXBEL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // VMIN and VTIME count too: a record with all these flags already clear but VMIN 0 still gives
    // true.
    return std::memcmp(&before, &t, sizeof t) != 0;
}

void giveBack(int fd, const termios& found, bool ours, bool exclusive) {
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    termios left = found;
    if (ours) {
        ::tcflush(fd, TCIOFLUSH);
        // Narrower than quiet(): ICANON, ISIG and OPOST, if found set, go back set.
        left.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL |
                                               ECHOCTL | ECHOKE | ECHOPRT);
        left.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXON);
    }
    ::tcsetattr(fd, TCSANOW, &left);
}

}  // namespace rte::serial

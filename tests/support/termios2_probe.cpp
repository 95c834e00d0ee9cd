// Kept apart from pty.cpp: the kernel's termios2 header and <termios.h>
// cannot share a translation unit.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <optional>

namespace rte::test {

std::optional<unsigned> readLineRate(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) < 0) return std::nullopt;
    return t.c_ospeed;
}

}  // namespace rte::test

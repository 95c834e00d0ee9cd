/*
 * Reads and writes a line's whole settings through the kernel's termios2 record, so that a rate
 * can be given as a plain number. Changes are made by read, edit and write back. Records handed to
 * callers are raw bytes, which get() turns back into the kernel's struct for restoring, comparing
 * or editing.
 */
#include "serial/termios2.h"

// The kernel's own termios record (struct termios2, BOTHER) and ioctl
// numbers (TCGETS2); the C library's <termios.h> must stay out of here.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace rte::serial::termios2 {

bool setRate(int fd, unsigned baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) < 0) return false;
    // Both rate fields are cleared first: the output one, and the input one IBSHIFT bits higher.
    // BOTHER in each then makes the kernel take the numbers in c_ospeed and c_ispeed.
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

namespace {

// get() and save() copy sizeof(struct termios2) bytes, so a larger struct would run past raw.
static_assert(sizeof(struct termios2) <= sizeof(LineState::raw));

struct termios2 get(const LineState& s) {
    struct termios2 t;
    std::memcpy(&t, s.raw.data(), sizeof t);
    return t;
}

}  // namespace

bool save(int fd, LineState& state) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) < 0) return false;
    state = LineState{};
    std::memcpy(state.raw.data(), &t, sizeof t);
    return true;
}

bool restore(int fd, const LineState& state) {
    struct termios2 t = get(state);
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool same(const LineState& a, const LineState& b) {
    const struct termios2 x = get(a), y = get(b);
    return x.c_iflag == y.c_iflag && x.c_oflag == y.c_oflag &&
           x.c_cflag == y.c_cflag && x.c_lflag == y.c_lflag &&
           std::memcmp(x.c_cc, y.c_cc, sizeof x.c_cc) == 0 &&
           x.c_ispeed == y.c_ispeed && x.c_ospeed == y.c_ospeed;
}

// Works on its own copy and touches no line; restore() must apply the result.
LineState withHandshake(LineState state, bool on) {
    struct termios2 t = get(state);
    if (on)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    std::memcpy(state.raw.data(), &t, sizeof t);
    return state;
}

}  // namespace rte::serial::termios2

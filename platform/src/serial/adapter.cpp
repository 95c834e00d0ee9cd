/*
 * Lowers the receive delay of an open serial device and puts it back later, and reads the driver's
 * line error counters. lowerLatency() tries the driver flag and then the sysfs timer, noting what
 * it altered in a LatencyChange; giveBackLatency() works from that record alone, so the record
 * must be kept until the port is given back. Two lineCounts() readings go to countsGrown(), the
 * earlier one first, for the errors in between.
 */
#include "serial/adapter.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/adapter_info.h"

namespace rte::serial {

std::optional<std::string> lowerLatency(int fd, const std::string& device,
                                        const std::string& root,
                                        LatencyChange& changed) {
    changed = {};
    serial_struct ss{};
    // A flag found already set is skipped and not recorded, so that giving back does not clear
    // what was there before.
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 &&
        (ss.flags & ASYNC_LOW_LATENCY) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        // A hint the driver may ignore; given back only where it took it.
        if (::ioctl(fd, TIOCSSERIAL, &ss) == 0 &&
            ::ioctl(fd, TIOCGSERIAL, &ss) == 0 &&
            (ss.flags & ASYNC_LOW_LATENCY) != 0)
            changed.lowLatency = true;
    }
    // A USB adapter holds received bytes until its latency timer runs out
    // (16 ms by default on FTDI chips): one byte's delay for the capture.
    const std::string name = adapterOf(device, root).name;
    if (name.empty()) return std::nullopt;
    const std::string timer = (root.empty() ? std::string() : root) +
                              "/sys/bus/usb-serial/devices/" + name +
                              "/latency_timer";
    std::ifstream in(timer);
    int ms = 0;
    // Covers a timer file that is missing or unreadable as well as one already at 1 ms or less.
    if (!(in >> ms) || ms <= 1) return std::nullopt;
    {
        std::ofstream out(timer);
        out << "1\n";
        // The stream buffers the text, so a write the kernel refuses shows in `out` only after the
        // flush.
        out.flush();
        if (out) {
            if (timer.size() < sizeof changed.timerPath) {
                timer.copy(changed.timerPath, timer.size());
                changed.timerPath[timer.size()] = '\0';
                changed.timerWas = ms;
            }
            return std::nullopt;
        }
    }
    return "the adapter holds bytes up to " + std::to_string(ms) +
           " ms (its latency timer); lower it with: echo 1 | sudo tee " + timer;
}

void giveBackLatency(int fd, const LatencyChange& changed) {
    if (changed.timerWas > 0) {
        // The number by hand: snprintf is not async-signal-safe.
        char text[16];
        int n = 0;
        char digits[12];
        // Digits come out last first and are reversed below: 16 is stored as '6', '1' and written
        // as "16" and a newline.
        for (int v = changed.timerWas; v > 0 && n < 11; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        int len = 0;
        while (n > 0) text[len++] = digits[--n];
        text[len++] = '\n';
        const int t = ::open(changed.timerPath, O_WRONLY | O_CLOEXEC);
        if (t >= 0) {
            (void)!::write(t, text, static_cast<std::size_t>(len));
            ::close(t);
        }
    }
    if (changed.lowLatency) {
        serial_struct ss{};
        // Read afresh, so that other settings changed since the open are kept and just this flag
        // is cleared.
        if (::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
            ss.flags &= ~ASYNC_LOW_LATENCY;
            (void)::ioctl(fd, TIOCSSERIAL, &ss);
        }
    }
}

std::optional<LineCounts> lineCounts(int fd) {
    serial_icounter_struct ic{};
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) return std::nullopt;
    LineCounts c;
    c.frame = static_cast<unsigned long>(ic.frame);
    c.parity = static_cast<unsigned long>(ic.parity);
    c.overrun = static_cast<unsigned long>(ic.overrun);
    c.bufferOverrun = static_cast<unsigned long>(ic.buf_overrun);
    c.breaks = static_cast<unsigned long>(ic.brk);
    return c;
}

notice::LineErrors countsGrown(int port, const LineCounts& a,
                               const LineCounts& b) {
    // The driver's counters only grow (unsigned wrap aside).
    return {port, b.frame - a.frame, b.parity - a.parity,
            (b.overrun - a.overrun) + (b.bufferOverrun - a.bufferOverrun),
            b.breaks - a.breaks};
}

}  // namespace rte::serial

// The virtual Y-cable: frames taken whole from one end, paced onto the
// other end and the watched line.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "linesim_tap.h"

namespace linesim {

namespace {

// Whatever waits at a line end (non-blocking), appended; false on error.
bool drain(int fd, std::vector<std::uint8_t>& into, bool& hungUp) {
    std::uint8_t buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.insert(into.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0 && errno == EIO) {
            hungUp = true;
            return true;
        }
        return n == 0;
    }
}

}  // namespace

bool Tap::run(const Stop& stop, std::string& why) {
    Clock::time_point free = Clock::now();  // the end of the last byte relayed
    std::vector<std::uint8_t> frame;
    while (!stop.fired()) {
        pollfd p[3] = {{ends_.lineFd(1), POLLIN, 0},
                       {ends_.lineFd(2), POLLIN, 0},
                       {stop.fd(), POLLIN, 0}};
        // The line keeps each port end open itself, so an end never
        // polls as hung up while no program holds it.
        int r = ::poll(p, 3, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            why = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        if (p[2].revents) break;
        for (int from = 1; from <= 2; ++from) {
            if (!(p[from - 1].revents & POLLIN)) continue;
            frame.clear();
            bool hungUp = false;
            // The frame is whole once its end goes quiet.
            for (;;) {
                if (!drain(ends_.lineFd(from), frame, hungUp)) {
                    why = (from == 1 ? "master end (" : "slave end (") +
                          ends_.device(from) + "): " + std::strerror(errno);
                    return false;
                }
                pollfd q{ends_.lineFd(from), POLLIN, 0};
                const int ms = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        s_.quiet)
                        .count());
                if (hungUp || ::poll(&q, 1, ms) <= 0 || !(q.revents & POLLIN))
                    break;
            }
            if (frame.empty()) continue;
            const std::uint64_t number = ++frames_;
            if (number == s_.corrupt) frame.back() ^= 0xFF;
            const int to = 3 - from;
            const int mirror = s_.bus ? 1 : from;
            // The whole frame at the moment its last byte would be in:
            // a relay thread late by a millisecond between two bytes would
            // put a silence on the watched line that a real line never had
            // (at 115200 baud a frame ends after 1.75 ms), while a reader's
            // stamps put the bytes of one read back at the line rate.
            const Clock::time_point at =
                std::max(free, Clock::now()) +
                s_.byteTime * static_cast<long>(frame.size());
            if (!stop.sleepUntil(at)) return true;
            if (!ends_.write(to, frame, &stop, why) ||
                !watched_.write(mirror, frame, &stop, why))
                return stop.fired();
            free = at;
        }
    }
    return true;
}

}  // namespace linesim

/*
 * Back-dates the bytes of a read from the moment it returned; each port's floor is the lower bound
 * that one read leaves for the next.
 */
#include "record/stamps.h"

#include <algorithm>

namespace taprec {

void stampRead(std::span<const std::uint8_t> data, int port, Nanos readTime,
               Nanos byteTime, Nanos& last, std::vector<Byte>& out) {
    const std::size_t n = data.size();
    if (n == 0) return;
    const std::size_t base = out.size();
    out.resize(base + n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto after = static_cast<Nanos>(n - 1 - k);
        // With readTime 1000, byteTime 100, last 850 and three bytes, the estimates 800, 900, 1000
        // become 850, 900, 1000.
        out[base + k] = {std::max(readTime - after * byteTime, last),
                         static_cast<std::uint8_t>(port), data[k]};
        last = out[base + k].time;
    }
}

void PassClock::foundEmpty(int port, Nanos at) {
    // Ports count from 1, the array from 0.
    Nanos& f = floor_[port - 1];
    f = std::max(f, at);
}

void PassClock::read(std::span<const std::uint8_t> data, int port, Nanos at,
                     std::vector<Byte>& out) {
    stampRead(data, port, at, byteTime_, floor_[port - 1], out);
}

void PassClock::handedOn() {
    const Nanos latest = std::max(floor_[0], floor_[1]);
    floor_[0] = floor_[1] = latest;
}

}  // namespace taprec

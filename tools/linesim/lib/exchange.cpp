// Paced exchanges: bursts put on the line byte by byte at their slots, each
// byte's moment of arrival kept, so a capture can be held against the order
// in which the line really carried the bytes.
#include <sys/prctl.h>

#include <algorithm>

#include "linesim.h"

namespace linesim {

std::vector<Burst> exchange(unsigned baud, std::size_t requestBytes, Nanos gap,
                            std::size_t replyBytes) {
    std::vector<Burst> out;
    const Nanos perByte = byteTime(baud);
    Burst request{1, {}, Nanos(0), perByte};
    for (std::size_t k = 0; k < requestBytes; ++k)
        request.bytes.push_back(static_cast<std::uint8_t>(k));
    Burst reply{2, {}, gap, perByte};
    for (std::size_t k = 0; k < replyBytes; ++k)
        reply.bytes.push_back(static_cast<std::uint8_t>(0x80 + k));
    if (!request.bytes.empty()) out.push_back(std::move(request));
    if (!reply.bytes.empty()) out.push_back(std::move(reply));
    return out;
}

bool playPaced(Line& line, std::span<const Burst> bursts,
               Clock::time_point start, const Stop& stop,
               std::vector<Arrival>& arrivals, std::string& why) {
    // Byte slots are tens of microseconds at the fastest rates.
    prctl(PR_SET_TIMERSLACK, 1'000UL, 0, 0, 0);
    Clock::time_point next = start;
    for (const Burst& b : bursts) {
        next += b.gap;
        for (std::uint8_t byte : b.bytes) {
            if (!stop.sleepUntil(next)) {
                why = "stopped";
                return false;
            }
            // One byte per write, each with its own moment.
            if (!line.write(b.com, {&byte, 1}, &stop, why)) return false;
            const auto now = Clock::now();
            arrivals.push_back({b.com, byte, now});
            // A writer held up starts its schedule afresh rather than
            // catch up: a line never carries bytes faster than its rate.
            next += b.perByte;
            if (now - next > b.perByte) next = now;
        }
    }
    return true;
}

std::vector<Arrival> inArrivalOrder(std::vector<Arrival> a,
                                    std::vector<Arrival> b) {
    a.insert(a.end(), b.begin(), b.end());
    std::stable_sort(
        a.begin(), a.end(),
        [](const Arrival& x, const Arrival& y) { return x.at < y.at; });
    return a;
}

}  // namespace linesim

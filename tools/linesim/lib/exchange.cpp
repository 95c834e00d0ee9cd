// Paced exchanges: bursts put on the line byte by byte at their slots, each
// byte's moment of arrival kept, so a capture can be held against the order
// in which the line really carried the bytes.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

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

namespace {

// Tells each time the kernel hands new input to a port end, or the stop.
// Edge-triggered, so input nobody has read yet does not tell again.
class PortWatch {
public:
    PortWatch(int portFd, int stopFd) : ep_(epoll_create1(EPOLL_CLOEXEC)) {
        ok_ = ep_ >= 0 && add(portFd, EPOLLIN | EPOLLET, kGot) &&
              add(stopFd, EPOLLIN, kStopped);
        // What already waited at the port is no byte of ours.
        if (ok_) wait(Nanos(0));
    }
    ~PortWatch() {
        if (ep_ >= 0) close(ep_);
    }
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    bool ok() const { return ok_; }
    // 1 when input came, 0 when `left` passed, -1 when stopped or broken.
    int wait(Nanos left) {
        const auto ns = std::max<long long>(left.count(), 0);
        const timespec t{static_cast<time_t>(ns / 1'000'000'000),
                         static_cast<long>(ns % 1'000'000'000)};
        epoll_event ev[3];
        int n;
        while ((n = epoll_pwait2(ep_, ev, 3, &t, nullptr)) < 0 &&
               errno == EINTR) {
        }
        if (n < 0) return -1;
        int signs = 0;
        for (int k = 0; k < n; ++k) {
            if (ev[k].data.u32 == kStopped) return -1;
            signs = 1;
        }
        return signs;
    }

private:
    static constexpr unsigned kGot = 1;
    static constexpr unsigned kStopped = 2;
    bool add(int fd, unsigned events, unsigned tag) {
        epoll_event e{};
        e.events = events;
        e.data.u32 = tag;
        return epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &e) == 0;
    }
    int ep_;
    bool ok_ = false;
};

// How long a player watches for its byte before its moment is taken as not
// known: far past any hand-over of a machine that runs the worker at all.
constexpr Nanos kSignWithin = std::chrono::milliseconds(20);
// How often a player whose reader counts for it looks at the count while
// it has no sign.
constexpr Nanos kCountEvery = std::chrono::microseconds(20);

}  // namespace

RunDelay::RunDelay()
    : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

RunDelay::~RunDelay() {
    if (fd_ >= 0) close(fd_);
}

Nanos RunDelay::total() const {
    // "time on the CPU" "time waiting to run" "slices", in nanoseconds.
    char text[96];
    const ssize_t n = fd_ < 0 ? -1 : pread(fd_, text, sizeof text - 1, 0);
    if (n <= 0) return Nanos(0);
    text[n] = '\0';
    char* rest = nullptr;
    std::strtoll(text, &rest, 10);
    return Nanos(std::strtoll(rest, nullptr, 10));
}

bool playPaced(Line& line, std::span<const Burst> bursts,
               Clock::time_point start, const Stop& stop,
               std::vector<Arrival>& arrivals, std::string& why, Stamp stamp,
               const std::atomic<std::size_t>* taken) {
    // Byte slots are tens of microseconds at the fastest rates.
    prctl(PR_SET_TIMERSLACK, 1'000UL, 0, 0, 0);
    const bool watching = stamp == Stamp::seen;
    std::unique_ptr<PortWatch> watch[2];
    RunDelay delay;
    if (watching)
        for (int com = 1; com <= 2; ++com) {
            watch[com - 1] =
                std::make_unique<PortWatch>(line.portFd(com), stop.fd());
            if (!watch[com - 1]->ok()) {
                why = "COM" + std::to_string(com) + " port end (" +
                      line.device(com) + "): " + std::strerror(errno);
                return false;
            }
        }
    std::size_t written[2] = {0, 0};
    Clock::time_point next = start;
    for (const Burst& b : bursts) {
        next += b.gap;
        for (std::size_t k = 0; k < b.bytes.size(); ++k) {
            const std::uint8_t byte = b.bytes[k];
            if (k > 0) next += b.pause;
            if (!stop.sleepUntil(next)) {
                why = "stopped";
                return false;
            }
            // A sign of an earlier byte that came late is not this one's.
            if (watching && watch[b.com - 1]->wait(Nanos(0)) < 0) {
                why = "stopped";
                return false;
            }
            const Nanos delayBefore = watching ? delay.total() : Nanos(0);
            const auto before = Clock::now();
            // One byte per write, each with its own moment.
            if (!line.write(b.com, {&byte, 1}, &stop, why)) return false;
            Nanos unsure{0};
            if (watching) {
                // The kernel wakes a watcher of the port end when it hands
                // input over, but not when the port's reader took it in the
                // same moment (nothing is left to tell of): the reader's
                // count, where it keeps one, tells then that the byte came,
                // not when.  A byte with neither within kSignWithin is not
                // known.
                PortWatch& w = *watch[b.com - 1];
                std::size_t& mine = written[b.com - 1];
                ++mine;
                const std::atomic<std::size_t>* count =
                    taken ? &taken[b.com - 1] : nullptr;
                const auto gone = [&] {
                    return count && count->load() >= mine;
                };
                int seen = w.wait(Nanos(0));
                const bool already = seen == 1;
                const auto giveUp = Clock::now() + kSignWithin;
                while (seen == 0 && !gone() && Clock::now() < giveUp)
                    seen = w.wait(count ? kCountEvery : kSignWithin);
                if (seen < 0) {
                    // The byte is on the line all the same.
                    arrivals.push_back(
                        {b.com, byte, before, Nanos::max(), before});
                    why = "stopped";
                    return false;
                }
                if (seen == 0)
                    unsure = Nanos::max();
                else
                    // Woken by it: late by no more than the wait for a CPU.
                    unsure = already ? Clock::now() - before
                                     : delay.total() - delayBefore;
            }
            const auto now = unsure == Nanos::max() ? before : Clock::now();
            arrivals.push_back(
                {b.com, byte, now, unsure, watching ? before : now});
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

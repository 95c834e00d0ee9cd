// Ports::read and its waiting: one deadline per call on CLOCK_MONOTONIC.
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "serial/serial_ports.h"
#include "util/diagnostics.h"

namespace rte::serial {

namespace {

// Short enough that a 1 ms time-out ends within a few microseconds of its
// deadline; the default (50 us) would add 5 % to every such wait.
constexpr unsigned long kTimerSlackNs = 1000;

void lowerTimerSlackOnce() {
    thread_local bool lowered = false;
    if (!lowered) {
        ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
        lowered = true;  // a refusal is not retried: it would be refused again
    }
}

timespec nowMonotonic() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec addSeconds(timespec t, double seconds) {
    const auto whole = static_cast<time_t>(seconds);
    long nanos =
        static_cast<long>((seconds - static_cast<double>(whole)) * 1e9);
    t.tv_sec += whole;
    t.tv_nsec += nanos;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

// Time left until `deadline`; false when it has passed.
bool timeLeft(const timespec& deadline, timespec& left) {
    const timespec now = nowMonotonic();
    left.tv_sec = deadline.tv_sec - now.tv_sec;
    left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
    if (left.tv_nsec < 0) {
        left.tv_nsec += 1000000000L;
        --left.tv_sec;
    }
    return left.tv_sec > 0 || (left.tv_sec == 0 && left.tv_nsec > 0);
}

// How long ago `deadline` passed, in ns (negative: still to come).
long long pastBy(const timespec& deadline) {
    const timespec now = nowMonotonic();
    return (static_cast<long long>(now.tv_sec) - deadline.tv_sec) *
               1000000000LL +
           (now.tv_nsec - deadline.tv_nsec);
}

// Later than any wake-up of a thread that got its CPU in time.
constexpr long long kLateNs = 200000;

void sleepFor(double seconds) {
    if (seconds <= 0) return;
    lowerTimerSlackOnce();
    const timespec deadline = addSeconds(nowMonotonic(), seconds);
    // An absolute deadline: a signal that wakes us early changes nothing.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline,
                             nullptr) == EINTR) {
    }
}

}  // namespace

OpenPort* Ports::partner(const OpenPort& p, std::uint64_t previousRead) {
    OpenPort& q = other(p);
    return q.isOpen() && turns_.turnSince(q.slot(), previousRead) ? &q
                                                                  : nullptr;
}

int Ports::readPort(int port, std::span<unsigned char> buffer) {
    OpenPort* p = find(port);
    if (!p) return kBadPort;
    const double timeout = timeouts_[static_cast<std::size_t>(p->slot())];
    if (!p->isOpen()) {
        sleepFor(timeout);
        return kNotOpen;
    }
    if (buffer.empty()) return 0;
    const std::uint64_t previousRead = turns_.read(p->slot());
    ReadAhead& ahead = p->ahead();

    // What already waits is taken before any clock or poll call.  A port
    // found empty last time goes straight to the wait instead: the poll
    // answers at once when bytes have come since.
    std::size_t got = ahead.take(buffer);
    if (got < buffer.size() && (!p->foundEmpty() || timeout <= 0)) {
        if (p->fill() < 0) return got > 0 ? static_cast<int>(got) : kIoError;
        got += ahead.take(buffer.subspan(got));
    }
    if (got == buffer.size() || timeout <= 0) return static_cast<int>(got);

    // A read that found nothing gives way to the other port when that one
    // is read in turn with this one and has input: the caller's next read
    // takes it without waiting out this port's time-out first.
    OpenPort* other = got == 0 ? partner(*p, previousRead) : nullptr;
    if (other && other->ahead().size() > 0) {
        // A look at this port's driver costs a read(), not a wait.
        if (p->foundEmpty() && p->fill() < 0) return kIoError;
        return static_cast<int>(ahead.take(buffer));
    }

    lowerTimerSlackOnce();
    const timespec deadline = addSeconds(nowMonotonic(), timeout);
    const int slot = p->slot();
    timespec left;
    bool more = timeLeft(deadline, left);
    bool lateLook = false;
    while (got < buffer.size() && more) {
        short ready[PortWait::kWatched];
        const int r = shared_.waits.wait(slot, other != nullptr, left, ready);
        if (r < 0) {
            if (errno == EINTR) {
                // Resume with the time left; a wait cut short by a stop
                // that outlasted the deadline still looks once more, so
                // what came meanwhile is taken, as a ppoll() restarted by
                // the kernel would.
                if (!timeLeft(deadline, left)) left = {0, 0};
                continue;
            }
            const int err = errno;
            p->fail(false, err);
            break;
        }
        if (r == 0) {
            // The deadline passed.  A wait that ended well past it (its
            // thread held off the CPU, or stopped and continued) looks once
            // more: what came meanwhile is taken now rather than after the
            // other port's, which the caller reads next.
            if (!lateLook && pastBy(deadline) > kLateNs) {
                lateLook = true;
                left = {0, 0};
                continue;
            }
            break;
        }
        if (ready[slot] != 0) {
            const int n = p->fill();
            if (n < 0) break;
            got += ahead.take(buffer.subspan(got));
            // An error or hang-up with nothing to read would wake every
            // wait at once: the line is unusable, do not spin on it.
            if (n == 0 && (ready[slot] & (POLLERR | POLLHUP | POLLNVAL))) {
                p->fail(true);
                break;
            }
        }
        // Whatever woke the other port (input, or a hang-up its own next
        // read will tell) is its reader's to see, not ours to wait out.
        if (got == 0 && other && ready[1 - slot] != 0) break;
        if (got > 0) other = nullptr;  // now only this port's count counts
        more = timeLeft(deadline, left);
    }
    if (got == 0 && !p->isOpen()) return kIoError;
    return static_cast<int>(got);
}

int Ports::waitForInput(double seconds, int wake) {
    int mask = 0;
    bool any = false;
    for (OpenPort& p : ports_) {
        if (!p.isOpen()) continue;
        any = true;
        if (p.ahead().size() > 0) mask |= 1 << p.slot();
    }
    if (mask) return mask;
    if (!any && wake < 0) {
        sleepFor(seconds);
        return kNotOpen;
    }
    // The wake stays registered from one wait to the next, as the ports
    // do from their open.
    if (!shared_.waits.watches(PortWait::kWake, wake))
        shared_.waits.watch(PortWait::kWake, wake);
    lowerTimerSlackOnce();
    const timespec deadline = addSeconds(nowMonotonic(), seconds);
    // One look even when no time is left: a zero wait asks what waits,
    // and so does a wait a signal (a stop) held past its deadline.
    timespec left{};
    bool look = true;
    for (;;) {
        if (!timeLeft(deadline, left)) {
            if (!look) break;
            left = {};
        }
        short ready[PortWait::kWatched];
        const int r = shared_.waits.waitAny(left, ready);
        // After a signal: resume with the time left, or look once more.
        look = r < 0 && errno == EINTR;
        if (look) continue;
        if (r < 0) {
            // Out of kernel memory: the time is slept, so that a caller
            // that waits again does not spin.
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline,
                                     nullptr) == EINTR) {
            }
            break;
        }
        if (r == 0) break;  // the deadline passed
        for (int slot = 0; slot < PortWait::kSlots; ++slot)
            if (ready[slot] != 0) mask |= 1 << slot;
        break;
    }
    return mask;
}

}  // namespace rte::serial

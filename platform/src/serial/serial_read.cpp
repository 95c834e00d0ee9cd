// Ports::read and its waiting: one deadline per call on CLOCK_MONOTONIC.
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "serial/serial_ports.h"
#include "util/report.h"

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

int Ports::readWaiting(int port, Port& p, std::span<unsigned char> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        ssize_t n =
            ::read(p.fd.get(), buffer.data() + got, buffer.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A raw, non-blocking line only reads 0 bytes when it has hung up.
        fail(port, p,
             n == 0 ? std::string_view("line hung up") : errnoText(errno));
        return got > 0 ? static_cast<int>(got) : -1;
    }
    return static_cast<int>(got);
}

int Ports::read(int port, std::span<unsigned char> buffer) {
    Port* p = find(port);
    if (!p) return kBadPort;
    if (p->state != PortState::open) {
        sleepFor(p->timeout);
        return kNotOpen;
    }
    if (buffer.empty()) return 0;

    // What already waits is taken before any clock or poll call.
    int n = readWaiting(port, *p, buffer);
    if (n < 0) return kIoError;
    std::size_t got = static_cast<std::size_t>(n);
    if (got == buffer.size() || p->state != PortState::open || p->timeout <= 0)
        return static_cast<int>(got);

    lowerTimerSlackOnce();
    const timespec deadline = addSeconds(nowMonotonic(), p->timeout);
    timespec left;
    while (got < buffer.size() && timeLeft(deadline, left)) {
        pollfd pfd{p->fd.get(), POLLIN, 0};
        int r = ::ppoll(&pfd, 1, &left, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;  // resume with the time left
            fail(port, *p, errnoText(errno));
            break;
        }
        if (r == 0) break;  // the deadline passed
        n = readWaiting(port, *p, buffer.subspan(got));
        if (n < 0) break;
        got += static_cast<std::size_t>(n);
        if (p->state != PortState::open) break;
        // An error or hang-up with nothing to read would wake every ppoll
        // at once: the line is unusable, do not spin on it.
        if (n == 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            fail(port, *p, "line hung up");
            break;
        }
    }
    if (got == 0 && p->state != PortState::open) return kIoError;
    return static_cast<int>(got);
}

}  // namespace rte::serial

// The naive two-port recorder the peer benchmark sets beside the others:
// poll() on both ports, read() what each has, stamp the read as it
// returns, one csv row a byte, written after every read.  No read-ahead
// of its own, no line-time estimate, stdio-free.
//
//   naive_recorder COM1 COM2      (until SIGINT or SIGTERM; csv on stdout)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Records two serial ports as csv on one thread: it opens both raw, prints a header with the
// wall-clock start, then repeats poll, read and write until a signal sets the stop flag. Rows
// follow the order of the reads, COM1 first when both ports have data, which need not be the order
// of arrival. Each read is written out before the next, so a slow consumer of stdout delays the
// capture.
volatile sig_atomic_t stopped = 0;
void onSignal(int) { stopped = 1; }

// Carries on after a short write or an interrupting signal, so a stop request does not cut a row
// in half; on false, main exits with 1.
bool writeAll(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(1, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

long long ns(const timespec& t) {
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: naive_recorder COM1 COM2\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    pollfd p[2];
    for (int c = 0; c < 2; ++c) {
        const int fd = ::open(argv[c + 1], O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (fd < 0 || tcgetattr(fd, &t) != 0) {
            std::fprintf(stderr, "naive_recorder: %s: %s\n", argv[c + 1],
                         std::strerror(errno));
            return 1;
        }
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        p[c] = {fd, POLLIN, 0};
    }
    // Rows count from the monotonic start, so setting the system clock does not shift them; the
    // header's wall time plus a row's time gives its absolute time.
    timespec start{}, wall{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    clock_gettime(CLOCK_REALTIME, &wall);
    tm utc{};
    gmtime_r(&wall.tv_sec, &utc);
    char head[96];
    std::snprintf(head, sizeof head,
                  "# start %04d-%02d-%02dT%02d:%02d:%02d.%09ldZ\n"
                  "time,port,dir,byte\n",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                  utc.tm_min, utc.tm_sec, wall.tv_nsec);
    if (!writeAll(head)) return 1;
    std::string out;
    unsigned char buf[4096];
    while (!stopped) {
        // There is no time-out: on an idle line it is the signal's EINTR that leads back to the
        // test of stopped.
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("naive_recorder: poll");
            return 1;
        }
        for (int c = 0; c < 2; ++c) {
            if (!(p[c].revents & POLLIN)) continue;
            const ssize_t n = ::read(p[c].fd, buf, sizeof buf);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (n <= 0) continue;
            const long long t = ns(now) - ns(start);
            char row[48];
            out.clear();
            for (ssize_t k = 0; k < n; ++k) {
                // All bytes of one read share t, cut to microseconds: 1234567890 ns and byte 0x0A
                // on the first port give 1.234567,COM1,R,0A.
                const int len = std::snprintf(
                    row, sizeof row, "%lld.%06lld,COM%d,%c,%02X\n",
                    t / 1'000'000'000LL, t % 1'000'000'000LL / 1000, c + 1,
                    c == 0 ? 'R' : 'T', buf[k]);
                out.append(row, static_cast<std::size_t>(len));
            }
            if (!writeAll(out)) return 1;
        }
    }
    return 0;
}

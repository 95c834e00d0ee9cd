// The two pseudo-terminal pairs and the stop signal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "linesim.h"

namespace linesim {

namespace {

std::string errnoText(int err) { return std::strerror(err); }

// On false, errno still holds the reason, which open() puts into its message. O_NONBLOCK is added
// to the flags already set, and with `nonblock` false they stay as they were.
bool setFlags(int fd, bool nonblock) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return false;
    if (nonblock && fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) return false;
    return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Remaining time to `deadline` as a timespec for ppoll (never negative).
timespec until(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left < Nanos(0)) left = Nanos(0);
    // ppoll wants whole seconds and the rest apart: 1.5 s left is 1500000000 ns, which gives 1 and
    // 500000000.
    auto ns = std::chrono::duration_cast<Nanos>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000),
                    static_cast<long>(ns % 1000000000)};
}

// A link an earlier run left behind when it was killed: it names a
// pseudo-terminal that is gone.  A live one (another linesim's, or a pty
// number since given to someone else) and anything not a link are not
// ours to replace.
// The kernel gives a freed pty number to the next to ask, often this
// very run: a link to one of our own ptys is stale too.
bool staleLink(const std::string& link, std::span<const std::string> ours) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    if (std::strncmp(target, "/dev/pts/", 9) != 0) return false;
    for (const std::string& device : ours)
        if (!device.empty() && device == target) return true;
    return ::stat(link.c_str(), &st) != 0 && errno == ENOENT;
}

bool makeLink(const std::string& device, const std::string& link,
              std::span<const std::string> ours, std::string& why) {
    if (::symlink(device.c_str(), link.c_str()) == 0) return true;
    const int err = errno;
    if (err != EEXIST || !staleLink(link, ours)) {
        why = link + ": " + errnoText(err);
        return false;
    }
    // The new link is made beside it and renamed over it in one step, so
    // the name never points at nothing in between.
    const std::string fresh = link + ".new" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(device.c_str(), fresh.c_str()) != 0 ||
        ::rename(fresh.c_str(), link.c_str()) != 0) {
        why = link + ": " + errnoText(errno);
        ::unlink(fresh.c_str());
        return false;
    }
    std::fprintf(stderr, "linesim: %s: replaced a link to a pty that is gone\n",
                 link.c_str());
    return true;
}

}  // namespace

// ---- Stop ----

Stop::Stop() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Stop::~Stop() {
    if (fd_ >= 0) ::close(fd_);
}

void Stop::fire() {
    // The flag is set before the descriptor wakes anyone, so a thread woken by it finds fired()
    // true and does not go back to sleep.
    fired_.store(true);
    if (fd_ < 0) return;
    std::uint64_t one = 1;
    // The counter only grows; a full counter still reads as readable.
    ssize_t n = ::write(fd_, &one, sizeof one);
    (void)n;
}

// True once the deadline has come, false when stopped. A deadline already past returns at once,
// but a stop fired before the call still wins.
bool Stop::sleepUntil(Clock::time_point deadline) const {
    while (!fired()) {
        if (Clock::now() >= deadline) return true;
        pollfd p{fd_, POLLIN, 0};
        timespec ts = until(deadline);
        // Without an eventfd the count is 0 and ppoll is a plain timed sleep; a stop is then
        // noticed when that sleep ends.
        int r = ppoll(&p, fd_ >= 0 ? 1 : 0, &ts, nullptr);
        if (r < 0 && errno != EINTR) return !fired();
    }
    return false;
}

// Needs a working eventfd, since poll passes over a negative descriptor and would sleep on;
// Player::run() checks for that before it gets here.
void Stop::wait() const {
    while (!fired()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
    }
}

// ---- Line ----

std::unique_ptr<Line> Line::open(const std::string& dir, std::string& why) {
    return open(dir, why, "com1", "com2");
}

std::unique_ptr<Line> Line::open(const std::string& dir, std::string& why,
                                 const std::string& name1,
                                 const std::string& name2) {
    std::unique_ptr<Line> line(new Line());  // private constructor
    for (int com = 1; com <= 2; ++com) {
        End& e = line->end(com);
        e.link = dir + "/" + (com == 1 ? name1 : name2);
        if (openpty(&e.master, &e.slave, nullptr, nullptr, nullptr) != 0) {
            why = "openpty: " + errnoText(errno);
            return nullptr;
        }
        char name[PATH_MAX];
        if (ptsname_r(e.master, name, sizeof name) != 0) {
            why = "ptsname: " + errnoText(errno);
            return nullptr;
        }
        e.device = name;
        if (!setFlags(e.master, true) || !setFlags(e.slave, false)) {
            why = e.device + ": " + errnoText(errno);
            return nullptr;
        }
        // Raw port end: no echo, no line editing, no output processing, so
        // every byte value crosses the line unchanged.
        termios t{};
        if (tcgetattr(e.slave, &t) != 0) {
            why = e.device + ": " + errnoText(errno);
            return nullptr;
        }
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(e.slave, TCSANOW, &t) != 0) {
            why = e.device + ": " + errnoText(errno);
            return nullptr;
        }
        const std::string ours[] = {line->ends_[0].device,
                                    line->ends_[1].device};
        if (!makeLink(e.device, e.link, ours, why)) return nullptr;
        e.linked = true;
    }
    return line;
}

Line::~Line() {
    for (End& e : ends_) {
        if (e.linked) {
            char target[PATH_MAX];
            // readlink() writes no terminator; the size less one keeps room for it.
            ssize_t n = readlink(e.link.c_str(), target, sizeof target - 1);
            if (n >= 0) {
                target[n] = '\0';
                // Someone may have put their own file there meanwhile.
                if (e.device == target) unlink(e.link.c_str());
            }
        }
        if (e.slave >= 0) ::close(e.slave);
        if (e.master >= 0) ::close(e.master);
    }
}

// False with `why` untouched means stopped, so a caller has to look at the stop itself. Bytes
// taken before a failure or stop stay on the line.
bool Line::write(int com, std::span<const std::uint8_t> bytes, const Stop* stop,
                 std::string& why) {
    const End& e = end(com);
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stop && stop->fired()) return false;
        // The kernel may take only part: if 4 of 10 bytes go, the next turn offers the 6 from
        // offset 4.
        ssize_t n = ::write(e.master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            why = "COM" + std::to_string(com) + " line (" + e.device +
                  "): " + errnoText(errno);
            return false;
        }
        // The port's buffer is full: wait until it drains or we are stopped.
        pollfd p[2] = {{e.master, POLLOUT, 0},
                       {stop ? stop->fd() : -1, POLLIN, 0}};
        // With no stop given the second entry is -1, which poll ignores. A wake by the stop leads
        // back to the fired() test at the top.
        int r = poll(p, 2, -1);
        if (r < 0 && errno != EINTR) {
            why = "poll " + e.device + ": " + errnoText(errno);
            return false;
        }
        // A hang-up without room to write would wake us for ever: a fault.
        if ((p[0].revents & (POLLERR | POLLNVAL)) ||
            ((p[0].revents & POLLHUP) && !(p[0].revents & POLLOUT))) {
            why = "COM" + std::to_string(com) + " line (" + e.device +
                  "): device error or hang-up";
            return false;
        }
    }
    return true;
}

// Gives the number of bytes read, 0 when the time ran out or `buf` is empty, and -1 on an error.
long Line::read(int com, std::span<std::uint8_t> buf,
                std::chrono::milliseconds timeout) {
    const End& e = end(com);
    if (buf.empty()) return 0;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        ssize_t n = ::read(e.master, buf.data(), buf.size());
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // Tested after the read, so a timeout of zero still fetches what is already waiting.
        if (Clock::now() >= deadline) return 0;
        pollfd p{e.master, POLLIN, 0};
        timespec ts = until(deadline);
        if (ppoll(&p, 1, &ts, nullptr) < 0 && errno != EINTR) return -1;
        // A hang-up alone is not tested here; the next read() reports it as an error.
        if (p.revents & (POLLERR | POLLNVAL)) return -1;
    }
}

}  // namespace linesim

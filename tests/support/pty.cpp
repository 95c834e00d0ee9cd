/*
 * Bytes written to the master of a pseudo-terminal pair become input queued at its slave, and the
 * count of bytes waiting there tells a test that they have arrived. The constructor opens both
 * ends, and the other methods work on those two descriptors. Delivering ties them together: count
 * the queue, write, then wait for the count to grow. A separate helper changes a device's settings
 * through a child process.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "support/spawn.h"

namespace rte::test {

PtyPair::PtyPair() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) < 0) {
        why_ = std::string("openpty: ") + std::strerror(errno);
        // Both ends at -1 make ok() false and leave the destructor nothing to close.
        master_ = slave_ = -1;
        return;
    }
    path_ = name;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // The line starts raw, so test bytes pass as they are even before the
    // code under test configures it.
    termios t{};
    if (::tcgetattr(slave_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
}

PtyPair::~PtyPair() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

bool PtyPair::write(std::string_view bytes) {
    return write(std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

bool PtyPair::write(std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // EAGAIN comes only when the master is non-blocking, as Streamer makes its descriptor.
            // The 100 ms bounds one wait, not the call: writing is tried again for as long as the
            // line stays full.
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PtyPair::deliver(std::string_view bytes, int ms) {
    return deliver(
        std::span<const unsigned char>(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
        ms);
}

bool PtyPair::deliver(std::span<const unsigned char> bytes, int ms) {
    // Counted before the write, since bytes may be waiting already: with 3 queued and 5 written,
    // the wait is for 8.
    const int before = slaveQueue();
    return before >= 0 && write(bytes) &&
           waitSlaveQueue(before + static_cast<int>(bytes.size()), ms);
}

bool stty(const std::string& device, std::initializer_list<const char*> args) {
    std::vector<std::string> argv{"stty", "-F", device};
    argv.insert(argv.end(), args.begin(), args.end());
    Spawn child;
    return child.start({.argv = argv, .search = true}) && child.wait(-1) &&
           child.exitCode() == 0;
}

int PtyPair::slaveQueue() const {
    int n = 0;
    // The -1 is below any count waited for, so waitSlaveQueue() takes a failed look as "not there
    // yet".
    if (::ioctl(slave_, FIONREAD, &n) < 0) return -1;
    return n;
}

bool PtyPair::waitSlaveQueue(int count, int ms) {
    // The pty hands bytes over to the slave's queue asynchronously, and
    // wakes the slave's readers each time it does: edge-triggered, each
    // handing over is an event even when bytes were waiting already.
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event want{};
    want.events = EPOLLIN | EPOLLET;
    // Registered before the first look, so that bytes handed over between a look and the wait
    // still end that wait.
    if (ep >= 0) ::epoll_ctl(ep, EPOLL_CTL_ADD, slave_, &want);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool there = false;
    for (;;) {
        if ((there = slaveQueue() >= count)) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        // Tested after the look, so even an `ms` of 0 looks once.
        if (left <= 0) break;
        // Were the events ever not sent, it is looked at every 50 ms.
        const int wait = static_cast<int>(std::min<long>(left, 50));
        epoll_event got{};
        if (ep >= 0)
            ::epoll_wait(ep, &got, 1, wait);
        else
            ::poll(nullptr, 0, wait);
    }
    if (ep >= 0) ::close(ep);
    return there;
}

std::string PtyPair::readMaster(int ms) {
    std::string out;
    pollfd p{master_, POLLIN, 0};
    // Once something has come, 20 ms of silence ends the read; nothing within `ms` gives an empty
    // string.
    while (::poll(&p, 1, out.empty() ? ms : 20) > 0) {
        char b[256];
        ssize_t n = ::read(master_, b, sizeof b);
        if (n <= 0) break;
        out.append(b, static_cast<std::size_t>(n));
    }
    return out;
}

void PtyPair::hangUp() {
    if (master_ >= 0) ::close(master_);
    // Keeps the destructor from closing a number that may belong to another descriptor by then;
    // ok() is false from here on.
    master_ = -1;
}

std::optional<termios> PtyPair::masterAttr() const {
    termios t{};
    if (::tcgetattr(master_, &t) < 0) return std::nullopt;
    return t;
}

std::optional<unsigned> PtyPair::lineRate() const {
    return readLineRate(master_);
}

}  // namespace rte::test

// A tap never transmits.  The lines here start with the settings a fresh
// terminal has (stty sane: echo, canonical input, output processing,
// XON/XOFF), which answer whatever the link sends, and the link starts
// talking the moment the port's lock shows in /proc/locks: while the open's
// checks still run.  Through the open, the capture and the close the far
// end must read nothing back.  The found settings are given back but for
// the echo and XON/XOFF, so that the port's next open is quiet from its
// first instant too: a pseudo-terminal keeps them while its far end is
// open, as the 8250 and usb-serial drivers keep them across closes.
//
// The link talks in two alphabets: 0x00-0x7f (minus ^O, ^Q, ^S, which would
// discard or stop the echo it looks for) while the port is held, and
// 0xa0-0xfe from just before the close on (at most 1024 bytes of it, less
// than a canonical line holds); every echo of the first (the byte, ^X, a
// newline's CR LF, an erase) is below 0xa0.  At the end the link reads
// what the port was left with, turns echo on itself and sends a marker
// (0xff), which comes back after every echo of what came before it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/line_driver.h"
#include "serial/serial_ports.h"
#include "support/all_ok.h"
#include "support/files.h"
#include "support/monitor_session.h"
#include "support/pty.h"
#include "support/report_log.h"
#include "support/taprec_run.h"

namespace rte::test {
namespace {

using serial::LineSettings;
using serial::Ports;

constexpr unsigned char kMarker = 0xff;

// Whether /proc/locks shows a flock() on the device `path` names.
bool locked(const struct stat& dev) {
    char want[64];
    std::snprintf(want, sizeof want, " %02x:%02x:%lu ", major(dev.st_dev),
                  minor(dev.st_dev), static_cast<unsigned long>(dev.st_ino));
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line))
        if (line.find("FLOCK") != std::string::npos &&
            (line + " ").find(want) != std::string::npos)
            return true;
    return false;
}

// The far end of one line: silent until the port's lock shows, then the
// first alphabet until held(false), then the second; everything the line
// sends back is kept.
class Link {
public:
    explicit Link(PtyPair& line) : line_(line) {
        ::fcntl(line_.master(), F_SETFL,
                ::fcntl(line_.master(), F_GETFL) | O_NONBLOCK);
        ::stat(line_.slavePath().c_str(), &dev_);
        thread_ = std::thread([this] { loop(); });
    }
    ~Link() { end(); }

    // From now on the second alphabet: the port is about to be given back.
    // Returns once no byte of the first is on its way.
    void closing() {
        std::unique_lock<std::mutex> l(m_);
        second_ = true;
        switched_.wait(l, [&] { return switchedTo_ || stop_; });
    }
    std::uint64_t written() const { return written_.load(); }
    bool talked() const { return talking_.load(); }
    // Whether the port still echoed when its lock showed (it must be quiet
    // before the lock is even tried).
    bool echoedAtLock() const { return echoAtLock_.load(); }

    // Stops talking, keeps the settings the port was left with, turns echo
    // on and sends the marker, and reads until its echo: false when it
    // never came.  Then back() holds all the line sent.
    bool end() {
        if (!thread_.joinable()) return markerSeen_;
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        thread_.join();
        left_ = line_.masterAttr();
        if (!left_) return false;
        termios echoing = *left_;
        echoing.c_lflag |= ECHO;
        if (::tcsetattr(line_.master(), TCSANOW, &echoing) != 0) return false;
        const unsigned char m = kMarker;
        if (::write(line_.master(), &m, 1) != 1) return false;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!markerSeen_ && std::chrono::steady_clock::now() < until) {
            pollfd p{line_.master(), POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) take();
        }
        return markerSeen_;
    }
    // The port's settings once it was given back (read by end()).
    const std::optional<termios>& left() const { return left_; }
    // What came back before the marker, with only bytes of the first
    // alphabet's echoes (below 0xa0) kept.
    std::vector<unsigned char> echoedWhileHeld() const {
        std::vector<unsigned char> out;
        for (unsigned char c : back_)
            if (c < 0xa0) out.push_back(c);
        return out;
    }

private:
    void take() {
        unsigned char buf[4096];
        ssize_t n;
        while ((n = ::read(line_.master(), buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == kMarker)
                    markerSeen_ = true;
                else if (!markerSeen_)
                    back_.push_back(buf[i]);
            }
        }
    }
    void loop() {
        // The lock comes after the quieting in a sound open, and before
        // the long look for other openers in either: talking from then on
        // finds any port still answering.
        while (!stop_ && !locked(dev_))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto atLock = line_.masterAttr();
        echoAtLock_ = !atLock || (atLock->c_lflag & ECHO) != 0;
        talking_ = !stop_;
        unsigned char next = 0;
        std::vector<unsigned char> chunk;
        while (!stop_) {
            if (second_ && !switchedTo_) {
                std::lock_guard<std::mutex> l(m_);
                switchedTo_ = true;
                switched_.notify_all();
            }
            chunk.clear();
            // Less of the second than a canonical line holds, so the
            // marker still finds room once the found settings are back.
            const bool quietNow = second_ && secondWritten_ >= 1024;
            for (int i = 0; i < 64 && !quietNow; ++i) {
                if (second_) {
                    if (next < 0xa0 || next >= 0xff) next = 0xa0;
                } else {
                    if (next == 0x0f || next == 0x11 || next == 0x13) ++next;
                    if (next >= 0x80) next = 0;
                }
                chunk.push_back(next++);
            }
            const ssize_t n =
                chunk.empty()
                    ? 0
                    : ::write(line_.master(), chunk.data(), chunk.size());
            if (n > 0 && second_) secondWritten_ += static_cast<std::size_t>(n);
            if (n > 0) written_ += static_cast<std::uint64_t>(n);
            pollfd p{line_.master(),
                     static_cast<short>(quietNow ? POLLIN : POLLIN | POLLOUT),
                     0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) take();
        }
        take();
        std::lock_guard<std::mutex> l(m_);
        switched_.notify_all();
    }

    PtyPair& line_;
    struct stat dev_ {};
    std::thread thread_;
    std::atomic<bool> stop_{false}, second_{false}, talking_{false};
    std::atomic<bool> echoAtLock_{false};
    std::mutex m_;
    std::condition_variable switched_;
    bool switchedTo_ = false;  // under m_
    std::size_t secondWritten_ = 0;
    std::atomic<std::uint64_t> written_{0};
    std::vector<unsigned char> back_;
    bool markerSeen_ = false;
    std::optional<termios> left_;
};

// The settings of a fresh terminal, as another program would leave them.
bool sane(PtyPair& line) { return stty(line.slavePath(), {"sane"}); }

// The found settings came back but for the bits with which the driver
// speaks on its own: everything else (canonical input, signals, output
// processing, the format and rate) exactly as found.
::testing::AssertionResult givenBack(const Link& link, const termios& was) {
    const auto& now = link.left();
    if (!now) return ::testing::AssertionFailure() << "no settings to read";
    termios want = was;
    want.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL |
                                           ECHOCTL | ECHOKE | ECHOPRT);
    want.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (now->c_iflag != want.c_iflag || now->c_oflag != want.c_oflag ||
        now->c_lflag != want.c_lflag || now->c_cflag != want.c_cflag)
        return ::testing::AssertionFailure()
               << std::hex << "lflag " << now->c_lflag << " (want "
               << want.c_lflag << "), iflag " << now->c_iflag << " (want "
               << want.c_iflag << "), oflag " << now->c_oflag << " (want "
               << want.c_oflag << "), cflag " << now->c_cflag << " (want "
               << want.c_cflag << ")";
    return ::testing::AssertionSuccess();
}

std::string hex(const std::vector<unsigned char>& bytes) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size() && i < 48; ++i) {
        std::snprintf(b, sizeof b, "%02x ", bytes[i]);
        s += b;
    }
    return std::to_string(bytes.size()) + " bytes: " + s;
}

// A driver that refuses what the open asks of it, after the port is ours.
// The link is told the port is about to be given back first.
class Refusing : public serial::LineDriver {
public:
    Refusing(bool attrs, Link& link) : attrs_(attrs), link_(link) {}
    int setAttr(int fd, const termios& t) override {
        if (!attrs_) return LineDriver::setAttr(fd, t);
        refuse();
        return -1;
    }
    bool setRate(int, unsigned) override {
        refuse();
        return false;
    }

private:
    void refuse() {
        // Some of the link's bytes wait at the port, not yet taken in.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (link_.written() < 1024 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        link_.closing();
        errno = EINVAL;
    }
    bool attrs_;
    Link& link_;
};

struct OpenCase {
    const char* name;
    long baud;
    int refuse;  // 0 none, 1 the settings, 2 the rate
};

class SerialQuiet : public ::testing::TestWithParam<OpenCase> {};

// In the serial layer itself: the link talks through the open and while
// nobody reads, so the port holds a backlog when it is closed (or when the
// open gives up after the port was its own).
TEST_P(SerialQuiet, TheLinkGetsNothingBackAndTheSettingsAreGivenBack) {
    const OpenCase& c = GetParam();
    PtyPair line;
    ASSERT_TRUE(line.ok()) << line.why();
    ASSERT_TRUE(sane(line));
    const auto found = line.masterAttr();
    ASSERT_TRUE(found && (found->c_lflag & ECHO));
    Link link(line);
    {
        test::ReportLog log;
        Ports ports(line.slavePath(), "", log.sink());
        if (c.refuse)
            ports.useDriver(std::make_unique<Refusing>(c.refuse == 1, link));
        const LineSettings s{c.baud, 0, 8, 1, 512, 512};
        log.clear();
        const int opened = ports.open(1, s);
        const std::string told = log.take();
        EXPECT_EQ(opened, c.refuse ? kOpenFailed : 0) << told;
        if (opened == 0) {
            ports.setTimeout(1, 0.2);
            std::vector<unsigned char> buf(256);
            EXPECT_GT(ports.read(1, buf), 0);  // a capture took some
            // The port holds more that the link sent: none may come back.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (link.written() < 1024 + buf.size() &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            link.closing();
        }
    }
    EXPECT_TRUE(link.talked());
    EXPECT_FALSE(link.echoedAtLock());
    EXPECT_TRUE(link.end()) << "the marker did not come back";
    EXPECT_THAT(link.echoedWhileHeld(), ::testing::IsEmpty())
        << hex(link.echoedWhileHeld());
    EXPECT_TRUE(givenBack(link, *found));
}

INSTANTIATE_TEST_SUITE_P(Opens, SerialQuiet,
                         ::testing::Values(OpenCase{"CapturedAndClosed", 10400,
                                                    0},
                                           OpenCase{"SettingsRefused", 9600, 1},
                                           OpenCase{"RateRefused", 10400, 2}),
                         [](const ::testing::TestParamInfo<OpenCase>& c) {
                             return std::string(c.param.name);
                         });

// duotap: configure, a capture of a second, and the end of the run, with
// both lines talking.
TEST(QuietPrograms, DuotapPutsNothingOnTheLinesItWatches) {
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    ASSERT_TRUE(sane(s.com(1)) && sane(s.com(2)));
    const auto found1 = s.com(1).masterAttr(), found2 = s.com(2).masterAttr();
    ASSERT_TRUE(found1 && found2);
    Link com1(s.com(1)), com2(s.com(2));
    ASSERT_TRUE(s.start(kConfigure + "set 2 11 1\ncommit REBRE\n"
                                     "wait 60000 ^# closing$\n"));
    ASSERT_TRUE(s.waitTrace("\"COM2 T:\""));  // the capture is over
    com1.closing();
    com2.closing();
    ASSERT_TRUE(s.mark("closing"));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    for (Link* link : {&com1, &com2}) {
        EXPECT_TRUE(link->talked());
        EXPECT_FALSE(link->echoedAtLock());
        EXPECT_TRUE(link->end()) << "the marker did not come back";
        EXPECT_THAT(link->echoedWhileHeld(), ::testing::IsEmpty())
            << hex(link->echoedWhileHeld());
    }
    EXPECT_TRUE(givenBack(com1, *found1));
    EXPECT_TRUE(givenBack(com2, *found2));
}

// taprec: a recording ended by a quit signal, with both lines talking.
TEST(QuietPrograms, TaprecPutsNothingOnTheLinesItRecords) {
    PtyPair line1, line2;
    ASSERT_TRUE(allOk(line1, line2));
    ASSERT_TRUE(sane(line1) && sane(line2));
    const auto found1 = line1.masterAttr(), found2 = line2.masterAttr();
    ASSERT_TRUE(found1 && found2);
    TempDir dir("taprec-quiet");
    ASSERT_TRUE(dir.ok());
    Link com1(line1), com2(line2);
    TaprecRun run(dir.path, {"--com1", line1.slavePath(), "--com2",
                             line2.slavePath(), "-o", dir.file("rec.csv")});
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run.started()) << run.err();
    ASSERT_TRUE(run.waitFor([&] {
        return com1.written() > 20000 && com2.written() > 20000;
    })) << run.err();
    com1.closing();
    com2.closing();
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish(), 0) << run.err();
    for (Link* link : {&com1, &com2}) {
        EXPECT_TRUE(link->talked());
        EXPECT_FALSE(link->echoedAtLock());
        EXPECT_TRUE(link->end()) << "the marker did not come back";
        EXPECT_THAT(link->echoedWhileHeld(), ::testing::IsEmpty())
            << hex(link->echoedWhileHeld());
    }
    EXPECT_TRUE(givenBack(com1, *found1));
    EXPECT_TRUE(givenBack(com2, *found2));
}

}  // namespace
}  // namespace rte::test

// The serial ports on pseudo-terminals: what the open sets is read back
// from the master end of the line, bytes are written there and read
// through the ports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_ports.h"
#include "support/all_ok.h"
#include "support/child_process.h"
#include "support/elapsed.h"
#include "support/fault_line.h"
#include "support/files.h"
#include "support/pty.h"
#include "support/report_log.h"
#include "support/waiting_call.h"

namespace rte::serial {
namespace {

using test::Clock;
using test::PtyPair;
using test::secondsSince;

std::string str(const unsigned char* p, int n) {
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(n > 0 ? n : 0));
}

int lineCount(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

const LineSettings k9600{9600, 0, 8, 1, 512, 512};

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::allOk(com1, com2)); }
    termios attr(PtyPair& p) {
        auto t = p.masterAttr();
        EXPECT_TRUE(t.has_value());
        return t.value_or(termios{});
    }

    PtyPair com1, com2;
    test::ReportLog log;  // what the ports tell
    Ports ports{com1.slavePath(), com2.slavePath(), log.sink()};
};

// ---- the coding of the settings, as termios flags --------------------------

// What the open puts into the character format, for every combination.
// (A pty keeps the flags that tell the parity kind and the stop bits but
// forces CS8 and clears PARENB, so word length and parity enable are
// checked here, on the termios record the open hands to the driver.)
TEST(LineSettingsTest, MakeRawEncodesEveryCharacterFormat) {
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    for (int parity = 0; parity <= 4; ++parity)
        for (int bits = 5; bits <= 8; ++bits)
            for (int stop = 1; stop <= 2; ++stop) {
                SCOPED_TRACE(testing::Message()
                             << "parity " << parity << " bits " << bits
                             << " stop " << stop);
                termios t{};
                t.c_cflag = CRTSCTS | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
                t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
                t.c_iflag = IXON | IXOFF | ICRNL | ISTRIP;
                t.c_oflag = OPOST;
                makeRaw(t, LineSettings{9600, parity, bits, stop, 1, 1});
                EXPECT_EQ(t.c_cflag & CSIZE, sizes[bits - 5]);
                EXPECT_EQ((t.c_cflag & CSTOPB) != 0, stop == 2);
                EXPECT_EQ((t.c_cflag & PARENB) != 0, parity != 0);
                EXPECT_EQ((t.c_cflag & PARODD) != 0,
                          parity == 1 || parity == 3);
                EXPECT_EQ((t.c_cflag & CMSPAR) != 0, parity >= 3);
                EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
                EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
                EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
                EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
                EXPECT_EQ(t.c_oflag & OPOST, 0u);
            }
}

TEST(LineSettingsTest, ValidateNamesTheBadSetting) {
    struct Case {
        LineSettings s;
        const char* named;
    };
    const Case cases[] = {
        {{0, 0, 8, 1, 512, 512}, "baud rate 0"},
        {{-9600, 0, 8, 1, 512, 512}, "baud rate -9600"},
        {{4294967296L, 0, 8, 1, 512, 512}, "baud rate 4294967296"},
        {{9600, 5, 8, 1, 512, 512}, "parity 5"},
        {{9600, -1, 8, 1, 512, 512}, "parity -1"},
        {{9600, 0, 4, 1, 512, 512}, "data bits 4"},
        {{9600, 0, 9, 1, 512, 512}, "data bits 9"},
        {{9600, 0, 8, 0, 512, 512}, "stop bits 0"},
        {{9600, 0, 8, 3, 512, 512}, "stop bits 3"},
        {{9600, 0, 8, 1, 0, 512}, "input queue 0"},
        {{9600, 0, 8, 1, 65537, 512}, "input queue 65537"},
        {{9600, 0, 8, 1, 512, 0}, "output queue 0"},
        {{9600, 0, 8, 1, 512, 65537}, "output queue 65537"},
    };
    for (const auto& c : cases) {
        auto why = validate(c.s);
        ASSERT_TRUE(why.has_value()) << c.named;
        EXPECT_EQ(why->rfind(c.named, 0), 0u) << *why;
    }
    // The edges of every range are good.
    EXPECT_FALSE(validate({1, 4, 5, 2, 1, 1}));
    EXPECT_FALSE(validate({4294967295L, 0, 8, 1, 65536, 65536}));
}

// ---- open
// --------------------------------------------------------------------

TEST_F(SerialTest, OpenMakesTheLineRawExclusiveAndLocal) {
    // Start from a cooked line with handshakes, as a fresh port may be.
    termios cooked{};
    ASSERT_EQ(::tcgetattr(com1.slave(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_iflag |= IXON | IXOFF | ICRNL;
    cooked.c_oflag |= OPOST;
    cooked.c_cflag |= CRTSCTS;
    cooked.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    ASSERT_EQ(::tcsetattr(com1.slave(), TCSANOW, &cooked), 0);

    ASSERT_EQ(ports.open(1, k9600), 0);
    EXPECT_EQ(ports.state(1), PortState::open);
    const termios t = attr(com1);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(com1.lineRate(), 9600u);
    EXPECT_EQ(ports.openSettings(1), k9600);
    EXPECT_EQ(ports.state(2), PortState::closed);
}

// Every rate, parity kind and stop-bit count, as the far end sees them.
TEST_F(SerialTest, OpenSettingsReadBackFromTheOtherEnd) {
    struct Case {
        long baud;
        int parity, dataBits, stopBits;
    };
    const Case cases[] = {
        {9600, 0, 8, 1},   {115200, 1, 7, 2},  {10473, 2, 8, 1},
        {10400, 3, 6, 2},  {5, 4, 5, 1},       {50, 0, 5, 2},
        {250000, 1, 8, 1}, {4000000, 2, 8, 2}, {1234567, 0, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " baud, parity "
                                        << c.parity << ", stop " << c.stopBits);
        const LineSettings s{c.baud,     c.parity, c.dataBits,
                             c.stopBits, 512,      512};
        ASSERT_EQ(ports.open(2, s), 0);
        const termios t = attr(com2);
        EXPECT_EQ(com2.lineRate(), static_cast<unsigned>(c.baud));
        EXPECT_EQ(ports.lineRate(2), c.baud);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits == 2);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parity == 1 || c.parity == 3);
        EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.parity >= 3);
        EXPECT_EQ(t.c_lflag & ICANON, 0u);
        EXPECT_EQ(ports.openSettings(2), s);
    }
}

TEST_F(SerialTest, BadSettingsAreRefusedAndLeaveThePortClosed) {
    const LineSettings bad[] = {
        {0, 0, 8, 1, 512, 512},      {9600, 5, 8, 1, 512, 512},
        {9600, 0, 4, 1, 512, 512},   {9600, 0, 9, 1, 512, 512},
        {9600, 0, 8, 3, 512, 512},   {9600, 0, 8, 1, 0, 512},
        {9600, 0, 8, 1, 65537, 512}, {9600, 0, 8, 1, 512, 0},
        {9600, 0, 8, 1, 512, 65537},
    };
    for (const auto& s : bad) {
        ASSERT_EQ(ports.open(1, k9600), 0);  // a bad reopen closes it
        log.clear();
        EXPECT_EQ(ports.open(1, s), kBadSetting);
        const std::string err = log.take();
        EXPECT_EQ(ports.state(1), PortState::closed);
        EXPECT_EQ(lineCount(err), 1) << err;
        EXPECT_EQ(err.rfind("COM1: " + com1.slavePath() + ": bad setting: ", 0),
                  0u)
            << err;
    }
}

TEST_F(SerialTest, ReopenAppliesTheNewSettings) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    const LineSettings next{10473, 4, 7, 2, 64, 64};
    ASSERT_EQ(ports.open(1, next), 0);
    const termios t = attr(com1);
    EXPECT_EQ(com1.lineRate(), 10473u);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CMSPAR, 0u);
    EXPECT_EQ(ports.openSettings(1), next);
    // And the reopened port reads.
    ASSERT_EQ(ports.setTimeout(1, 2.0), 0);
    ASSERT_TRUE(com1.write("ok"));
    unsigned char b[2];
    EXPECT_EQ(ports.read(1, b), 2);
    EXPECT_EQ(str(b, 2), "ok");
}

TEST_F(SerialTest, MissingDeviceAndNotATerminalAreReported) {
    const test::TempDir dir("serial_test");
    ASSERT_TRUE(dir.ok()) << dir.why();
    const std::string missing = dir.file("nope");
    const std::string plain = dir.file("plain");
    ::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0600));

    Ports p(missing, plain, log.sink());
    log.clear();
    EXPECT_EQ(p.open(1, k9600), kOpenFailed);
    std::string err = log.take();
    EXPECT_EQ(err, "COM1: " + missing + ": No such file or directory\n");
    EXPECT_EQ(p.state(1), PortState::closed);

    log.clear();
    EXPECT_EQ(p.open(2, k9600), kOpenFailed);
    err = log.take();
    EXPECT_EQ(err.rfind("COM2: " + plain + ": not a serial port", 0), 0u)
        << err;
    EXPECT_EQ(lineCount(err), 1);

    // A device named for this open replaces the port's own, once.
    log.clear();
    EXPECT_EQ(p.open(1, k9600, com1.slavePath()), 0);
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(p.device(1), missing);
    p.close(1);
}

TEST_F(SerialTest, NoPermissionNamesTheDialoutGroup) {
    // The pty slave belongs to root, mode 0620: an ordinary user may not
    // open it.  Run as one, in a child, so the test process keeps root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the pty belongs to the user running the test; only "
                        "root can become another user to be refused";
    const auto r = test::runInChild([&] {
        if (!test::dropToNobody()) return 10;
        Ports p("/dev/null-unused", com2.slavePath());
        return p.open(2, k9600) == kOpenFailed ? 0 : 11;
    });
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText, "COM2: " + com2.slavePath() +
                                ": Permission denied (is the user in group "
                                "dialout?)\n");
}

// ---- reading
// --------------------------------------------------------------------

// What one read gives and how long it takes: the bytes waiting before it,
// the parts put on the line while it waits (each once the reader is
// blocked in its wait and has taken the part before), and its time-out.
// The bounds that are not the time-out's own are fail-safes, far apart.
struct ReadCase {
    const char* what;
    double timeout;
    std::string before;
    std::vector<std::string> later;
    std::size_t ask;
    std::string got;
    bool waitsItsTimeOut;
};

const ReadCase kReads[] = {
    {"takes what waits without waiting", 30.0, "abc", {}, 3, "abc", false},
    {"waits for bytes that come later",
     30.0,
     "",
     {"12", "34"},
     4,
     "1234",
     false},
    {"returns fewer after its time-out", 0.05, "xy", {}, 10, "xy", true},
    {"returns zero on a silent line after its time-out",
     0.05,
     "",
     {},
     1,
     "",
     true},
    {"a zero time-out takes what waits", 0.0, "ab", {}, 5, "ab", false},
    {"a zero time-out on a silent line gives zero", 0.0, "", {}, 1, "", false},
};

TEST_F(SerialTest, ComRdTakesWaitsAndTimesOut) {
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ports.open(1, k9600), 0);
        ASSERT_EQ(ports.setTimeout(1, c.timeout), 0);
        if (!c.before.empty()) {
            ASSERT_TRUE(com1.deliver(c.before));
        }
        std::vector<unsigned char> b(c.ask);
        int n = -9;
        test::WaitingCall reader([&] { n = ports.read(1, b); });
        const int tid = reader.tid();
        // Each part goes once the read waits again: it has taken the part
        // before (and blocked since), so the parts come to it apart.
        long switches = -1;
        for (const std::string& part : c.later) {
            EXPECT_TRUE(test::waitInPortWait(tid, switches)) << part;
            switches = test::voluntarySwitches(tid);
            EXPECT_TRUE(com1.write(part));
        }
        const double took = reader.join();
        EXPECT_EQ(str(b.data(), n), c.got);
        EXPECT_EQ(n, static_cast<int>(c.got.size()));
        if (c.waitsItsTimeOut) {
            EXPECT_GE(took, c.timeout);
            EXPECT_LT(took, c.timeout + 5.0);
        } else {
            EXPECT_LT(took, 15.0);  // not the 30 s time-out
        }
        ASSERT_EQ(ports.close(1), 0);
    }
}

// Two ports read in turn: a read on the silent one gives way at once to
// input waiting at the other, whether already read ahead or still in the
// driver; a port nobody reads in turn never cuts a wait short.
TEST_F(SerialTest, ASilentPortsWaitGivesWayToInputAtTheOtherPort) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.open(2, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 5.0), 0);
    ASSERT_EQ(ports.setTimeout(2, 0.05), 0);
    unsigned char b[1];
    ASSERT_TRUE(com2.deliver("xyz"));
    EXPECT_EQ(ports.read(2, b), 1);  // takes all three into the read-ahead
    EXPECT_EQ(ports.inQueueLength(2), 2);
    auto t0 = Clock::now();
    EXPECT_EQ(ports.read(1, b), 0);  // "yz" wait at COM2, read ahead
    EXPECT_LT(secondsSince(t0), 2.5);
    EXPECT_EQ(ports.read(2, b), 1);
    // "z" alone waits now: one byte read ahead is input enough.
    t0 = Clock::now();
    EXPECT_EQ(ports.read(1, b), 0);
    EXPECT_LT(secondsSince(t0), 2.5);
    EXPECT_EQ(ports.read(2, b), 1);
    EXPECT_EQ(str(b, 1), "z");
    // Input reaching COM2 while COM1's read waits ends that wait.
    const int reader = static_cast<int>(::gettid());
    std::thread writer([&] {
        EXPECT_TRUE(test::waitInPortWait(reader));
        com2.write("!");
    });
    t0 = Clock::now();
    EXPECT_EQ(ports.read(1, b), 0);
    EXPECT_LT(secondsSince(t0), 2.5);
    writer.join();
    EXPECT_EQ(ports.read(2, b), 1);
    EXPECT_EQ(str(b, 1), "!");
    // COM1 read twice with no COM2 read between: COM2's input is nobody's
    // turn, and COM1 waits out its time-out.
    ASSERT_EQ(ports.setTimeout(1, 0.05), 0);
    EXPECT_EQ(ports.read(1, b), 0);
    ASSERT_TRUE(com2.deliver("?"));
    t0 = Clock::now();
    EXPECT_EQ(ports.read(1, b), 0);
    EXPECT_GE(secondsSince(t0), 0.05);
    // A flush drops what was read ahead, a count sees it go.
    EXPECT_EQ(ports.inQueueLength(2), 1);
    EXPECT_EQ(ports.flushIn(2), 0);
    EXPECT_EQ(ports.inQueueLength(2), 0);
}

// A capture flushes COM1, then COM2, and reads them in turn: both lines
// start at the second flush, and the first read already gives way to the
// other line's input, so the first records are in arrival order.
TEST_F(SerialTest, ACaptureStartsBothLinesAtOneMomentWithOneFirstWait) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.open(2, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 10.0), 0);
    ASSERT_EQ(ports.setTimeout(2, 0.0), 0);
    unsigned char b[4];
    ASSERT_TRUE(com1.deliver("a"));
    EXPECT_EQ(ports.flushIn(1), 0);
    ASSERT_TRUE(com1.deliver("b"));  // after COM1's cut, before COM2's
    EXPECT_EQ(ports.flushIn(2), 0);
    EXPECT_EQ(ports.inQueueLength(1), 0);
    // COM2 talks first, COM1 once the read has come back (or, if it never
    // does, 3 s on): COM1's read must not have waited for COM1 alone.
    std::atomic<bool> back{false};
    const int reader = static_cast<int>(::gettid());
    std::thread writer([&] {
        EXPECT_TRUE(test::waitInPortWait(reader));
        EXPECT_TRUE(com2.write("T"));
        const auto giveUp = Clock::now() + std::chrono::seconds(3);
        while (!back && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(com1.write("R"));
    });
    EXPECT_EQ(ports.read(1, std::span(b, 1)), 0);
    back = true;
    writer.join();
    EXPECT_EQ(ports.read(2, std::span(b, 1)), 1);
    EXPECT_EQ(str(b, 1), "T");
    EXPECT_EQ(ports.read(1, std::span(b, 1)), 1);
    EXPECT_EQ(str(b, 1), "R");
    // A port read since its flush is under way: another port's flush
    // leaves its input alone.
    ASSERT_TRUE(com1.deliver("c"));
    EXPECT_EQ(ports.flushIn(2), 0);
    EXPECT_EQ(ports.inQueueLength(1), 1);
}

TEST_F(SerialTest, EveryByteValuePassesUnchanged) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 5.0), 0);
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    ASSERT_TRUE(com1.write(all));
    unsigned char b[256];
    ASSERT_EQ(ports.read(1, b), 256);
    EXPECT_EQ(str(b, 256), all);
}

// A signal in the middle of a wait neither ends nor stretches it.
TEST_F(SerialTest, SignalsDoNotCutTheWaitShort) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 0.2), 0);
    ASSERT_EQ(ports.setTimeout(2, 0.2), 0);  // COM2 stays closed
    struct sigaction sa {
    }, old{};
    sa.sa_handler = [](int) {};
    sa.sa_flags = 0;  // no SA_RESTART: the wait sees EINTR
    ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
    itimerval every10ms{{0, 10000}, {0, 10000}}, off{};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every10ms, nullptr), 0);
    unsigned char b[1];
    auto t0 = Clock::now();
    const int open = ports.read(1, b);
    const double openTook = secondsSince(t0);
    t0 = Clock::now();
    const int closed = ports.read(2, b);
    const double closedTook = secondsSince(t0);
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(open, 0);
    EXPECT_GE(openTook, 0.2);
    EXPECT_LT(openTook, 1.0);
    EXPECT_EQ(closed, kNotOpen);
    EXPECT_GE(closedTook, 0.2);
    EXPECT_LT(closedTook, 1.0);
}

// A signal whose handler holds the reader until after its deadline (as a
// stop and continue does): what reached the port meanwhile is still taken,
// not left for a later read that may come after the other port's.
int heldStarted[2] = {-1, -1};
int heldGo[2] = {-1, -1};

TEST_F(SerialTest, AByteThatCameWhileASignalHeldTheWaitPastItsEndIsTaken) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    constexpr double kTimeout = 0.3;
    ASSERT_EQ(ports.setTimeout(1, kTimeout), 0);
    ASSERT_EQ(::pipe2(heldStarted, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(heldGo, O_CLOEXEC), 0);
    struct sigaction sa {
    }, old{};
    sa.sa_handler = [](int) {
        char c = 's';
        (void)!::write(heldStarted[1], &c, 1);
        (void)!::read(heldGo[0], &c, 1);
    };
    sa.sa_flags = 0;  // no SA_RESTART: the wait sees EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
    unsigned char b[1] = {0};
    int n = -9;
    test::WaitingCall reader([&] { n = ports.read(1, b); });
    EXPECT_TRUE(test::waitInPortWait(reader.tid()));
    ::pthread_kill(reader.thread().native_handle(), SIGUSR1);
    char c;
    EXPECT_EQ(::read(heldStarted[0], &c, 1), 1);
    // The wait began before the signal came: its deadline has passed once
    // the time-out has gone by since the handler started.
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(kTimeout + 0.05));
    EXPECT_TRUE(com1.deliver("x"));
    std::this_thread::sleep_until(end);
    EXPECT_EQ(::write(heldGo[1], "g", 1), 1);
    reader.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    for (int* p : {heldStarted, heldGo}) {
        ::close(p[0]);
        ::close(p[1]);
    }
    EXPECT_EQ(n, 1);
    EXPECT_EQ(str(b, 1), "x");
}

TEST_F(SerialTest, ComRdOnAClosedPortWaitsItsTimeOutThenFails) {
    EXPECT_EQ(ports.timeout(1), 10.0);        // until set
    ASSERT_EQ(ports.setTimeout(1, 0.05), 0);  // before any open: it counts
    unsigned char b[1];
    auto t0 = Clock::now();
    EXPECT_LT(ports.read(1, b), 0);
    EXPECT_GE(secondsSince(t0), 0.05);
    // The time-out belongs to the COM number, over open and close.
    ASSERT_EQ(ports.open(1, k9600), 0);
    EXPECT_EQ(ports.timeout(1), 0.05);
    ports.close(1);
    EXPECT_EQ(ports.timeout(1), 0.05);
    t0 = Clock::now();
    EXPECT_EQ(ports.read(1, b), kNotOpen);
    EXPECT_GE(secondsSince(t0), 0.05);
    // A port number that does not exist has no time-out: it fails at once.
    EXPECT_EQ(ports.read(3, b), kBadPort);
    EXPECT_EQ(ports.read(0, b), kBadPort);
}

TEST_F(SerialTest, BadTimeOutsAreRefused) {
    for (double bad : {-0.001, std::nan(""), HUGE_VAL, 1e7}) {
        EXPECT_EQ(ports.setTimeout(1, bad), kBadSetting) << bad;
        EXPECT_EQ(ports.timeout(1), 10.0);
    }
    EXPECT_EQ(ports.setTimeout(3, 1.0), kBadPort);
}

TEST_F(SerialTest, AHungUpLineFailsThePortOnce) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 0.05), 0);
    com1.hangUp();
    unsigned char b[1];
    log.clear();
    EXPECT_LT(ports.read(1, b), 0);
    EXPECT_EQ(ports.state(1), PortState::failed);
    const auto t0 = Clock::now();
    EXPECT_EQ(ports.read(1, b), kNotOpen);  // now waits its time-out
    EXPECT_GE(secondsSince(t0), 0.05);
    EXPECT_LT(ports.inQueueLength(1), 0);
    const std::string err = log.take();
    EXPECT_EQ(err,
              "COM1: " + com1.slavePath() + ": line hung up (port closed)\n");
    EXPECT_EQ(ports.close(1), 0);
    EXPECT_EQ(ports.state(1), PortState::closed);
}

// Every call that needs an open port, on one never opened, one closed
// after an open, one failed on a hung-up line, and on numbers that are no
// port: refused at once (a zero time-out for the read), nothing reported.
struct PortCall {
    const char* what;
    int (*call)(Ports&, int);
};

const PortCall kPortCalls[] = {
    {"ComRd",
     [](Ports& p, int n) {
         unsigned char b[1];
         return p.read(n, b);
     }},
    {"GetInQLen", [](Ports& p, int n) { return p.inQueueLength(n); }},
    {"FlushInQ", [](Ports& p, int n) { return p.flushIn(n); }},
    {"FlushOutQ", [](Ports& p, int n) { return p.flushOut(n); }},
    {"SetCTSMode", [](Ports& p, int n) { return p.setCtsMode(n, true); }},
    {"setLineRate", [](Ports& p, int n) { return p.setLineRate(n, 10473); }},
};

TEST_F(SerialTest, CallsOnAPortThatIsNotOpenAreRefused) {
    Ports fresh(com1.slavePath(), com2.slavePath(), log.sink());
    ASSERT_EQ(fresh.setTimeout(1, 0.0), 0);
    ASSERT_EQ(ports.setTimeout(1, 0.0), 0);
    ASSERT_EQ(ports.setTimeout(2, 0.0), 0);
    ASSERT_EQ(ports.open(2, k9600), 0);
    ASSERT_EQ(ports.close(2), 0);
    ASSERT_EQ(ports.open(1, k9600), 0);
    com1.hangUp();
    unsigned char b[1];
    log.clear();
    EXPECT_LT(ports.read(1, b), 0);
    EXPECT_EQ(lineCount(log.take()), 1);
    ASSERT_EQ(ports.state(1), PortState::failed);
    ASSERT_EQ(ports.state(2), PortState::closed);

    log.clear();
    for (const PortCall& c : kPortCalls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(fresh, 1), kNotOpen) << "never opened";
        EXPECT_EQ(c.call(ports, 2), kNotOpen) << "closed";
        EXPECT_EQ(c.call(ports, 1), kNotOpen) << "failed";
        for (int bad : {0, 3, -1})
            EXPECT_EQ(c.call(ports, bad), kBadPort) << bad;
    }
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(ports.state(1), PortState::failed);
    EXPECT_EQ(ports.state(2), PortState::closed);
}

// ---- queues and control
// -----------------------------------------------------------

TEST_F(SerialTest, GetInQLenCountsTheWaitingBytes) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    EXPECT_EQ(ports.inQueueLength(1), 0);
    ASSERT_TRUE(com1.deliver("1234567"));
    EXPECT_EQ(ports.inQueueLength(1), 7);
    unsigned char b[3];
    ASSERT_EQ(ports.read(1, b), 3);
    EXPECT_EQ(ports.inQueueLength(1), 4);
}

TEST_F(SerialTest, FlushInQDiscardsWhatWaits) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 0.0), 0);
    ASSERT_TRUE(com1.deliver("stale"));
    EXPECT_EQ(ports.flushIn(1), 0);
    EXPECT_EQ(ports.inQueueLength(1), 0);
    unsigned char b[8];
    EXPECT_EQ(ports.read(1, b), 0);
    // What comes after the flush is kept.
    ASSERT_EQ(ports.setTimeout(1, 2.0), 0);
    ASSERT_TRUE(com1.write("new"));
    EXPECT_EQ(ports.read(1, std::span(b, 3)), 3);
    EXPECT_EQ(str(b, 3), "new");
    // Bytes the driver has handed over, read ahead but not yet taken, go
    // too: the next capture does not start with the last one's bytes.
    ASSERT_TRUE(com1.deliver("old"));
    EXPECT_EQ(ports.read(1, std::span(b, 1)), 1);
    EXPECT_EQ(ports.flushIn(1), 0);
    EXPECT_EQ(ports.inQueueLength(1), 0);
    ASSERT_TRUE(com1.write("!"));
    EXPECT_EQ(ports.read(1, std::span(b, 1)), 1);
    EXPECT_EQ(str(b, 1), "!");
}

TEST_F(SerialTest, FlushOutQDiscardsWithoutSending) {
    // A pty hands written bytes to the other end at once, so it never has
    // an output queue to discard: what can be seen is that the flush is
    // accepted on an open port and sends nothing.
    ASSERT_EQ(ports.open(1, k9600), 0);
    EXPECT_EQ(ports.flushOut(1), 0);
    EXPECT_EQ(com1.readMaster(50), "");
}

TEST_F(SerialTest, OpenDiscardsStaleInput) {
    ASSERT_TRUE(com1.deliver("old"));
    ASSERT_EQ(ports.open(1, k9600), 0);
    EXPECT_EQ(ports.inQueueLength(1), 0);
}

TEST_F(SerialTest, CloseComOnAClosedPortDoesNothing) {
    EXPECT_EQ(ports.close(1), 0);
    EXPECT_EQ(ports.close(1), 0);
    EXPECT_EQ(ports.state(1), PortState::closed);
    EXPECT_EQ(ports.close(3), kBadPort);
}

TEST_F(SerialTest, CloseGivesBackTheSettingsItFound) {
    termios before{};
    ASSERT_EQ(::tcgetattr(com1.slave(), &before), 0);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL | IXON | IXOFF;
    ::cfsetospeed(&before, B2400);
    ::cfsetispeed(&before, B2400);
    ASSERT_EQ(::tcsetattr(com1.slave(), TCSANOW, &before), 0);
    ASSERT_EQ(ports.open(1, LineSettings{10473, 1, 7, 2, 16, 16}), 0);
    ASSERT_EQ(ports.close(1), 0);
    const termios after = attr(com1);
    // All but the echo and the driver's own XON/XOFF, which stay off so
    // that the next open is quiet from its first instant (quiet.h).
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), ICANON | ISIG);
    EXPECT_EQ(after.c_iflag & (ICRNL | IXON | IXOFF), ICRNL);
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B2400));
    EXPECT_EQ(com1.lineRate(), 2400u);
}

TEST_F(SerialTest, SetCtsModeSwitchesHardwareHandshake) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setCtsMode(1, true), 0);
    EXPECT_NE(attr(com1).c_cflag & CRTSCTS, 0u);
    ASSERT_EQ(ports.setCtsMode(1, false), 0);
    EXPECT_EQ(attr(com1).c_cflag & CRTSCTS, 0u);
}

TEST_F(SerialTest, SetLineRateChangesOnlyTheRate) {
    EXPECT_LT(ports.lineRate(1), 0);
    ASSERT_EQ(ports.open(1, LineSettings{9600, 3, 8, 2, 512, 512}), 0);
    ASSERT_EQ(ports.setLineRate(1, 10473), 0);
    EXPECT_EQ(com1.lineRate(), 10473u);
    EXPECT_EQ(ports.lineRate(1), 10473);
    const termios t = attr(com1);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CMSPAR, 0u);
    EXPECT_EQ(t.c_lflag & ICANON, 0u);
    ASSERT_EQ(ports.setLineRate(1, 5), 0);
    EXPECT_EQ(com1.lineRate(), 5u);
    EXPECT_EQ(ports.setLineRate(1, 0), kBadSetting);
    EXPECT_EQ(com1.lineRate(), 5u);
}

}  // namespace
}  // namespace rte::serial

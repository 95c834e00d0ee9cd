// Waiting on both ports at once (Ports::waitForInput), for a reader that
// takes each port's bytes as they come.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "serial/serial_ports.h"
#include "support/elapsed.h"
#include "support/fault_line.h"
#include "support/pty.h"
#include "support/waiting_call.h"
#include "util/diagnostics.h"
#include "util/result.h"

namespace rte::serial {
namespace {

using test::Clock;
using test::PtyPair;
using test::secondsSince;

class SerialWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com1.ok() && com2.ok());
        ASSERT_EQ(ports.open(1, LineSettings{}), 0);
        ASSERT_EQ(ports.open(2, LineSettings{}), 0);
        ports.setTimeout(1, 0);
        ports.setTimeout(2, 0);
    }
    PtyPair com1, com2;
    Ports ports{com1.slavePath(), com2.slavePath()};
};

TEST_F(SerialWait, TellsWhichPortsHaveInputAndReadsNothing) {
    // Nothing waits: the time passes, nothing to tell.
    EXPECT_EQ(ports.waitForInput(0.02), 0);
    ASSERT_TRUE(com2.deliver("ab"));
    EXPECT_EQ(ports.waitForInput(5), 2);
    EXPECT_EQ(ports.waitForInput(5), 2) << "the wait read nothing";
    ASSERT_TRUE(com1.deliver("c"));
    EXPECT_EQ(ports.waitForInput(5), 3);
    unsigned char buf[8];
    EXPECT_EQ(ports.read(2, buf), 2);
    EXPECT_EQ(ports.waitForInput(5), 1);
    EXPECT_EQ(ports.read(1, buf), 1);
    EXPECT_EQ(ports.waitForInput(0), 0);
}

TEST_F(SerialWait, AZeroWaitStillLooksOnce) {
    // What a reader's last look before it ends relies on.
    ASSERT_TRUE(com1.deliver("x"));
    EXPECT_EQ(ports.waitForInput(0), 1);
}

// A signal whose handler puts a byte on COM1 and then keeps the waiting
// thread past its deadline, as a stop (SIGSTOP) or a late CPU would.
int heldLine = -1;
void putByteAndHold(int) {
    (void)!::write(heldLine, "h", 1);
    const timespec hold{0, 150'000'000};
    ::nanosleep(&hold, nullptr);
}

TEST_F(SerialWait, AWaitHeldPastItsDeadlineLooksOnceMore) {
    heldLine = com1.master();
    struct sigaction sa {
    }, old{};
    sa.sa_handler = putByteAndHold;
    ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
    itimerval in20ms{};
    in20ms.it_value.tv_usec = 20'000;
    ASSERT_EQ(::setitimer(ITIMER_REAL, &in20ms, nullptr), 0);
    // The byte came before the wait was given back: it is told.
    EXPECT_EQ(ports.waitForInput(0.1), 1);
    ::sigaction(SIGALRM, &old, nullptr);
}

TEST_F(SerialWait, BytesReadAheadAreToldWithoutAWait) {
    ASSERT_TRUE(com1.deliver("xyz"));
    unsigned char one[1];
    ASSERT_EQ(ports.read(1, one), 1);  // two left in the read-ahead
    EXPECT_EQ(ports.waitForInput(0), 1);
}

TEST_F(SerialWait, TheWakeDescriptorEndsItWithNothingToTell) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "!", 1), 1);
    const auto t0 = Clock::now();
    EXPECT_EQ(ports.waitForInput(30, fds[0]), 0);
    // Thirty seconds would fail the test's own time limit first.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(20));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(SerialWait, AHangUpIsToldForTheReadToFindAndNeitherPortOpenIsNotOpen) {
    com2.hangUp();
    EXPECT_EQ(ports.waitForInput(5), 2);
    unsigned char buf[4];
    EXPECT_EQ(ports.read(2, buf), kIoError);
    EXPECT_EQ(ports.state(2), PortState::failed);
    EXPECT_EQ(ports.waitForInput(0.01), 0) << "a failed port is not waited on";
    ports.close(1);
    EXPECT_EQ(ports.waitForInput(0.01), kNotOpen);
}

// What ends a wait already under way, both ports silent until then: it
// ends at once (the 30 s would fail the test's time limit first), telling
// the port that has something, or nothing for the wake.
struct DuringCase {
    const char* what;
    int port;  // 1 or 2; 0 for the wake
    bool hangUp;
    int mask;
};

const DuringCase kDuring[] = {
    {"input reaching COM1", 1, false, 1},
    {"input reaching COM2", 2, false, 2},
    {"the wake", 0, false, 0},
    {"COM1 hanging up", 1, true, 1},
    {"COM2 hanging up", 2, true, 2},
};

TEST(SerialWaitUnderWay, EndsAtOnceForEitherPortOrTheWake) {
    for (const DuringCase& c : kDuring) {
        SCOPED_TRACE(c.what);
        PtyPair com[2];
        ASSERT_TRUE(com[0].ok() && com[1].ok());
        Diagnostics said;
        said.setStream(-1);
        Ports ports{com[0].slavePath(), com[1].slavePath(), &said};
        for (int port = 1; port <= 2; ++port) {
            ASSERT_EQ(ports.open(port, LineSettings{}), 0);
            ports.setTimeout(port, 0);
        }
        int wake[2];
        ASSERT_EQ(::pipe(wake), 0);
        int mask = -9;
        test::WaitingCall waiter(
            [&] { mask = ports.waitForInput(30, wake[0]); });
        EXPECT_TRUE(test::waitInPortWait(waiter.tid()));
        if (c.port == 0)
            EXPECT_EQ(::write(wake[1], "!", 1), 1);
        else if (c.hangUp)
            com[c.port - 1].hangUp();
        else
            EXPECT_TRUE(com[c.port - 1].write("x"));
        const double took = waiter.join();
        EXPECT_EQ(mask, c.mask);
        EXPECT_LT(took, 20.0);
        if (c.hangUp) {
            // The read the mask sends the reader to tells the hang-up in
            // the words a read that met it in its own wait uses.
            unsigned char buf[4];
            EXPECT_EQ(ports.read(c.port, buf), kIoError);
            ASSERT_FALSE(said.recent().empty());
            EXPECT_EQ(said.recent().back().cause, "line hung up (port closed)");
        } else if (c.port != 0) {
            unsigned char buf[4];
            EXPECT_EQ(ports.read(c.port, buf), 1);
        }
        ::close(wake[0]);
        ::close(wake[1]);
    }
}

TEST_F(SerialWait, TheWakeStaysWatchedUntilAWaitNamesAnother) {
    int a[2], b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    char c;
    ASSERT_EQ(::write(a[1], "!", 1), 1);
    EXPECT_EQ(ports.waitForInput(30, a[0]), 0);
    ASSERT_EQ(::read(a[0], &c, 1), 1);
    // Drained, it no longer ends a wait; written again, it ends the next.
    auto t0 = Clock::now();
    EXPECT_EQ(ports.waitForInput(0.02, a[0]), 0);
    EXPECT_GE(secondsSince(t0), 0.02);
    ASSERT_EQ(::write(a[1], "!", 1), 1);
    t0 = Clock::now();
    EXPECT_EQ(ports.waitForInput(30, a[0]), 0);
    EXPECT_LT(secondsSince(t0), 20.0);
    // A wait naming another wake, or none, no longer hears the first.
    for (const int other : {b[0], -1}) {
        t0 = Clock::now();
        EXPECT_EQ(ports.waitForInput(0.02, other), 0);
        EXPECT_GE(secondsSince(t0), 0.02) << other;
    }
    ASSERT_EQ(::write(b[1], "!", 1), 1);
    t0 = Clock::now();
    EXPECT_EQ(ports.waitForInput(30, b[0]), 0);
    EXPECT_LT(secondsSince(t0), 20.0);
    // The ports are heard as before through all of it.
    ASSERT_EQ(::read(b[0], &c, 1), 1);
    ASSERT_TRUE(com2.write("y"));
    EXPECT_EQ(ports.waitForInput(30, b[0]), 2);
    for (const int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

}  // namespace
}  // namespace rte::serial

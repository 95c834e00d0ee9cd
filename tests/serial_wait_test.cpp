// Waiting on both ports at once (Ports::waitForInput), for a reader that
// takes each port's bytes as they come.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "serial/serial_ports.h"
#include "support/pty.h"
#include "util/result.h"

namespace rte::serial {
namespace {

using test::PtyPair;
using Clock = std::chrono::steady_clock;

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
    ASSERT_TRUE(com2.write("ab"));
    ASSERT_TRUE(com2.waitSlaveQueue(2));
    EXPECT_EQ(ports.waitForInput(5), 2);
    EXPECT_EQ(ports.waitForInput(5), 2) << "the wait read nothing";
    ASSERT_TRUE(com1.write("c"));
    ASSERT_TRUE(com1.waitSlaveQueue(1));
    EXPECT_EQ(ports.waitForInput(5), 3);
    unsigned char buf[8];
    EXPECT_EQ(ports.read(2, buf), 2);
    EXPECT_EQ(ports.waitForInput(5), 1);
    EXPECT_EQ(ports.read(1, buf), 1);
    EXPECT_EQ(ports.waitForInput(0), 0);
}

TEST_F(SerialWait, AZeroWaitStillLooksOnce) {
    // What a reader's last look before it ends relies on.
    ASSERT_TRUE(com1.write("x"));
    ASSERT_TRUE(com1.waitSlaveQueue(1));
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
    ASSERT_TRUE(com1.write("xyz"));
    ASSERT_TRUE(com1.waitSlaveQueue(3));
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

}  // namespace
}  // namespace rte::serial

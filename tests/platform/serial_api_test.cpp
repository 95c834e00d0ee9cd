// The serial-port API functions of platform.h on a headless engine whose
// COM ports are pseudo-terminals: results, waits and trace lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform.h"
#include "support/all_ok.h"
#include "support/api_engine.h"
#include "support/elapsed.h"
#include "support/pty.h"

namespace rte::serial {
namespace {

using test::Clock;
using test::PtyPair;
using test::secondsSince;

// Members are built in declaration order, so both pseudo-terminals exist before the engine is
// given their slave paths, and the engine goes first at the end. SetUp stops a test before its
// body when one of the three did not come up.
class SerialApiTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::allOk(com1, com2, api)); }
    PtyPair com1, com2;
    test::ApiEngine api{com1.slavePath(), com2.slavePath()};
};

TEST_F(SerialApiTest, TheMonitorsCallsAndTheirTrace) {
    EXPECT_EQ(OpenComConfig(1, "", 10400, 0, 8, 1, 512, 512), 0);
    EXPECT_EQ(OpenComConfig(2, "", 10400, 0, 8, 1, 512, 512), 0);
    // Read back from the terminal itself: 10400 is not one of the POSIX speed constants, so a
    // result of 0 alone would not show that the line took it.
    EXPECT_EQ(com1.lineRate(), 10400u);
    EXPECT_EQ(SetCTSMode(1, 0), 0);
    EXPECT_EQ(FlushInQ(1), 0);
    EXPECT_EQ(FlushOutQ(1), 0);
    EXPECT_EQ(SetComTime(1, 0.001), 0);
    ASSERT_TRUE(com1.deliver("\x5a"));
    // Counting leaves the byte in the queue, so the read below still gets it.
    EXPECT_EQ(GetInQLen(1), 1);
    unsigned char b = 0;
    EXPECT_EQ(ComRd(1, &b, 1), 1);
    EXPECT_EQ(b, 0x5a);
    EXPECT_EQ(ComRd(1, &b, 1), 0);  // silent now: the 1 ms time-out
    EXPECT_EQ(CloseCom(1), 0);
    EXPECT_EQ(CloseCom(2), 0);
    // Closing a port that is already closed succeeds again, and is traced again.
    EXPECT_EQ(CloseCom(2), 0);
    const std::vector<std::string> expected = {
        "OpenComConfig(1, \"\", 10400, 0, 8, 1, 512, 512) = 0",
        "OpenComConfig(2, \"\", 10400, 0, 8, 1, 512, 512) = 0",
        "SetCTSMode(1, 0) = 0",
        "FlushInQ(1) = 0",
        "FlushOutQ(1) = 0",
        "SetComTime(1, 0.001) = 0",
        "GetInQLen(1) = 1",
        "ComRd(1, &, 1) = 1",
        "ComRd(1, &, 1) = 0",
        "CloseCom(1) = 0",
        "CloseCom(2) = 0",
        "CloseCom(2) = 0",
    };
    EXPECT_EQ(api.traceLines(), expected);
}

TEST_F(SerialApiTest, BadArgumentsAreRefusedAtOnce) {
    unsigned char b[4];
    EXPECT_LT(OpenComConfig(3, "", 9600, 0, 8, 1, 512, 512), 0);
    EXPECT_LT(OpenComConfig(1, "", 9600, 5, 8, 1, 512, 512), 0);
    EXPECT_LT(SetCTSMode(1, 2), 0);
    EXPECT_LT(SetComTime(1, -1.0), 0);
    ASSERT_EQ(OpenComConfig(1, "", 9600, 0, 8, 1, 512, 512), 0);
    const auto t0 = Clock::now();  // the 10 s time-out is not waited for
    EXPECT_LT(ComRd(1, b, -1), 0);
    EXPECT_LT(ComRd(1, nullptr, 4), 0);
    EXPECT_LT(ComRd(3, b, 1), 0);
    // The bound of 5 s lies well under the 10 s time-out, yet leaves room for a slow machine.
    EXPECT_LT(secondsSince(t0), 5.0);
    // With a count of 0 nothing is stored, so the null buffer refused above for 4 bytes is
    // accepted here.
    EXPECT_EQ(ComRd(1, nullptr, 0), 0);
}

TEST_F(SerialApiTest, AClosedPortWaitsItsTimeOut) {
    EXPECT_EQ(SetComTime(2, 0.05), 0);  // before the open: it counts
    unsigned char b;
    const auto t0 = Clock::now();
    // The port was never opened, so the read fails, but only after its 50 ms; bad arguments fail
    // at once.
    EXPECT_LT(ComRd(2, &b, 1), 0);
    EXPECT_GE(secondsSince(t0), 0.05);
    EXPECT_LT(GetInQLen(2), 0);
    EXPECT_LT(FlushInQ(2), 0);
}

TEST(SerialApiWithoutEngine, CallsAreRefused) {
    // The engine taken out is held here and put back at the end. The checks between are EXPECTs,
    // which do not leave the test early, so a failed one cannot skip that step.
    auto saved = setEngine(nullptr);
    unsigned char b;
    EXPECT_LT(OpenComConfig(1, "", 9600, 0, 8, 1, 512, 512), 0);
    EXPECT_LT(ComRd(1, &b, 1), 0);
    EXPECT_LT(CloseCom(1), 0);
    EXPECT_LT(GetInQLen(1), 0);
    setEngine(std::move(saved));
}

}  // namespace
}  // namespace rte::serial

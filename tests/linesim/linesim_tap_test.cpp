// linesim's virtual Y-cable: what an end writes reaches the other end and
// the watched line, whole and in order, the chosen frame with its last
// byte inverted, each direction on its own watched port or both on COM1.
#include "linesim_tap.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/linesim_support.h"

namespace {

using linesim::test::Bytes;
using linesim::test::Port;

// Each case opens two virtual lines, `ends` with the links master and slave and `watched` with
// com1 and com2, and runs the tap between them on a thread of its own. One request goes in at the
// master and one answer at the slave; each is read at the far end and then on the watched port
// that mirrors it. The case's `corrupt` number picks the frame expected to arrive spoiled: 1 the
// request, 2 the answer, 0 neither.
TEST(LinesimTap, RelaysEachDirectionAndMirrorsIt) {
    struct Case {
        const char* what;
        bool bus;
        std::uint64_t corrupt;
    } cases[] = {
        {"tap, nothing corrupted", false, 0},
        {"tap, the answer's CRC corrupted", false, 2},
        {"bus: both directions on COM1, the request corrupted", true, 1},
    };
    const Bytes request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9};
    const Bytes answer = {0x01, 0x83, 0x02, 0xC0, 0xF1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        linesim::test::TempDir dir("linesim-tap");
        ASSERT_TRUE(dir.ok()) << dir.why();
        auto watched = linesim::test::openLine(dir);
        ASSERT_TRUE(watched);
        std::string why;
        auto ends = linesim::Line::open(dir.path, why, "master", "slave");
        ASSERT_TRUE(ends) << why;
        linesim::TapSettings settings;
        // Ten bits at 115200 baud take 86.8 microseconds, rounded up to 87.
        settings.byteTime = std::chrono::microseconds(87);  // 115200 8N1
        settings.bus = c.bus;
        settings.corrupt = c.corrupt;
        linesim::Tap cable(*ends, *watched, settings);
        linesim::Stop stop;
        bool ran = false;
        std::string relayWhy;
        std::thread relay([&] { ran = cable.run(stop, relayWhy); });
        Port master(dir.path + "/master"), slave(dir.path + "/slave");
        Port com1(dir.path + "/com1"), com2(dir.path + "/com2");
        auto spoiled = [](Bytes b, bool spoil) {
            // XOR with 0xFF flips every bit of the last byte: the answer's 0xF1 becomes 0x0E.
            if (spoil) b.back() ^= 0xFF;
            return b;
        };
        const Bytes req = spoiled(request, c.corrupt == 1);
        const Bytes ans = spoiled(answer, c.corrupt == 2);
        ASSERT_EQ(::write(master.fd, request.data(), request.size()),
                  static_cast<ssize_t>(request.size()));
        EXPECT_EQ(slave.read(request.size()), req);
        EXPECT_EQ(com1.read(request.size()), req);
        // Sent only after the request was read at the far end, so the answer is surely the second
        // frame.
        ASSERT_EQ(::write(slave.fd, answer.data(), answer.size()),
                  static_cast<ssize_t>(answer.size()));
        EXPECT_EQ(master.read(answer.size()), ans);
        EXPECT_EQ((c.bus ? com1 : com2).read(answer.size()), ans);
        EXPECT_EQ(cable.frames(), 2u);
        // Nothing more on either watched port: the other gets nothing.
        EXPECT_TRUE(com2.read(1, std::chrono::milliseconds(50)).empty());
        EXPECT_TRUE(com1.read(1, std::chrono::milliseconds(50)).empty());
        // Must come before the join, which waits for run() to return; `ran` and `relayWhy` are
        // read only after it.
        stop.fire();
        relay.join();
        EXPECT_TRUE(ran) << relayWhy;
    }
}

}  // namespace

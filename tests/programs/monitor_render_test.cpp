// How duotap renders a capture: lines of 24 entries "Txx " (tag, two
// lower-case hex digits, a blank), 96 characters when full.  Known bytes go
// on COM1 after REBRE's flush; the table printed afterwards must be exactly
// the expected one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/monitor_session.h"

namespace rte::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

struct RenderCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string>
        lines;  // empty: the table of capture::renderLines()
    int seconds = 2;
    friend void PrintTo(const RenderCase& c, std::ostream* os) {
        *os << c.name;
    }
};

std::vector<std::uint8_t> counting(int n, int mul, int add) {
    std::vector<std::uint8_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<std::uint8_t>(i * mul + add));
    return v;
}

// The one popup of the configuration the script applies.
const char* const kApplied = "Atenció! BaudRate Real | 9600.00 bauds";

class MonitorRender : public SessionTest<::testing::TestWithParam<RenderCase>> {
};

TEST_P(MonitorRender, ShowsTheCaptureAsTheTable) {
    const RenderCase& c = GetParam();
    s.start("commit CONFIG\ncommit SCONFI\nset 2 11 " +
            std::to_string(c.seconds) + "\ncommit REBRE\nprint 2 2\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    ASSERT_TRUE(s.com(1).write(std::span<const unsigned char>(c.bytes)));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    const auto table = textRecord(r.out, 2, 2);
    ASSERT_TRUE(table.has_value()) << r.out;

    std::vector<capture::Entry> entries;
    for (std::size_t i = 0; i < c.bytes.size() && i < 1500; ++i)
        entries.push_back({'R', c.bytes[i]});
    const std::vector<std::string> want =
        c.lines.empty() ? capture::renderLines(entries) : c.lines;
    EXPECT_EQ(*table, want);
    if (c.bytes.size() >= 1500) {
        // A full buffer: 63 lines, the last with 12 entries, the last of
        // them the 1500th record, whose data byte is 0x00: only its tag
        // tells the buffer is full, and the user is told so.
        ASSERT_EQ(table->size(), 63u);
        EXPECT_EQ(table->back().size(), 48u);
        ASSERT_EQ(c.bytes[1499], 0x00);
        EXPECT_EQ(table->back().substr(44), "R00 ");
        EXPECT_THAT(popups(r.out),
                    ElementsAre(kApplied,
                                StartsWith("Atenció! | Captura plena: 1500 ")));
    } else {
        EXPECT_THAT(popups(r.out), ElementsAre(kApplied));
    }

    // Shape: every line but the last is full, each ends with a blank.
    for (std::size_t i = 0; i < table->size(); ++i) {
        const std::string& l = (*table)[i];
        if (i + 1 < table->size()) {
            EXPECT_EQ(l.size(), 96u) << "line " << i;
        }
        ASSERT_FALSE(l.empty()) << "line " << i;
        EXPECT_EQ(l.back(), ' ') << "line " << i;
    }
    // One insertion per line, numbered in order.
    const auto inserts = traceCalls(r.trace, "InsertTextBoxLine(");
    std::size_t lineInserts = 0;
    for (const std::string& l : inserts)
        if (l.find(", 2, " + std::to_string(lineInserts) + ", \"") !=
            std::string::npos)
            ++lineInserts;
    EXPECT_EQ(lineInserts, want.size());
}

INSTANTIATE_TEST_SUITE_P(
    Records, MonitorRender,
    ::testing::Values(
        RenderCase{"None", {}, {}}, RenderCase{"One", {0x41}, {"R41 "}},
        RenderCase{"DataBytes",
                   {0x00, 0x0a, 0xa0, 0xff, 0x00},
                   {"R00 R0a Ra0 Rff R00 "}},
        RenderCase{"TwentyFour",
                   counting(24, 1, 0x30),
                   {"R30 R31 R32 R33 R34 R35 R36 R37 R38 R39 R3a R3b R3c R3d "
                    "R3e R3f R40 R41 R42 R43 R44 R45 R46 R47 "}},
        RenderCase{"TwentyFive", counting(25, 11, 0), {}},
        // Every byte value once, a zero first: 11 lines, the last of 16.
        RenderCase{"AllByteValues", counting(256, 1, 0), {}},
        // COM2 silent: one record per pass, each pass waiting COM2's 1 ms,
        // so 1500 records take about 1.5 s; more bytes than fit are sent.
        RenderCase{"Full", counting(1600, 7, 3), {}, 5}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rte::test

// The capture text as duotap writes it: every byte under both tags comes
// back as it went, 24 entries a text-box line, and the text box's lines
// are read as strictly as duotap writes them.
#include "capture_text.h"

#include <gtest/gtest.h>

#include "support/test_names.h"

namespace {

using capture::Entry;

// The T byte is 255 minus the R byte, and the two never match because 255 is odd, so swapped tags
// or bytes would show in the comparison.
std::vector<Entry> everyByteUnderBothTags() {
    std::vector<Entry> v;
    for (int b = 0; b < 256; ++b) {
        v.push_back({'R', static_cast<std::uint8_t>(b)});
        v.push_back({'T', static_cast<std::uint8_t>(255 - b)});
    }
    return v;
}

TEST(CaptureText, EveryByteRoundTripsThroughAFileAndTheTextBox) {
    const std::vector<Entry> all = everyByteUnderBothTags();
    const std::string text = capture::render(all);
    ASSERT_EQ(text.size(), all.size() * 4);
    EXPECT_EQ(text.substr(0, 16), "R00 Tff R01 Tfe ");
    std::vector<Entry> back;
    capture::Fault fault;
    ASSERT_TRUE(capture::parse(text, back, fault)) << fault.cause;
    EXPECT_EQ(back, all);

    const std::vector<std::string> lines = capture::renderLines(all);
    // The division rounds up: 512 entries fill 21 lines and leave 8, so 22 lines, the last of 32
    // characters. The remainder check below holds only while the count is no multiple of 24.
    ASSERT_EQ(lines.size(), (all.size() + 23) / 24);
    EXPECT_EQ(lines[0].size(), 96u);
    EXPECT_EQ(lines.back().size(), all.size() % 24 * 4);
    // back still holds the entries from parse, so the comparison also shows that parseLines
    // replaces the list instead of adding to it.
    ASSERT_TRUE(capture::parseLines(lines, back));
    EXPECT_EQ(back, all);
    EXPECT_TRUE(capture::renderLines({}).empty());
}

TEST(CaptureText, AFileMayEndInOneLineEndAndUseCapitalDigits) {
    std::vector<Entry> back;
    capture::Fault fault;
    for (const char* text : {"R4A T0b \n", "R4A T0b \r\n"}) {
        ASSERT_TRUE(capture::parse(text, back, fault)) << text;
        EXPECT_EQ(back, (std::vector<Entry>{{'R', 0x4a}, {'T', 0x0b}}));
    }
    EXPECT_FALSE(capture::parse("R4a \n\n", back, fault));
    // The entry takes offsets 0 to 3, and the fault is placed at the first of the two line ends.
    EXPECT_EQ(fault.offset, 4u);
    EXPECT_FALSE(capture::parse("", back, fault));
    EXPECT_EQ(fault.cause, "no records");
}

struct BadLine {
    const char* what;
    const char* line;
};

class CaptureTextBadLine : public testing::TestWithParam<BadLine> {};

TEST_P(CaptureTextBadLine, IsNotReadAsEntries) {
    std::vector<Entry> out;
    // The first line is good, so the refusal comes from the second: one bad line refuses them all.
    EXPECT_FALSE(capture::parseLines({"R41 ", GetParam().line}, out));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureTextBadLine,
    testing::Values(BadLine{"a capital digit", "R4A "},
                    BadLine{"another tag", "X41 "},
                    BadLine{"an entry cut short", "R41 T4"},
                    BadLine{"no blank after the digits", "R41-"},
                    BadLine{"a line end inside", "R41\n"},
                    BadLine{"one digit", "R4 "}),
    rte::test::NameFromWhat{});

}  // namespace

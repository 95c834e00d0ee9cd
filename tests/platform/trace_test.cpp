// How the call trace writes a string argument, which the tests read back
// as their oracle: in double quotes, a quote, a backslash and every control
// byte escaped, so that one call is always one line and a string never
// reads as more arguments; bytes from 0x80 kept as they are.
#include "engine/trace.h"

#include <gtest/gtest.h>

#include <string>

#include "platform.h"
#include "support/api_engine.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/test_names.h"

namespace rte::test {
namespace {

struct Escape {
    const char* what;
    std::string text;
    const char* traced;  // between the quotes
};

const Escape kEscapes[] = {
    {"plain text", "COM1 R:", "COM1 R:"},
    {"a double quote", "a\"b", "a\\\"b"},
    {"a quote that would end the string", "\", 2) = 0", "\\\", 2) = 0"},
    {"a backslash", "C:\\dades", "C:\\\\dades"},
    {"a backslash before a quote", "\\\"", "\\\\\\\""},
    {"line end, return and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
    {"a NUL and the other control bytes", std::string("\x00\x01\x1b\x1f", 4),
     "\\x00\\x01\\x1b\\x1f"},
    {"DEL", "x\x7fy", "x\\x7fy"},
    {"bytes from 0x80 as they are", "Atenci\xc3\xb3 \x80\xff",
     "Atenci\xc3\xb3 \x80\xff"},
    {"a blank and the last printable", " ~", " ~"},
};

void PrintTo(const Escape& c, std::ostream* os) { *os << c.what; }

class TraceEscapes : public testing::TestWithParam<Escape> {};

TEST_P(TraceEscapes, OneStringOneQuotedArgument) {
    const Escape& c = GetParam();
    TempDir dir("trace");
    ASSERT_TRUE(dir.ok()) << dir.why();
    Trace t;
    std::string why;
    ASSERT_TRUE(t.open(dir.file("trace.txt"), why)) << why;
    t.call("F", {std::string_view(c.text), 7LL}, 0LL);
    EXPECT_EQ(readWholeFile(dir.file("trace.txt")),
              std::string("F(\"") + c.traced + "\", 7) = 0\n");
}

INSTANTIATE_TEST_SUITE_P(Table, TraceEscapes, testing::ValuesIn(kEscapes),
                         NameFromWhat{});

// A trace left on through a long capture once grew without end (27 KB a
// second while nothing came).  A run writes at most its limit, the last
// line saying why, and nothing after it; an earlier run's lines in the
// file do not count against this run.
TEST(TraceLimit, ARunStopsAtItsLimitWithOneLastLine) {
    TempDir dir("trace");
    ASSERT_TRUE(dir.ok()) << dir.why();
    const std::string file = dir.file("trace.txt");
    const std::string earlier(5000, '#');
    ASSERT_TRUE(writeWholeFile(file, earlier + "\n"));
    Trace t;
    std::string why;
    ASSERT_TRUE(t.open(file, why)) << why;
    t.setLimit(2000);
    int calls = 0;
    for (; t.enabled() && calls < 1000; ++calls)
        t.call("ComRd", {1LL, TracePtr{}, static_cast<long long>(calls)}, 0LL);
    EXPECT_FALSE(t.enabled()) << "never stopped";
    const std::string after = readWholeFile(file);
    t.call("ComRd", {1LL, TracePtr{}, 1LL}, 0LL);
    EXPECT_EQ(readWholeFile(file), after)
        << "a call after the stop was written";
    ASSERT_TRUE(after.starts_with(earlier + "\n"));
    const std::string run = after.substr(earlier.size() + 1);
    EXPECT_LE(run.size(), 2000u);
    EXPECT_GT(run.size(), 2000u - 200u) << "stopped well before its limit";
    const std::vector<std::string> lines = RunResult::lines(run);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(),
              "# trace stopped: this run has written " +
                  std::to_string(run.size() - lines.back().size() - 1) +
                  " bytes, and 2000 is the most it writes; later calls are "
                  "not traced");
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
        EXPECT_EQ(lines[k], "ComRd(1, &, " + std::to_string(k) + ") = 0");
}

TEST(TraceArguments, EachKindInItsOwnForm) {
    TempDir dir("trace");
    ASSERT_TRUE(dir.ok()) << dir.why();
    Trace t;
    std::string why;
    ASSERT_TRUE(t.open(dir.file("trace.txt"), why)) << why;
    t.call("G", {-5LL, 0.001, TracePtr{}, traceStr(nullptr), TraceHex8{0x183},
                 TraceHex16{0xb}, TraceHex{0x3fb}});
    t.call("H", {}, TraceHex8{0xff});
    EXPECT_EQ(readWholeFile(dir.file("trace.txt")),
              "G(-5, 0.001, &, &, 0x83, 0x000b, 0x3fb)\nH() = 0xff\n");
}

// The API's calls go through the same escaping: a program's text with a
// quote and a line end stays one line of the trace.
TEST(TraceArguments, TheApiTracesAProgramsTextEscaped) {
    ApiEngine api;
    ASSERT_TRUE(api.ok()) << api.why();
    EXPECT_EQ(MessagePopup("Av\"s\x7f", "l\\nia\n2"), 0);
    EXPECT_EQ(api.traceLines(),
              std::vector<std::string>{
                  "MessagePopup(\"Av\\\"s\\x7f\", \"l\\\\nia\\n2\") = 0"});
}

}  // namespace
}  // namespace rte::test

// How the call trace writes a string argument, which the tests read back
// as their oracle: in double quotes, a quote, a backslash and every control
// byte escaped, so that one call is always one line and a string never
// reads as more arguments; bytes from 0x80 kept as they are.
#include "trace.h"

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

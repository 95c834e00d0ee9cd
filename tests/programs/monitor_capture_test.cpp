// duotap's main job, driven by scripts on two pseudo-terminal lines: port
// configuration and its messages, the tagged capture and the receive
// command.  The test puts bytes on the lines while the program captures,
// after it has seen REBRE's flush in the call trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/monitor_session.h"

namespace rte::test {
namespace {

using MonitorReceive = SessionTest<>;

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

std::vector<capture::Entry> com1Entries(const std::string& bytes) {
    std::vector<capture::Entry> v;
    for (unsigned char c : bytes) v.push_back({'R', c});
    return v;
}

// ---- port configuration
// ---------------------------------------------------------

TEST(MonitorConfig, TellsTheRateAStandardUartReallyMakes) {
    struct Case {
        int baud;
        const char* text;
    };
    const Case cases[] = {
        {110, "110.03 bauds"},
        {1200, "1200.00 bauds"},
        {9600, "9600.00 bauds"},
        {10400, "10472.73 bauds"},
        {15000, "14400.00 bauds"},
        {19200, "19200.00 bauds"},
        {56000, "57600.00 bauds"},
        {57600, "57600.00 bauds"},
        {115200, "115200.00 bauds"},
        {0, "BaudRate no vàlid"},
        {-9600, "BaudRate no vàlid"},
        // Beyond a UART's reach the open still goes on, and the popup
        // says what the matter is instead of contradicting "Configurat!".
        {230401, "Un UART estàndard no arriba a 230401 bauds"},
        {250000, "Un UART estàndard no arriba a 250000 bauds"},
        {2000000000, "Un UART estàndard no arriba a 2000000000 bauds"},
        // Below 2 baud the divisor passes the 16 bits of the latch: no
        // "1.00 bauds" a UART cannot make.
        {2, "2.00 bauds"},
        {1, "Un UART estàndard no baixa a 1 bauds"},
    };
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    std::string script;
    for (const Case& c : cases)
        script += "commit CONFIG\nset 1 8 " + std::to_string(c.baud) +
                  "\ncommit SCONFI\n";
    const RunResult r = s.run(script);
    expectCleanEnd(r);
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(std::string("Atenció! BaudRate Real | ") + c.text);
    EXPECT_THAT(popups(r.out), ElementsAreArray(expected));

    // Every rate, valid or not, is passed on to both opens, after the
    // message has been dismissed.
    const std::vector<std::string> calls = RunResult::lines(r.trace);
    std::size_t at = 0;
    for (const Case& c : cases) {
        const std::string b = std::to_string(c.baud);
        const std::vector<std::string> order = {
            "MessagePopup(\"Atenció! BaudRate Real\"",
            "OpenComConfig(1, \"\", " + b + ",",
            "OpenComConfig(2, \"\", " + b + ",",
            "SetCtrlAttribute(",
        };
        for (const std::string& want : order) {
            while (at < calls.size() && calls[at].rfind(want, 0) != 0) ++at;
            ASSERT_LT(at, calls.size()) << "missing, in order: " << want;
        }
    }
}

TEST(MonitorConfig, HalfwayRateIsEitherNeighbourNeverACrash) {
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    const RunResult r =
        s.run("commit CONFIG\nset 1 8 230400\ncommit SCONFI\nprint 2 5\n");
    expectCleanEnd(r);
    EXPECT_THAT(
        popups(r.out),
        ElementsAre(AnyOf(Eq("Atenció! BaudRate Real | 115200.00 bauds"),
                          Eq("Atenció! BaudRate Real | Un UART estàndard no "
                             "arriba a 230400 bauds"))));
}

TEST(MonitorConfig, OpensBothPortsWithTheSixSettings) {
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    const RunResult r = s.run(
        "commit CONFIG\n"
        "set 1 8 10400\nset 1 4 2\nset 1 3 7\nset 1 2 2\n"
        "set 1 6 1024\nset 1 7 2048\n"
        "commit SCONFI\n"
        "commit CONFIG\n"
        "set 1 8 19200\nset 1 4 0\nset 1 3 8\nset 1 2 1\n"
        "commit SCONFI\n");
    expectCleanEnd(r);
    EXPECT_THAT(
        traceCalls(r.trace, "OpenComConfig("),
        ElementsAre("OpenComConfig(1, \"\", 10400, 2, 7, 2, 1024, 2048) = 0",
                    "OpenComConfig(2, \"\", 10400, 2, 7, 2, 1024, 2048) = 0",
                    "OpenComConfig(1, \"\", 19200, 0, 8, 1, 1024, 2048) = 0",
                    "OpenComConfig(2, \"\", 19200, 0, 8, 1, 1024, 2048) = 0"));
    // Settings are read in their order: 8, 6, 7, 3, 2, 4.
    std::vector<std::string> reads;
    for (const std::string& l : traceCalls(r.trace, "GetCtrlVal("))
        reads.push_back(l.substr(0, l.find(", &")));
    ASSERT_GE(reads.size(), 6u);
    const std::string cp = reads[0].substr(11, reads[0].find(',') - 11);
    std::vector<std::string> want;
    for (int c : {8, 6, 7, 3, 2, 4})
        want.push_back("GetCtrlVal(" + cp + ", " + std::to_string(c));
    EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + 6), want);
}

// What the status box holds after SCONFI, for each way the opens can go.
// Control 4 becomes operable in every case.
struct OpenCase {
    const char* name;
    bool com1, com2;  // does the port exist
    friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }
};

class MonitorStatusAfterConfig
    : public SessionTest<::testing::TestWithParam<OpenCase>> {};

TEST_P(MonitorStatusAfterConfig, SaysWhichPortsFailed) {
    const OpenCase& c = GetParam();
    if (!c.com1) s.options.env["RTE_COM1"] = s.dir() + "/no-such-port";
    if (!c.com2) s.options.env["RTE_COM2"] = s.dir() + "/no-such-port";
    // A capture first, so the box holds its legend before the second SCONFI.
    const RunResult r = s.run("print 2 4\n" + kConfigure +
                              "print 2 5\nprint 2 4\n"
                              "set 2 11 0\ncommit REBRE\nprint 2 5\n" +
                              kConfigure + "print 2 5\n");
    expectCleanEnd(r);
    EXPECT_THAT(RunResult::lines(r.out),
                ::testing::Contains("ctrl 2 4: value=0 dimmed=1"));
    EXPECT_THAT(RunResult::lines(r.out),
                ::testing::Contains("ctrl 2 4: value=0 dimmed=0"));
    // A port that did not open is named with its device and the cause,
    // and said again, in the same words, under the legend after the
    // capture: the cause is kept until the next apply.
    std::vector<std::string> status, legend{"COM1 R:", "COM2 T:"};
    for (int port : {1, 2}) {
        if (port == 1 ? c.com1 : c.com2) continue;
        const std::string com = "COM" + std::to_string(port);
        status.push_back("No s'ha pogut obrir " + com + " (" + s.dir() +
                         "/no-such-port): no existeix");
        legend.push_back(status.back());
    }
    if (status.empty()) status = {"Configurat!"};
    EXPECT_EQ(boxLines(r, kStatusBox, 0), status);
    EXPECT_EQ(boxLines(r, kStatusBox, 1), legend);
    EXPECT_EQ(boxLines(r, kStatusBox, 2), status);
    if (!c.com1) {
        EXPECT_THAT(r.err, HasSubstr("no-such-port"));
    }
}

INSTANTIATE_TEST_SUITE_P(Opens, MonitorStatusAfterConfig,
                         ::testing::Values(OpenCase{"Both", true, true},
                                           OpenCase{"Com1Fails", false, true},
                                           OpenCase{"Com2Fails", true, false},
                                           OpenCase{"BothFail", false, false}),
                         [](const auto& p) {
                             return std::string(p.param.name);
                         });

TEST(MonitorConfig, SinglePortCaptureWorksWhenTheOtherFailed) {
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    s.options.env["RTE_COM2"] = s.dir() + "/no-such-port";
    s.start(kConfigure + "set 2 11 2\ncommit REBRE\nprint 2 2\nprint 2 5\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    ASSERT_TRUE(s.com(1).write("abc"));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox), ElementsAre("R61 R62 R63 "));
    EXPECT_THAT(boxLines(r, kStatusBox),
                ElementsAre("COM1 R:", "COM2 T:",
                            "No s'ha pogut obrir COM2 (" + s.dir() +
                                "/no-such-port): no existeix"));
}

// ---- receive command and capture
// -----------------------------------------------------

TEST_F(MonitorReceive, PreparesThePortsAndWritesTheStatusInOrder) {
    const RunResult r =
        s.run(kConfigure + "set 2 11 1\ncommit REBRE\nprint 2 5\n");
    expectCleanEnd(r);
    const std::vector<std::string> lines = RunResult::lines(r.trace);
    auto first =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("SetCTSMode(1, 0)", 0) == 0;
        });
    ASSERT_NE(first, lines.begin());
    ASSERT_NE(first, lines.end());
    // The main panel's handle, from the reset just before.
    const std::string reset = first[-1];
    ASSERT_EQ(reset.rfind("ResetTextBox(", 0), 0u) << reset;
    const std::string mp = reset.substr(13, reset.find(',') - 13);
    ASSERT_EQ(reset, "ResetTextBox(" + mp + ", 2, \"\") = 0");
    const std::vector<std::string> want = {
        "SetCTSMode(1, 0)",
        "SetCTSMode(2, 0)",
        "FlushInQ(1)",
        "FlushOutQ(1)",
        "FlushInQ(2)",
        "FlushOutQ(2)",
        "SetComTime(1, 0.001)",
        "SetComTime(2, 0.001)",
        "ResetTextBox(" + mp + ", 5, \"\")",
        "InsertTextBoxLine(" + mp + ", 5, -1, \"Rebent....\")",
        "InsertTextBoxLine(" + mp + ", 5, -1, \"COM1 R:\")",
        "InsertTextBoxLine(" + mp + ", 5, -1, \"COM2 T:\")",
        "GetCtrlVal(" + mp + ", 11, &)",
        "GetCtrlVal(" + mp + ", 10, &)"};
    ASSERT_GE(lines.end() - first, static_cast<long>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(first[static_cast<long>(i)].rfind(want[i] + " = ", 0), 0u)
            << "call " << i << ": " << first[static_cast<long>(i)];
    // After the capture: the table (no line, nothing came), then the legend.
    const std::vector<std::string> afterCapture = {
        "ResetTextBox(" + mp + ", 2, \"\") = 0",
        "ResetTextBox(" + mp + ", 5, \"\") = 0",
        "InsertTextBoxLine(" + mp + ", 5, -1, \"COM1 R:\") = 0",
        "InsertTextBoxLine(" + mp + ", 5, -1, \"COM2 T:\") = 0"};
    auto t = std::search(lines.begin(), lines.end(), afterCapture.begin(),
                         afterCapture.end());
    EXPECT_NE(t, lines.end()) << "no rendering then legend after the capture";
    EXPECT_THAT(boxLines(r, kStatusBox), ElementsAre("COM1 R:", "COM2 T:"));
}

TEST_F(MonitorReceive, BytesWaitingOnBothLinesAlternateRFirst) {
    s.start(kConfigure + "set 2 11 3\ncommit REBRE\nprint 2 2\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    std::string a, b;
    for (int i = 0; i < 30; ++i) {
        a += static_cast<char>(0x10 + i);
        b += static_cast<char>(0xc0 + i);
    }
    ASSERT_TRUE(s.sendWhilePaused(a, b));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    std::vector<capture::Entry> want;
    for (int i = 0; i < 30; ++i) {
        want.push_back({'R', static_cast<std::uint8_t>(a[i])});
        want.push_back({'T', static_cast<std::uint8_t>(b[i])});
    }
    EXPECT_EQ(boxLines(r, kCaptureBox), capture::renderLines(want));
}

TEST_F(MonitorReceive, Com1OnlyTrafficWithAZeroByteInTheMiddle) {
    s.start(kConfigure + "set 2 11 2\ncommit REBRE\nprint 2 2\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    const std::string bytes(
        "A\0\nB\xa0\xff"
        "C",
        7);
    ASSERT_TRUE(s.com(1).write(bytes));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox),
                ElementsAre("R41 R00 R0a R42 Ra0 Rff R43 "));
}

TEST_F(MonitorReceive, SecondShorterCaptureShowsOnlyItsOwnRecords) {
    s.start(kConfigure +
            "set 2 11 2\ncommit REBRE\nprint 2 2\ncommit REBRE\nprint 2 2\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\"", 1));
    std::string many;
    for (int i = 0; i < 30; ++i) many += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(s.com(1).write(many));
    ASSERT_TRUE(s.waitTrace("\"Rebent....\"", 2));
    ASSERT_TRUE(s.com(2).write("xyz"));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    EXPECT_EQ(boxLines(r, kCaptureBox, 0),
              capture::renderLines(com1Entries(many)));
    EXPECT_THAT(boxLines(r, kCaptureBox, 1), ElementsAre("T78 T79 T7a "));
}

// Atura ends the capture under way only: the next timed capture runs its
// own time and takes what comes in it.
TEST_F(MonitorReceive, ATimedCaptureAfterOneAturaStoppedRunsItsTime) {
    s.start(kConfigure +
            "set 2 11 30\ncommit ATURA 300\ncommit REBRE\nprint 2 2\n"
            "set 2 11 2\ncommit REBRE\nprint 2 2\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\"", 2));
    ASSERT_TRUE(s.com(1).write("new"));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox, 0), IsEmpty());
    EXPECT_THAT(boxLines(r, kCaptureBox, 1), ElementsAre("R6e R65 R77 "));
}

TEST_F(MonitorReceive, NoTrafficLeavesTheBoxEmpty) {
    const RunResult r =
        s.run(kConfigure + "set 2 11 1\ncommit REBRE\nprint 2 2\n");
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox), IsEmpty());
    EXPECT_THAT(traceCalls(r.trace, "ComRd("), Not(IsEmpty()));
    for (const std::string& l : traceCalls(r.trace, "ComRd("))
        EXPECT_THAT(l, ::testing::EndsWith(" = 0"));
}

TEST_F(MonitorReceive, DeadPortsWaitTheirTimeOutAndGiveNothing) {
    s.options.env["RTE_COM1"] = s.dir() + "/no-such-port";
    s.options.env["RTE_COM2"] = s.dir() + "/no-such-port";
    const RunResult r =
        s.run(kConfigure + "set 2 11 2\ncommit REBRE\nprint 2 2\n");
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox), IsEmpty());
    // A 2 s capture lasts at most about 2 s, and each read of a port that
    // is not open waits its 1 ms: some 4000 reads at the very most.  A
    // loop that spun would make hundreds of thousands.
    const auto reads = traceCalls(r.trace, "ComRd(");
    EXPECT_GT(reads.size(), 100u);
    EXPECT_LT(reads.size(), 4400u);
}

TEST_F(MonitorReceive, ZeroSecondsCapturesNothing) {
    Streamer line1(s.com(1).master(), {0x55});
    const RunResult r =
        s.run(kConfigure + "set 2 11 0\ncommit REBRE\nprint 2 2\n");
    line1.stop();
    expectCleanEnd(r);
    EXPECT_GT(line1.written(), 0u);
    EXPECT_THAT(boxLines(r, kCaptureBox), IsEmpty());
    EXPECT_THAT(traceCalls(r.trace, "ComRd("), IsEmpty());
    EXPECT_EQ(traceCalls(r.trace, "Timer()").size(), 2u);
}

TEST_F(MonitorReceive, BytesSentBeforeTheFlushNeverShow) {
    s.start(kConfigure +
            "wait 60000 ^# sent$\nset 2 11 2\ncommit REBRE\nprint 2 2\n");
    ASSERT_TRUE(s.waitTrace("\"Configurat!\""));
    ASSERT_TRUE(s.com(1).deliver("\x01\x02\x03"));
    ASSERT_TRUE(s.com(2).deliver("\x04\x05"));
    ASSERT_THAT(s.trace(), Not(HasSubstr("FlushInQ(1)")))
        << "the old bytes came too late to prove anything";
    ASSERT_TRUE(s.mark("sent"));
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    ASSERT_TRUE(s.com(1).write("new"));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox), ElementsAre("R6e R65 R77 "));
}

TEST_F(MonitorReceive, KeyCaptureTakesEveryWaitingKey) {
    s.start(kConfigure +
            "set 2 10 0\n"
            "keys 0 3 ^# K sent$\ncommit REBRE\nprint 2 2\nprint 2 5\n"
            "keys 0 1 ^# k sent$\ncommit REBRE\nprint 2 2\n");
    // Each byte goes on the line while the capture stands before its COM1
    // read, so it is read before the pass looks for a key; the keys come
    // once the test has marked that it is there, however late that is.
    // The capture has looked for a key and found none first, so a key
    // there from the start would show.
    const auto noKeySoFar = [&] {
        return static_cast<int>(
            linesStartingWith(s.trace(), "KeyHit() = 0").size());
    };
    ASSERT_TRUE(s.waitTrace("\"Rebent....\"", 1));
    ASSERT_TRUE(s.waitForCount("KeyHit() = 0", 1));
    ASSERT_TRUE(s.sendWhilePaused("K", ""));
    ASSERT_TRUE(s.mark("K sent"));
    ASSERT_TRUE(s.waitTrace("\"Rebent....\"", 2));
    ASSERT_TRUE(s.waitForCount("KeyHit() = 0", noKeySoFar() + 1));
    ASSERT_TRUE(s.sendWhilePaused("", "k"));
    ASSERT_TRUE(s.mark("k sent"));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox, 0), ElementsAre("R4b "));
    EXPECT_THAT(boxLines(r, kStatusBox), ElementsAre("COM1 R:", "COM2 T:"));
    EXPECT_THAT(boxLines(r, kCaptureBox, 1), ElementsAre("T6b "));
    std::vector<std::string> stdio;
    for (const std::string& l : RunResult::lines(r.out))
        if (l.rfind("stdio ", 0) == 0) stdio.push_back(l);
    EXPECT_THAT(stdio, ElementsAre("stdio shown", "stdio hidden", "stdio shown",
                                   "stdio hidden"));

    // Each capture, from its window shown to hidden: the key calls.
    const std::vector<std::string> lines = RunResult::lines(r.trace);
    std::vector<std::vector<std::string>> captures;
    bool in = false;
    for (const std::string& l : lines) {
        if (l.rfind("SetStdioWindowVisibility(1)", 0) == 0) {
            captures.emplace_back();
            in = true;
        } else if (l.rfind("SetStdioWindowVisibility(0)", 0) == 0) {
            in = false;
        } else if (in && l.rfind("KeyHit() = ", 0) == 0) {
            captures.back().push_back(l == "KeyHit() = 0" ? "none" : "hit");
        } else if (in && l.rfind("GetKey() = ", 0) == 0) {
            captures.back().push_back("get");
        }
    }
    ASSERT_EQ(captures.size(), 2u);
    for (const auto& keys : captures) {
        // Keys not yet due: nothing waits for a while, nothing left over.
        ASSERT_GE(keys.size(), 2u);
        EXPECT_EQ(keys.front(), "none") << "a key left over from before";
    }
    // The end of each: the test that saw the key, then every waiting key
    // taken until none is left.
    auto tailOf = [](const std::vector<std::string>& k, std::size_t n) {
        if (k.size() < n) return k;  // too short: shown whole, and unequal
        return std::vector<std::string>(k.end() - static_cast<long>(n),
                                        k.end());
    };
    EXPECT_EQ(tailOf(captures[0], 9),
              (std::vector<std::string>{"none", "hit", "hit", "get", "hit",
                                        "get", "hit", "get", "none"}));
    EXPECT_EQ(tailOf(captures[1], 5),
              (std::vector<std::string>{"none", "hit", "hit", "get", "none"}));
}

TEST_F(MonitorReceive, FullBufferStopsAtExactly1500Records) {
    std::vector<std::uint8_t> up(256), down(256);
    for (int i = 0; i < 256; ++i) {
        up[i] = static_cast<std::uint8_t>(i);
        down[i] = static_cast<std::uint8_t>(255 - i);
    }
    Streamer line1(s.com(1).master(), up);
    Streamer line2(s.com(2).master(), down);
    const RunResult r =
        s.run(kConfigure + "set 2 11 30\ncommit REBRE\nprint 2 2\nprint 2 5\n");
    line1.stop();
    line2.stop();
    expectCleanEnd(r);
    const std::vector<std::string> table = boxLines(r, kCaptureBox);
    ASSERT_EQ(table.size(), 63u);
    for (std::size_t i = 0; i + 1 < table.size(); ++i)
        EXPECT_EQ(table[i].size(), 96u) << "line " << i;
    EXPECT_EQ(table.back().size(), 48u);
    std::vector<capture::Entry> entries;
    ASSERT_TRUE(capture::parseLines(table, entries));
    ASSERT_EQ(entries.size(), 1500u);
    // Each line's bytes come in the order they were sent.
    int lastR = -1, lastT = -1;
    for (const capture::Entry& e : entries) {
        int& last = e.tag == 'R' ? lastR : lastT;
        const int step = e.tag == 'R' ? 1 : -1;
        if (last >= 0) {
            EXPECT_EQ(e.byte, static_cast<std::uint8_t>(last + step));
        }
        last = e.byte;
    }
    const std::vector<std::string> shown = popups(r.out);
    ASSERT_FALSE(shown.empty()) << r.out;
    EXPECT_THAT(shown.back(), MatchesRegex(kFullCapturePopup));
    EXPECT_THAT(boxLines(r, kStatusBox), ElementsAre("COM1 R:", "COM2 T:"));
    // 1500 reads gave a byte, and none was tried once the buffer was full.
    const auto reads = traceCalls(r.trace, "ComRd(");
    EXPECT_EQ(
        std::count_if(reads.begin(), reads.end(),
                      [](const std::string& l) { return l.ends_with(" = 1"); }),
        1500);
    ASSERT_FALSE(reads.empty());
    EXPECT_TRUE(reads.back().ends_with(" = 1")) << reads.back();
    // The popup comes after the table is shown.
    const std::string& t = r.trace;
    EXPECT_LT(t.rfind("InsertTextBoxLine"),
              t.rfind("MessagePopup(\"Atenció!\""));
}

// The popup of a full capture says how long it ran: from the capture's
// first timer reading to the one made for the popup, in tenths with a
// decimal comma.  All but the last byte come at once; the last one only
// after a thousand reads of COM1 found nothing, each of them a wait of
// its 1 ms time-out with both lines silent: the capture ran at least 1 s.
TEST_F(MonitorReceive, TheFullCapturePopupSaysHowLongTheCaptureRan) {
    s.start(kConfigure + "set 2 11 30\ncommit REBRE\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    ASSERT_TRUE(s.com(1).write(std::string(1499, '\x5a')));
    ASSERT_TRUE(s.waitTrace("ComRd(1, &, 1) = 1", 1499));
    ASSERT_TRUE(s.waitTrace("ComRd(1, &, 1) = 0", 1000));
    ASSERT_TRUE(s.com(1).write("\x5b"));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    const std::vector<std::string> shown = popups(r.out);
    ASSERT_FALSE(shown.empty()) << r.out;
    ASSERT_THAT(shown.back(), MatchesRegex(kFullCapturePopup));

    // The capture's first reading comes after the status lines; the popup's
    // is the last of the run.
    const std::string& t = r.trace;
    const std::size_t start = t.find("Timer() = ", t.find("\"COM2 T:\""));
    ASSERT_NE(start, std::string::npos);
    const auto timer = traceCalls(t, "Timer() = ");
    const double ran =
        std::stod(timer.back().substr(10)) - std::stod(t.substr(start + 10));
    std::string said = shown.back().substr(shown.back().rfind(" en ") + 4);
    said[said.find(',')] = '.';
    EXPECT_NEAR(std::stod(said), ran, 0.051) << shown.back();
    EXPECT_GE(ran, 1.0);
    EXPECT_LE(ran, 31.0);
}

// No key comes in time (a scripted run must queue one, so it comes a
// minute late): the full buffer alone ends a key capture.
TEST_F(MonitorReceive, FullBufferEndsAKeyCaptureToo) {
    Streamer line1(s.com(1).master(), {0x31, 0x32});
    Streamer line2(s.com(2).master(), {0x33});
    const RunResult r = s.run(kConfigure +
                              "set 2 10 0\nkeys 60000\ncommit REBRE\n"
                              "print 2 2\n");
    line1.stop();
    line2.stop();
    expectCleanEnd(r);
    EXPECT_EQ(boxLines(r, kCaptureBox).size(), 63u);
    const std::vector<std::string> shown = popups(r.out);
    ASSERT_FALSE(shown.empty()) << r.out;
    EXPECT_THAT(shown.back(), MatchesRegex(kFullCapturePopup));
    std::vector<std::string> stdio;
    for (const std::string& l : RunResult::lines(r.out))
        if (l.rfind("stdio ", 0) == 0) stdio.push_back(l);
    EXPECT_THAT(stdio, ElementsAre("stdio shown", "stdio hidden"));
    EXPECT_THAT(traceCalls(r.trace, "GetKey("), IsEmpty());
}

// The last record of a full buffer can be COM1's, with a byte waiting on
// COM2 too: its read must not start, as its data slot would lie past the
// buffer's end.  One lone COM1 record first makes the count odd, then
// pairs follow until the 1500th record is COM1's.
TEST_F(MonitorReceive, FullBufferEndsBeforeACom2ReadPastTheEnd) {
    s.start(kConfigure + "set 2 11 30\ncommit REBRE\nprint 2 2\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    ASSERT_TRUE(s.com(1).write("\x5a"));
    ASSERT_TRUE(s.waitTrace("ComRd(1, &, 1) = 1"));
    std::string a, b;
    for (int i = 0; i < 750; ++i) {
        a += static_cast<char>(i % 251);
        b += static_cast<char>(255 - i % 241);
    }
    ASSERT_TRUE(s.sendWhilePaused(a, b));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    std::vector<capture::Entry> want{{'R', 0x5a}};
    for (int i = 0; i < 749; ++i) {
        want.push_back({'R', static_cast<std::uint8_t>(a[i])});
        want.push_back({'T', static_cast<std::uint8_t>(b[i])});
    }
    want.push_back({'R', static_cast<std::uint8_t>(a[749])});
    ASSERT_EQ(want.size(), 1500u);
    EXPECT_EQ(boxLines(r, kCaptureBox), capture::renderLines(want));
    EXPECT_THAT(popups(r.out),
                ElementsAre("Atenció! BaudRate Real | 9600.00 bauds",
                            MatchesRegex(kFullCapturePopup)));
    const auto reads = traceCalls(r.trace, "ComRd(");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back(), "ComRd(1, &, 1) = 1");
}

// Mode values other than 0 and 1 come from a panel that offers them: the
// shipped one does not, so the run uses a copy of the program beside a
// resource file whose mode ring takes any value.
TEST_F(MonitorReceive, ModeTwoCapturesNothing) {
    const std::string exe = s.dir() + "/duotap";
    std::error_code ec;
    std::filesystem::create_hard_link(binDir() + "/duotap", exe, ec);
    if (ec) std::filesystem::copy_file(binDir() + "/duotap", exe, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::string uir = readWholeFile(binDir() + "/tapcore.uir");
    const std::string ring = "caption = \"Mode de captura\"\n";
    const auto at = uir.find(ring);
    ASSERT_NE(at, std::string::npos);
    uir.insert(at + ring.size(), "editable = true\n");
    ASSERT_TRUE(writeWholeFile(s.dir() + "/tapcore.uir", uir));
    s.options.program = exe;
    Streamer line1(s.com(1).master(), {0x66});
    const RunResult r =
        s.run(kConfigure + "set 2 10 2\ncommit REBRE\nprint 2 2\nprint 2 5\n");
    line1.stop();
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox), IsEmpty());
    EXPECT_THAT(boxLines(r, kStatusBox), ElementsAre("COM1 R:", "COM2 T:"));
    EXPECT_THAT(traceCalls(r.trace, "ComRd("), IsEmpty());
    EXPECT_THAT(traceCalls(r.trace, "Timer("), IsEmpty());
    EXPECT_THAT(traceCalls(r.trace, "SetStdioWindowVisibility("), IsEmpty());
}

}  // namespace
}  // namespace rte::test

// The readers of the recorders' output, on a few lines of each as the tool
// prints them: the benchmark's verdicts (every byte, in order, on time)
// rest on them.
#include "recorders.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using peers::Format;

// One call of the sink, kept for comparison. A stampNs of 0 means the run had no stamp of its own.
// The defaulted operator== lets EXPECT_EQ compare whole vectors of these.
struct Piece {
    int port;
    std::int64_t stampNs;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Piece&) const = default;
};

// `runs` lists the sink calls expected in order, `junk` how many lines the parser must count as
// unreadable.
struct Case {
    const char* name;
    Format format;
    std::string text;
    std::vector<Piece> runs;
    std::uint64_t junk;
};

// 2026-12-22 11:53:35 UTC as seconds since the epoch.
constexpr std::int64_t kAt = 1'797'940'415;
// Seconds times this stay far inside 64 bits: kAt * kNs is about 1.8e18, the limit about 9.2e18.
constexpr std::int64_t kNs = 1'000'000'000;

TEST(RecorderPeers, EachOutputIsReadIntoRunsOfBytesWithTheirStamps) {
    // Stamps worked through: the csv row at -0.000020 after a start at .250000 gives .249980, so
    // 249'980'000 ns, and 1.500000 after it carries into the next second, kAt + 1 and .75. The
    // socat field 000478050 is a count of microseconds, so 478'050'000 ns; read as a decimal
    // fraction it would come out a thousand times too small. In the live format the stamp comes
    // from the first column, not from the gap beside it, and the "..." of a cut burst is not junk.
    const Case cases[] = {
        {"jpnevulator: a header a run, bytes over two lines, ascii ignored",
         Format::jpnevulator,
         "2026-12-22 11:53:35.307760: COM1\n"
         "81 10 F1                                       \t...\n"
         "2026-12-22 11:53:35.307876: COM2\n"
         "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46\t0123456789ABCDEF\n"
         "8C 00\t..\n",
         {{1, kAt * kNs + 307'760'000, {0x81, 0x10, 0xf1}},
          {2,
           kAt * kNs + 307'876'000,
           {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x41,
            0x42, 0x43, 0x44, 0x45, 0x46}},
          {2, 0, {0x8c, 0x00}}},
         0},
        {"jpnevulator: an unknown port name and a line cut at the end",
         Format::jpnevulator,
         "2026-12-22 11:53:35.000001: ttyS9\n01 02\n"
         "2026-12-22 11:53:35.000002: COM1\n03 0",
         {{1, kAt * kNs + 2'000, {0x03}}},
         2},
        {"socat: microseconds in nine digits, both directions, separators",
         Format::socat,
         "> 2026/12/22 11:53:35.000478050  length=2 from=0 to=1\n"
         " 81 10\n--\n"
         "< 2026/12/22 11:53:35.000478199  length=1 from=0 to=0\n"
         " 83                                               .\n--\n",
         {{1, kAt * kNs + 478'050'000, {0x81, 0x10}},
          {2, kAt * kNs + 478'199'000, {0x83}}},
         0},
        {"csv: the start in a comment, rows before and after it",
         Format::csv,
         "# taprec recording started 2026-12-22T11:53:35.250000Z\n"
         "# COM1 /dev/pts/3\n"
         "time,port,dir,byte\n"
         "-0.000020,COM1,R,82\n"
         "1.500000,COM2,T,ff\n"
         "2.000000,COM2,R,00\n",
         {{1, kAt * kNs + 249'980'000, {0x82}},
          {2, (kAt + 1) * kNs + 750'000'000, {0xff}}},
         1},
        {"csv: rows without a start time cannot be placed",
         Format::csv,
         "time,port,dir,byte\n0.000100,COM1,R,82\n",
         {},
         1},
        {"live: bursts with their gaps, a cut burst, a stray line",
         Format::live,
         "# taprec recording started 2026-12-22T11:53:35.000000Z\n"
         "# COM1 (R) /dev/pts/3, COM2 (T) /dev/pts/4, 10400 8N1\n"
         "0.025000 +25.000 R 82 10 f1\n"
         "0.040000 -0.052 T 83 f1 ...\n"
         "garbage\n",
         {{1, kAt * kNs + 25'000'000, {0x82, 0x10, 0xf1}},
          {2, kAt * kNs + 40'000'000, {0x83, 0xf1}}},
         1},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since all of them share the checks below.
        SCOPED_TRACE(c.name);
        // Declared before the parser, whose sink holds a reference to it, so it outlives the
        // parser.
        std::vector<Piece> got;
        auto parser = peers::makeParser(
            c.format, [&got](int port, std::int64_t stamp,
                             const std::uint8_t* b, std::size_t n) {
                // Copies the bytes during the call, so the comparison does not depend on how long
                // the parser keeps its buffer.
                got.push_back({port, stamp, {b, b + n}});
            });
        // In two pieces cut inside a line, as a pipe may hand them over.
        const std::size_t half = c.text.size() / 2;
        parser->feed(std::string_view(c.text).substr(0, half));
        parser->feed(std::string_view(c.text).substr(half));
        // Needed for the text that ends in "03 0" without a line end: until this call the parser
        // cannot know that the line is complete.
        parser->finish();
        // Compares the division into runs as well as the bytes: a second line under one
        // jpnevulator header must arrive as its own run with stamp 0.
        EXPECT_EQ(got, c.runs);
        EXPECT_EQ(parser->junk(), c.junk) << parser->firstJunk();
    }
}

TEST(RecorderPeers, TheCommandLinePutsInThePortsAndTheRate) {
    // The placeholders also stand inside longer arguments, so replacing only whole arguments would
    // fail here: "@1,raw,b@B" has two in one word.
    const peers::Tool tool{"t", {"x", "@1,raw,b@B", "--tty", "@2:COM2"}};
    EXPECT_EQ(peers::commandFor(tool, "/d/com1", "/d/com2", 921600),
              (std::vector<std::string>{"x", "/d/com1,raw,b921600", "--tty",
                                        "/d/com2:COM2"}));
}

// Started from a shell script's background job, the harness has SIGINT
// ignored; its children must not inherit that, nor a blocked quit signal,
// or a tool that honours an ignored SIGINT never ends on stop(SIGINT).
TEST(RecorderPeers, AChildStartsWithTheQuitSignalsAsATerminalGivesThem) {
    // A writable array, because mkdtemp() puts the final name in place of the X's.
    char dir[] = "/tmp/recorder-peers-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, and so does a blocked one, so both are set up
    // here for the child to undo.
    ASSERT_EQ(sigaction(SIGINT, &ignore, &old), 0);
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &before), 0);
    peers::Child child;
    std::string why;
    // cat prints its own entry in /proc, so the masks read below are those the started program
    // really runs with.
    const bool started = child.start({"cat", "/proc/self/status"}, dir,
                                     std::string(dir) + "/stderr", false, why);
    // Restored before the assertion, which returns from the test on failure and would leave the
    // later tests with these settings.
    sigaction(SIGINT, &old, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(started) << why;
    // An empty read may be just a time-out, so the loop asks atEnd() and not whether text came.
    std::string status;
    while (!child.atEnd()) status += child.read(std::chrono::seconds(5));
    child.stop(SIGTERM, [&](std::string_view s) { status += s; });
    std::filesystem::remove_all(dir);
    // Reads one hexadecimal mask of 16 digits. The match begins at the line feed before the key,
    // so key.size() + 3 skips that, the colon and the tab: 9 characters for "SigIgn". A missing
    // key yields all ones, which makes the checks below fail too.
    auto mask = [&](const std::string& key) {
        const auto at = status.find("\n" + key + ":\t");
        EXPECT_NE(at, std::string::npos) << key;
        return at == std::string::npos
                   ? ~0ull
                   : std::stoull(status.substr(at + key.size() + 3, 16),
                                 nullptr, 16);
    };
    // Signal n is bit n - 1 in these masks: SIGINT (2) is 0x2, SIGTERM (15) 0x4000 and SIGHUP (1)
    // 0x1, together 0x4003. Other bits may be set without failing the test.
    const unsigned long long quit = (1ull << (SIGINT - 1)) |
                                    (1ull << (SIGTERM - 1)) |
                                    (1ull << (SIGHUP - 1));
    EXPECT_EQ(mask("SigIgn") & quit, 0u);
    EXPECT_EQ(mask("SigBlk") & quit, 0u);
}

}  // namespace

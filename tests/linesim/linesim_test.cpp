// The virtual line as a library: capture text, schedules, the line ends
// and the scenarios played on them.
#include "linesim.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/linesim_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace linesim::test;
using linesim::Line;
using linesim::Player;
using linesim::Record;
using rte::test::writeWholeFile;

namespace {

// One ISO 14230 frame as it comes off a line, checked as it completes.
struct Frame {
    // The whole frame as received, header and checksum included.
    Bytes bytes;
    std::uint8_t target = 0, source = 0;
    // What lies between the header and the checksum; the tests take its first byte as the service.
    Bytes data;
    // A wrong checksum still completes a frame; this flag is the only sign of it.
    bool checksumOk = false;
};

// Cuts a byte stream into frames: format byte 0x80 | length (or 0x80 and a
// length byte after the addresses), target, source, data, checksum.
class FrameCutter {
public:
    // True when `b` completed a frame (then in `done`).
    bool feed(std::uint8_t b, Frame& done) {
        cur_.push_back(b);
        // The shortest header is three bytes: format, target and source.
        if (cur_.size() < 3) return false;
        // The low six bits of the format byte hold the length, and zero there means a separate
        // length byte. 0x81 gives a three-byte header and one data byte; 0x80 gives a four-byte
        // header with the length in its last byte.
        const bool sep = (cur_[0] & 0x3F) == 0;
        const std::size_t head = sep ? 4 : 3;
        if (cur_.size() < head) return false;
        const std::size_t len = sep ? cur_[3] : (cur_[0] & 0x3F);
        // The extra one is the checksum. For 81 10 F1 81 03 that is 3 + 1 + 1, so the fifth byte
        // completes the frame.
        if (cur_.size() < head + len + 1) return false;
        done = Frame{};
        done.bytes = cur_;
        done.target = cur_[1];
        done.source = cur_[2];
        done.data.assign(cur_.begin() + static_cast<long>(head),
                         cur_.end() - 1);
        // Sum of all bytes but the last, modulo 256. For 81 10 F1 81 03 the first four add up to
        // 0x203, whose low byte 0x03 matches the checksum.
        unsigned sum = 0;
        for (std::size_t k = 0; k + 1 < cur_.size(); ++k) sum += cur_[k];
        done.checksumOk = (sum & 0xFF) == cur_.back();
        // The next byte starts a new frame; `done` already has its own copy of the bytes.
        cur_.clear();
        return true;
    }
    // True between frames, so asking before a feed tells whether that byte opens a new frame.
    bool idle() const { return cur_.empty(); }

private:
    Bytes cur_;
};

}  // namespace

// ---- capture text ----

struct ParseCase {
    const char* text;
    bool ok;
    // Counted from zero and compared only in rows that are to be refused, like the cause.
    std::size_t offset;  // of the fault
    const char* cause;   // part of the fault's cause
    std::vector<Record> records;
};

// A record takes four characters: tag, two hex digits and a blank. The second record's tag is
// therefore at offset 4, and a text that stops early is faulted at its own length, as "R01 T4" is
// at 6. One line end is accepted, but only at the very end of the text.
TEST(LinesimCaptureText, ParsesOrRefusesWithOffset) {
    const ParseCase cases[] = {
        {"R01 T41 Rff ", true, 0, "", {{'R', 0x01}, {'T', 0x41}, {'R', 0xff}}},
        {"R00 T0a Ra0 ", true, 0, "", {{'R', 0x00}, {'T', 0x0a}, {'R', 0xa0}}},
        {"T7F \n", true, 0, "", {{'T', 0x7f}}},
        {"R01 \r\n", true, 0, "", {{'R', 0x01}}},
        {"", false, 0, "no records", {}},
        {"\n", false, 0, "no records", {}},
        {"X01 ", false, 0, "tag", {}},
        {"R01 r41 ", false, 4, "tag", {}},
        {"R0g ", false, 2, "hex digit", {}},
        {"Rz1 ", false, 1, "hex digit", {}},
        {"R01T41 ", false, 3, "blank", {}},
        {"R01 T4", false, 6, "cut short", {}},
        {"R01 T41", false, 7, "cut short", {}},
        {"R01 \nT41 ", false, 4, "tag", {}},
        {"R01 \n\n", false, 4, "tag", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Record> got;
        linesim::ParseFault fault;
        ASSERT_EQ(linesim::parseCapture(c.text, got, fault), c.ok)
            << fault.cause;
        if (c.ok) {
            ASSERT_EQ(got.size(), c.records.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].tag, c.records[k].tag);
                EXPECT_EQ(got[k].byte, c.records[k].byte);
            }
        } else {
            EXPECT_EQ(fault.offset, c.offset);
            EXPECT_NE(fault.cause.find(c.cause), std::string::npos)
                << fault.cause;
        }
    }
}

TEST(LinesimCaptureText, LoadNamesFileOffsetAndCause) {
    TempDir dir;
    const std::string bad = dir.file("bad.txt");
    ASSERT_TRUE(writeWholeFile(bad, "R01 Q41 "));
    std::vector<Record> got;
    std::string why;
    EXPECT_FALSE(linesim::loadCapture(bad, got, why));
    // The whole message is compared here, not a part of it: file, offset and cause. Offset 4 is
    // the tag of the second record.
    EXPECT_EQ(why, bad + ": offset 4: expected tag R or T, found 'Q'");

    EXPECT_FALSE(linesim::loadCapture(dir.file("none.txt"), got, why));
    EXPECT_EQ(why, dir.file("none.txt") + ": No such file or directory");

    // The folder exists, so this refusal is about the kind of file and not about a missing one.
    EXPECT_FALSE(linesim::loadCapture(dir.path, got, why));
    EXPECT_EQ(why, dir.path + ": not a regular file");
}

// ---- schedules ----

TEST(LinesimSchedule, KlineFramesAndGaps) {
    const auto slot = linesim::byteTime(10400);
    // In nanoseconds: 10,000,000,000 / 10400 is 961538.46, and the fraction is dropped.
    EXPECT_EQ(slot.count(), 961538);  // 10 bits at 10400 baud
    for (unsigned round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto bursts = linesim::klineRound(10400, round);
        ASSERT_GE(bursts.size(), 4u);
        // Bursts come in pairs, the request at even k and its answer at k + 1; the loop below
        // relies on that when it reads bursts[k + 1].
        ASSERT_EQ(bursts.size() % 2, 0u);
        for (std::size_t k = 0; k < bursts.size(); k += 2) {
            const auto& req = bursts[k];
            const auto& ans = bursts[k + 1];
            EXPECT_EQ(req.com, 1);
            EXPECT_EQ(ans.com, 2);
            EXPECT_EQ(req.perByte, slot);
            EXPECT_EQ(ans.perByte, slot);
            // P4: the tester's bytes 5 to 20 ms apart, the unit's (P1 0-20)
            // back to back.
            EXPECT_GE(req.pause, 5ms);
            EXPECT_LE(req.pause, 20ms);
            EXPECT_EQ(ans.pause, 0ms);
            // P2: the unit answers 25 to 50 ms after the request.
            EXPECT_GE(ans.gap, 25ms);
            EXPECT_LE(ans.gap, 50ms);
            // P3: at least 55 ms of idle line before the next request.
            if (round == 0 && k == 0) {
                // Only the very first request has this fixed gap. The first request of a later
                // round follows the previous round's answer, so it falls under the P3 rule.
                EXPECT_EQ(req.gap, 350ms) << "fast-init idle and wake-up";
            } else {
                EXPECT_GE(req.gap, 55ms);
            }
            FrameCutter cut;
            Frame q, a;
            bool qDone = false, aDone = false;
            // Each pass overwrites `qDone`, so what remains is the result for the last byte: a
            // frame has to end exactly where the burst ends.
            for (auto b : req.bytes) qDone = cut.feed(b, q);
            ASSERT_TRUE(qDone && cut.idle()) << "request is one frame";
            for (auto b : ans.bytes) aDone = cut.feed(b, a);
            ASSERT_TRUE(aDone && cut.idle()) << "answer is one frame";
            EXPECT_TRUE(q.checksumOk);
            EXPECT_TRUE(a.checksumOk);
            EXPECT_EQ(q.target, 0x10);
            EXPECT_EQ(q.source, 0xF1);
            EXPECT_EQ(a.target, 0xF1);
            EXPECT_EQ(a.source, 0x10);
            ASSERT_FALSE(q.data.empty());
            ASSERT_FALSE(a.data.empty());
            // A negative response is 0x7F, the refused service and a code, hence the three bytes.
            // A positive one repeats the service plus 0x40, so 0x81 is answered with 0xC1.
            if (a.data[0] == 0x7F) {
                ASSERT_GE(a.data.size(), 3u);
                EXPECT_EQ(a.data[1], q.data[0]);
            } else {
                EXPECT_EQ(a.data[0], q.data[0] + 0x40);
            }
        }
        if (round == 0) {
            // The checks above would accept other well-formed requests; this one pins the exact
            // bytes that open the session.
            EXPECT_EQ(bursts[0].bytes, (Bytes{0x81, 0x10, 0xF1, 0x81, 0x03}));
        }
    }
}

// Neighbouring records with the same tag merge into one burst, R for COM1 and T for COM2. The six
// records R R T R T T therefore make four bursts, of 2, 1, 1 and 2 bytes.
TEST(LinesimSchedule, ReplayGroupsRunsAndPausesBetweenPlays) {
    const std::vector<Record> recs = {{'R', 1}, {'R', 2}, {'T', 3},
                                      {'R', 4}, {'T', 5}, {'T', 6}};
    auto first = linesim::replayRound(recs, 9600, 0);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].com, 1);
    EXPECT_EQ(first[0].bytes, (Bytes{1, 2}));
    EXPECT_EQ(first[1].com, 2);
    EXPECT_EQ(first[1].bytes, (Bytes{3}));
    EXPECT_EQ(first[2].com, 1);
    EXPECT_EQ(first[2].bytes, (Bytes{4}));
    EXPECT_EQ(first[3].com, 2);
    EXPECT_EQ(first[3].bytes, (Bytes{5, 6}));
    for (const auto& b : first) {
        EXPECT_EQ(b.gap.count(), 0);
        EXPECT_EQ(b.perByte, linesim::byteTime(9600));
    }
    auto again = linesim::replayRound(recs, 9600, 1);
    ASSERT_EQ(again.size(), 4u);
    // The pause between plays is carried by the first burst of the later round; the burst after it
    // follows without a gap.
    EXPECT_EQ(again[0].gap, 1s);
    EXPECT_EQ(again[1].gap.count(), 0);
}

TEST(LinesimSchedule, ScenarioNamesAndArguments) {
    TempDir dir;
    const std::string good = dir.file("good.txt");
    ASSERT_TRUE(writeWholeFile(good, "R01 T02 "));
    const std::string csv = dir.file("good.csv");
    ASSERT_TRUE(writeWholeFile(csv, "time,port,dir,byte\n0.1,COM1,R,01\n"));
    const std::string badCsv = dir.file("bad.csv");
    ASSERT_TRUE(writeWholeFile(badCsv, "time,port,dir,byte\n0.1,COM3,R,01\n"));
    struct Case {
        const char* name;
        std::string file;
        unsigned baud;
        bool ok;
        const char* why;
    } cases[] = {
        {"kline", "", 10400, true, ""},
        {"flood", "", 10400, true, ""},
        {"silent", "", 10400, true, ""},
        {"replay", good, 10400, true, ""},
        {"replay", csv, 10400, true, ""},
        {"replay", badCsv, 10400, false, "bad.csv: line 2: bad port"},
        {"replay", "", 10400, false, "needs a capture file"},
        {"kline", good, 10400, false, "takes no file"},
        {"noise", "", 10400, false, "unknown scenario"},
        {"kline", "", 0, false, "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linesim::Scenario s;
        std::string why;
        EXPECT_EQ(linesim::makeScenario(c.name, c.file, c.baud, s, why), c.ok);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// ---- the line ----

TEST(LinesimLine, LinksExistWhileOpenAndGoAfter) {
    TempDir dir;
    std::string one = dir.file("com1"), two = dir.file("com2");
    {
        auto line = openLine(dir);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->path(1), one);
        EXPECT_EQ(line->path(2), two);
        ASSERT_TRUE(isLink(one));
        ASSERT_TRUE(isLink(two));
        // The link leads to the pseudo-terminal's own device, which is what a program that opens
        // com1 really gets.
        EXPECT_EQ(fs::read_symlink(one).string(), line->device(1));
        EXPECT_TRUE(isatty(Port(one).fd));
        // Declared after the line it plays on, so it is destroyed before the line is.
        Player player(*line, scenario("kline"));
        player.stop();
        EXPECT_TRUE(isLink(one)) << "stopping the player keeps the line";
    }
    // The scope above ended the line's life, and its links must have gone with it.
    EXPECT_FALSE(exists(one));
    EXPECT_FALSE(exists(two));
}

// Only com2 is taken, while com1 is free. A failed open must therefore leave no com1 link behind
// and must not touch the file that holds the other name.
TEST(LinesimLine, RefusesTakenNameAndLeavesNothing) {
    TempDir dir;
    ASSERT_TRUE(writeWholeFile(dir.file("com2"), "mine"));
    std::string why;
    auto line = Line::open(dir.path, why);
    EXPECT_FALSE(line);
    EXPECT_EQ(why, dir.file("com2") + ": File exists");
    EXPECT_FALSE(exists(dir.file("com1")));
    std::ifstream in(dir.file("com2"));
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "mine");

    EXPECT_FALSE(Line::open(dir.file("no/such/dir"), why));
    EXPECT_NE(why.find("No such file or directory"), std::string::npos);
}

TEST(LinesimLine, EveryByteValueCrossesBothWays) {
    TempDir dir;
    auto line = openLine(dir);
    ASSERT_TRUE(line);
    // All 256 values, because a terminal that is not in raw mode treats some of them specially,
    // such as 0x03, 0x0A, 0x0D, 0x11 and 0x13.
    Bytes all(256);
    for (int v = 0; v < 256; ++v) all[v] = static_cast<std::uint8_t>(v);
    for (int com = 1; com <= 2; ++com) {
        SCOPED_TRACE(com);
        Port port(line->path(com));
        ASSERT_GE(port.fd, 0);
        std::string why;
        ASSERT_TRUE(line->write(com, all, nullptr, why)) << why;
        EXPECT_EQ(port.read(256), all);

        // What the program writes comes back on the line end.
        ASSERT_EQ(::write(port.fd, all.data(), all.size()), 256);
        Bytes back;
        std::uint8_t buf[512];
        // One read may return only part of the bytes, so the pieces are gathered until all 256 are
        // there.
        while (back.size() < 256) {
            long n = line->read(com, buf, 5s);
            ASSERT_GT(n, 0);
            back.insert(back.end(), buf, buf + n);
        }
        EXPECT_EQ(back, all);
        // Everything sent was taken out above, so this read has to run into its time limit, which
        // is reported as 0 and not as an error.
        EXPECT_EQ(line->read(com, buf, 20ms), 0) << "silent line times out";
    }
}

TEST(LinesimLine, FullBufferWaitsAndDropsNothing) {
    TempDir dir;
    auto line = openLine(dir);
    ASSERT_TRUE(line);
    // Far more than the pseudo-terminal holds while nobody reads.
    Bytes big(300000);
    for (std::size_t k = 0; k < big.size(); ++k) {
        // k * 7 alone would repeat every 256 bytes and hide the loss of a whole block. Adding k /
        // 256 shifts each block by one: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 modulo
        // 256.
        big[k] = static_cast<std::uint8_t>(k * 7 + k / 256);
    }
    linesim::Stop stop;
    // On a thread of its own, because the write cannot finish until this thread starts to read.
    auto writer = std::async(std::launch::async, [&] {
        std::string why;
        return line->write(1, big, &stop, why);
    });
    EXPECT_EQ(writer.wait_for(200ms), std::future_status::timeout)
        << "the write waits while the buffer is full";
    Port port(line->path(1));
    // Reading makes the room the writer waits for; comparing the whole buffer shows any lost,
    // doubled or reordered byte.
    EXPECT_EQ(port.read(big.size(), 20s), big);
    EXPECT_TRUE(writer.get());

    // A stop wakes a write that waits for room.
    auto blocked = std::async(std::launch::async, [&] {
        std::string why;
        return line->write(2, big, &stop, why);
    });
    // Still waiting after 100 ms, so the stop below meets a write in progress and not one that has
    // ended. Nobody reads COM2, so only the stop can end it.
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
    stop.fire();
    // A write that was called off reports false, unlike the completed one above.
    EXPECT_FALSE(blocked.get());
}

TEST(LinesimLine, PortReopenKeepsTheLineUp) {
    TempDir dir;
    auto line = openLine(dir);
    ASSERT_TRUE(line);
    std::string why;
    {
        Port first(line->path(1));
        ASSERT_TRUE(line->write(1, Bytes{1, 2, 3}, nullptr, why)) << why;
        EXPECT_EQ(first.read(3), (Bytes{1, 2, 3}));
    }
    // The program closed the port: the line end must not see a hang-up.
    ASSERT_TRUE(line->write(1, Bytes{4, 5}, nullptr, why)) << why;
    // 4 and 5 were written while no program had the port open; they must be kept for the next one
    // that opens it.
    Port again(line->path(1));
    EXPECT_EQ(again.read(2), (Bytes{4, 5}));
}

// ---- scenarios played ----

// A line with both ports open as a program opens them, for a scenario to
// be played on.
class LinesimPlay : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can use both ports
        // without checking them.
        line = openLine(dir);
        ASSERT_TRUE(line);
        com1 = std::make_unique<Port>(line->path(1));
        com2 = std::make_unique<Port>(line->path(2));
    }
    // Members are destroyed in reverse order: the ports close first, then the line goes, and the
    // folder that held its links goes last.
    TempDir dir;
    std::unique_ptr<Line> line;
    std::unique_ptr<Port> com1, com2;
};

TEST_F(LinesimPlay, ReplayPutsRBytesOnCom1AndTBytesOnCom2InOrder) {
    const std::string text =
        "R01 T41 Rff R00 T0a Ta0 R10 R20 T7e Rc3 T00 T5a R0d T0d Rfe ";
    const std::string file = dir.file("capture.txt");
    ASSERT_TRUE(writeWholeFile(file, text));
    // The text's fifteen records split by tag, eight R and seven T, each port keeping the order of
    // the text.
    const Bytes rBytes = {0x01, 0xff, 0x00, 0x10, 0x20, 0xc3, 0x0d, 0xfe};
    const Bytes tBytes = {0x41, 0x0a, 0xa0, 0x7e, 0x00, 0x5a, 0x0d};

    // 115200 baud keeps the byte times short, so two whole plays pass quickly.
    Player player(*line, scenario("replay", file, 115200));
    // Each port is read by itself, so this checks the order within a port and not the timing
    // between the two.
    EXPECT_EQ(com1->read(rBytes.size()), rBytes);
    EXPECT_EQ(com2->read(tBytes.size()), tBytes);
    // Played again after its pause: the same bytes once more.
    EXPECT_EQ(com1->read(rBytes.size()), rBytes);
    EXPECT_EQ(com2->read(tBytes.size()), tBytes);
    player.stop();
    EXPECT_EQ(player.error(), "");
}

TEST_F(LinesimPlay, ARecordingPlaysOnceOnItsPortsThenKeepsTheLineOpen) {
    // Rows of both ports interleaved, two at one time, two at the start
    // (played at once) and one after a long silence.
    const std::string file = dir.file("drive.csv");
    ASSERT_TRUE(writeWholeFile(file,
                               "# taprec\ntime,port,dir,byte\n"
                               "0.000000,COM1,R,81\n0.000000,COM1,R,10\n"
                               "0.002000,COM2,T,01\n0.002000,COM1,R,F1\n"
                               "0.010000,COM2,T,02\n0.010500,COM2,T,03\n"
                               "0.250000,COM1,R,3E\n"));
    // Declared before the player, whose callback refers to it, so it outlives the player. A
    // promise takes its value only once; a second call of the callback would throw.
    std::promise<void> played;
    Player player(*line, scenario("replay", file), {},
                  [&played] { played.set_value(); });
    EXPECT_EQ(com1->read(4), (Bytes{0x81, 0x10, 0xF1, 0x3E}));
    EXPECT_EQ(com2->read(3), (Bytes{0x01, 0x02, 0x03}));
    // The counts below are final only once the player has said that the recording is over.
    ASSERT_EQ(played.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(player.written(1), 4u);
    EXPECT_EQ(player.written(2), 3u);
    EXPECT_TRUE(com1->read(1, 300ms).empty()) << "played once only";
    // Asked both before and after the stop: neither reaching the end of the recording nor being
    // stopped after it may count as an error.
    EXPECT_EQ(player.error(), "");
    player.stop();
    EXPECT_EQ(player.error(), "");
}

TEST_F(LinesimPlay, FloodCyclesEveryByteValueOnBothLines) {
    Player player(*line, scenario("flood"));
    for (const Port* port : {com1.get(), com2.get()}) {
        // 2048 bytes are eight full cycles of the 256 values.
        Bytes got = port->read(2048);
        ASSERT_EQ(got.size(), 2048u);
        std::array<bool, 256> seen{};
        for (std::size_t k = 0; k < got.size(); ++k) {
            seen[got[k]] = true;
            if (k > 0) {
                // The cast makes 0xFF be followed by 0x00. The first byte is left open, as only
                // the step from one byte to the next is checked.
                ASSERT_EQ(got[k], static_cast<std::uint8_t>(got[k - 1] + 1))
                    << "at " << k;
            }
        }
        for (int v = 0; v < 256; ++v) EXPECT_TRUE(seen[v]) << v;
    }
    player.stop();
    // At least, not exactly: the flood goes on after the bytes that were read here.
    EXPECT_GE(player.written(1), 2048u);
    EXPECT_GE(player.written(2), 2048u);
}

TEST_F(LinesimPlay, SilentPutsNothingOnTheLine) {
    Player player(*line, scenario("silent"));
    EXPECT_TRUE(com1->read(1, 100ms).empty());
    EXPECT_TRUE(com2->read(1, 100ms).empty());
    player.stop();
    // The player's own counters show that nothing was sent, not merely that nothing arrived in the
    // time waited.
    EXPECT_EQ(player.written(1) + player.written(2), 0u);
}

TEST_F(LinesimPlay, KlineAnswersFollowTheirRequests) {
    Player player(*line, scenario("kline"));

    // The player finishes a request before it starts the answer, and the
    // next request waits for the answer's end.  A reader that finds both
    // ports waiting in one pass (it was held off its CPU) cannot tell what
    // came first between them, so an answer's start is placed between the
    // requests complete before that pass and those complete after its
    // COM1 read: request k must lie in that span.  A player that started an
    // answer early is still seen by a reader on time.
    FrameCutter cut1, cut2;
    std::vector<Frame> requests, answers;
    struct Span {
        // Numbers of complete requests, taken before and after the COM1 read of the pass in which
        // an answer's first byte was seen.
        std::size_t before, after;
    };
    std::vector<Span> requestsAtAnswerStart;
    // The scenario plays in real time with its pauses, so the loop needs a limit in case the
    // answers stop coming.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (answers.size() < 6 && std::chrono::steady_clock::now() < end) {
        pollfd p[2] = {{com1->fd, POLLIN, 0}, {com2->fd, POLLIN, 0}};
        // The 100 ms limit brings the loop back to its deadline check even when both ports are
        // silent.
        if (poll(p, 2, 100) <= 0) continue;
        std::uint8_t buf[256];
        // Has to be taken before the COM1 read, or requests completed in this pass would count as
        // earlier ones.
        const std::size_t before = requests.size();
        ssize_t n = ::read(com1->fd, buf, sizeof buf);
        for (ssize_t k = 0; k < n; ++k) {
            Frame f;
            if (cut1.feed(buf[k], f)) requests.push_back(f);
        }
        n = ::read(com2->fd, buf, sizeof buf);
        for (ssize_t k = 0; k < n; ++k) {
            if (cut2.idle())
                requestsAtAnswerStart.push_back({before, requests.size()});
            Frame f;
            if (cut2.feed(buf[k], f)) answers.push_back(f);
        }
    }
    player.stop();
    ASSERT_GE(answers.size(), 6u);
    // Every answer is matched below with the request of the same index, so there must be at least
    // as many requests.
    ASSERT_GE(requests.size(), answers.size());
    EXPECT_EQ(requests[0].data, Bytes{0x81}) << "StartCommunication first";
    for (std::size_t k = 0; k < answers.size(); ++k) {
        SCOPED_TRACE(k);
        // For answer 0, a reader on time sees request 0 complete in an earlier pass and notes 1
        // and 1; one that finds both in a single pass notes 0 and 1. Both satisfy the two checks.
        // A `before` of 2 would mean that request 1 was already complete when answer 0 began.
        EXPECT_LE(requestsAtAnswerStart[k].before, k + 1)
            << "answer k starts before request k+1";
        EXPECT_GE(requestsAtAnswerStart[k].after, k + 1)
            << "answer k starts after request k";
        EXPECT_TRUE(requests[k].checksumOk);
        EXPECT_TRUE(answers[k].checksumOk);
        ASSERT_FALSE(answers[k].data.empty());
        // at() throws on a request without data, where plain indexing would read past the end.
        const std::uint8_t sid = requests[k].data.at(0);
        if (answers[k].data[0] == 0x7F) {
            EXPECT_EQ(answers[k].data.at(1), sid);
        } else {
            EXPECT_EQ(answers[k].data[0], sid + 0x40);
        }
    }
}

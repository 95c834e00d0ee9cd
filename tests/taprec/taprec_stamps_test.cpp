// The recorder's byte times, their text, and the file a recording opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/cpu_share.h"
#include "record/stamps.h"
#include "recording_csv.h"
#include "support/files.h"
#include "writers/csv_writer.h"
#include "writers/output.h"
#include "writers/output_file.h"
#include "writers/time_text.h"

namespace {

using taprec::Byte;
using taprec::Nanos;
using ::testing::HasSubstr;

// Stamps count back from the read's time, the last byte taking that time itself: three bytes read
// at 5000 with 100 a byte get 4800, 4900 and 5000. The incoming last is a floor, so with four
// bytes and a floor of 4850 the first two, due at 4700 and 4800, are both put at 4850. Order is
// kept, though stamps may be equal.
TEST(TaprecStamps, EachByteIsTheReadsTimeLessTheLineTimeOfTheBytesAfterIt) {
    struct Case {
        const char* name;
        std::size_t count;
        Nanos readTime, byteTime, last;
        std::vector<Nanos> want;
    };
    const Case cases[] = {
        {"one byte: the read's time", 1, 5000, 100, 0, {5000}},
        {"back to back", 3, 5000, 100, 0, {4800, 4900, 5000}},
        {"more than the line carried since: the earliest put at the floor",
         4,
         5000,
         100,
         4850,
         {4850, 4850, 4900, 5000}},
        {"all of them before the floor", 2, 5000, 1000, 4999, {4999, 5000}},
        {"no wire (rate unknown): all at the read's time",
         2,
         5000,
         0,
         0,
         {5000, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> data(c.count);
        // The values run from 1 because out already holds one entry at index 0, so a byte's value
        // equals its index in out and a lost or swapped byte shows.
        for (std::size_t i = 0; i < c.count; ++i) data[i] = std::uint8_t(i + 1);
        std::vector<Byte> out = {{1, 2, 0xee}};  // appended to, kept
        Nanos last = c.last;
        // The argument last works both ways: it goes in as the floor for these bytes and comes
        // back as the read's time, ready to be the floor of the next read.
        taprec::stampRead(data, 2, c.readTime, c.byteTime, last, out);
        ASSERT_EQ(out.size(), c.count + 1);
        EXPECT_EQ(out[0], (Byte{1, 2, 0xee}));
        std::vector<Nanos> times;
        for (std::size_t i = 1; i < out.size(); ++i) {
            times.push_back(out[i].time);
            EXPECT_EQ(out[i].port, 2);
            EXPECT_EQ(out[i].value, i);
        }
        EXPECT_EQ(times, c.want);
        EXPECT_EQ(last, c.readTime);
    }
}

// The merge hands on runs, not single bytes: a run lasts until the other port has an earlier byte.
// Here port 1 gives 10 and 20, port 2 then 20 and 25, port 1 again 30 and 50, and 60 is left for
// port 2.
TEST(TaprecStamps, TwoPortsReadsAreMergedInTimeOrderEachPortsOrderKept) {
    const std::vector<Byte> a = {
        {10, 1, 1}, {20, 1, 2}, {30, 1, 3}, {50, 1, 4}};
    const std::vector<Byte> b = {{20, 2, 9}, {25, 2, 8}, {60, 2, 7}};
    std::vector<std::vector<Byte>> runs;
    // Each run is copied out, since the span is only a view of bytes held elsewhere.
    taprec::inTimeOrder(a, b, [&](std::span<const Byte> run) {
        runs.emplace_back(run.begin(), run.end());
    });
    const std::vector<std::vector<Byte>> want = {
        {{10, 1, 1}, {20, 1, 2}},  // a tie keeps the first read's first
        {{20, 2, 9}, {25, 2, 8}},
        {{30, 1, 3}, {50, 1, 4}},
        {{60, 2, 7}}};
    EXPECT_EQ(runs, want);
    runs.clear();
    // With one side empty the other comes as a single run, and no empty run is handed on for the
    // side without bytes.
    taprec::inTimeOrder({}, b, [&](std::span<const Byte> run) {
        runs.emplace_back(run.begin(), run.end());
    });
    EXPECT_EQ(runs, (std::vector<std::vector<Byte>>{b}));
}

// Passes of a recording as the recorder makes them: a look that found a
// port empty, the reads, the rows handed on.  No byte goes before a row
// already handed on, nor before its port was last seen empty.
TEST(TaprecStamps, APassNeverPutsAByteBeforeWhatEarlierPassesHandedOn) {
    // A byte of 8N1 is ten bits on the line, and 10 / 10400 s is 961,538 ns, rounded here to a
    // whole microsecond.
    constexpr Nanos kByte = 962'000;  // 10400 baud
    struct Step {
        int port;
        Nanos at;
        std::size_t bytes;  // 0: the look found the port empty
    };
    struct Case {
        const char* name;
        std::vector<std::vector<Step>> passes;
        std::vector<Nanos> want;  // every stamp, in the order handed on
    };
    // The floor of a read is the later of two times: when its port was last seen empty, and the
    // last row handed on from either port. In the second case COM2's three bytes count back to
    // 4.176, 5.138 and 6.1 ms; the look at 6 ms is later than the row at 5 ms, so the first two
    // move up to 6 ms.
    const Case cases[] = {
        {"stopped between the look and COM2's read: COM1's backlog, read "
         "next, starts at COM2's last row, not 16 ms before it",
         {{{1, 10'000'000, 0}, {2, 200'000'000, 2}},
          {{1, 200'050'000, 18}, {2, 200'060'000, 0}}},
         {199'038'000, 200'000'000,
          // 18 bytes counted back from 200.05 ms would start at 183.7 ms.
          200'000'000, 200'000'000, 200'000'000, 200'000'000, 200'000'000,
          200'000'000, 200'000'000, 200'000'000, 200'000'000, 200'000'000,
          200'000'000, 200'000'000, 200'000'000, 200'000'000, 200'000'000,
          200'000'000, 200'000'000, 200'050'000}},
        {"a port seen empty keeps its own floor when it is the later",
         {{{1, 5'000'000, 1}, {2, 6'000'000, 0}}, {{2, 6'100'000, 3}}},
         {5'000'000, 6'000'000, 6'000'000, 6'100'000}},
        {"nothing held back where the line could have carried it",
         {{{1, 50'000'000, 1}}, {{2, 60'000'000, 2}}},
         {50'000'000, 60'000'000 - kByte, 60'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        taprec::PassClock clock(kByte);
        std::vector<Nanos> times;
        for (const auto& pass : c.passes) {
            // The buffers are new for each pass, one per port, because the merge needs each port's
            // bytes as a sequence of its own and must not hand on an earlier pass's bytes again.
            std::vector<Byte> of[2];
            for (const Step& s : pass) {
                if (s.bytes == 0) {
                    // An empty look adds no bytes but still moves that port's floor: whatever is
                    // read there later cannot have arrived before it.
                    clock.foundEmpty(s.port, s.at);
                    continue;
                }
                const std::vector<std::uint8_t> data(s.bytes, 0x55);
                clock.read(data, s.port, s.at, of[s.port - 1]);
            }
            taprec::inTimeOrder(of[0], of[1], [&](std::span<const Byte> run) {
                for (const Byte& b : run) times.push_back(b.time);
            });
            // Called once the merge has passed on the pass's rows, so that they bind the next
            // pass. Within a pass the ports need no common floor, as the merge puts their bytes in
            // order.
            clock.handedOn();
        }
        EXPECT_EQ(times, c.want);
    }
}

// Both texts round to the nearest microsecond, 499 ns going down to 0 and 500 ns up to 1. The
// milliseconds carry a sign even when positive, the seconds only when negative.
TEST(TaprecStamps, TimesAreWrittenToTheMicrosecondAndReadBack) {
    struct Case {
        Nanos t;
        const char* secs;
        const char* ms;
    };
    const Case cases[] = {
        {0, "0.000000", "+0.000"},
        {1'234'567'890, "1.234568", "+1234.568"},
        {499, "0.000000", "+0.000"},
        {500, "0.000001", "+0.001"},
        {-20'000, "-0.000020", "-0.020"},
        {-1'500'000'000, "-1.500000", "-1500.000"},
        {86'400'000'000'000, "86400.000000", "+86400000.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(taprec::seconds(c.t), c.secs);
        EXPECT_EQ(taprec::millis(c.t), c.ms);
        Nanos back = 0;
        EXPECT_TRUE(taprec::parseSeconds(c.secs, back));
        // Rounding loses at most half a microsecond, so reading the text back may miss by 500 ns,
        // as the 500 ns case does exactly: it returns as 1000.
        EXPECT_LE(std::abs(back - c.t), 500) << c.secs;
    }
    Nanos t = 0;
    // A number needs digits on both sides of its point, if it has one. Ten decimals are finer than
    // a nanosecond, and the last text is too large for the type.
    for (const char* bad : {"", "-", ".5", "1.", "1.0000000001", "1e3", "1,5",
                            " 1", "99999999999999999999"})
        EXPECT_FALSE(taprec::parseSeconds(bad, t)) << bad;
    // The wall clock cuts where the recording's times round: 123456789 ns ends in .123456, not
    // .123457.
    EXPECT_EQ(taprec::wallClock({1798199439, 123456789}),
              "2026-12-25T11:50:39.123456Z");
}

TEST(TaprecOutputFile, NothingKeptIsReplacedUnlessForcedAndNeverThroughALink) {
    rte::test::TempDir dir("taprec-out");
    const std::string kept = dir.file("kept.csv");
    ASSERT_TRUE(rte::test::writeWholeFile(kept, "earlier"));
    ASSERT_EQ(::symlink(kept.c_str(), dir.file("link.csv").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()),
              0);
    // A link to a device is told from a link to a file: this one opens without force, while
    // link.csv is refused with it and without it.
    ASSERT_EQ(::symlink("/dev/null", dir.file("devlink").c_str()), 0);
    ::mkdir(dir.file("folder").c_str(), 0755);
    struct Case {
        std::string path;
        bool force;
        const char* error;  // "" when it opens
    };
    // The order matters: the first case creates new.csv, and the second then finds it there. A
    // folder is refused even when forced, and /dev/null opens unforced although it exists, having
    // no contents to lose.
    const Case cases[] = {
        {dir.file("new.csv"), false, ""},
        {dir.file("new.csv"), false, "the file exists"},
        {kept, false, "the file exists"},
        {dir.file("link.csv"), false, "the file exists"},
        {dir.file("dangling"), false, "the file exists"},
        {dir.file("folder"), true, "is a folder"},
        {dir.file("none/rec.csv"), false, "cannot create"},
        {"/dev/null", false, ""},
        {dir.file("devlink"), false, ""},
        // --force never removes a link, nor writes through one to a file.
        {dir.file("link.csv"), true, "is a symbolic link"},
        {dir.file("dangling"), true, "is a symbolic link"},
    };
    const std::string devices[2] = {"", ""};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        int status = 0;
        auto out = taprec::OutputFile::prepare(c.path, c.force, devices, {}, {},
                                               why, status);
        if (*c.error) {
            EXPECT_FALSE(out);
            EXPECT_EQ(status, 1);
            EXPECT_THAT(why, HasSubstr(c.path + ": "));
            EXPECT_THAT(why, HasSubstr(c.error));
        } else {
            ASSERT_TRUE(out) << why;
            EXPECT_TRUE(out->commit(why)) << why;
            EXPECT_EQ(::write(out->fd(), "x", 1), 1);
        }
    }
    // Checked after all the cases, so it also covers the forced open through link.csv, which must
    // leave the target's text as it was.
    EXPECT_EQ(rte::test::readWholeFile(kept), "earlier");
    EXPECT_EQ(rte::test::readWholeFile(dir.file("gone")), "")
        << "a dangling link's target is not created";
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("link.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The csv is its column line and rows, whatever the devices are named;
// the details beside it keep each name on one line.
TEST(TaprecCsv, TheHeaderIsARecordingsWhateverTheDevicesAreNamed) {
    taprec::RecordingInfo info;
    info.wallStart = {1798199439, 5000};
    // The newline would split a line of the details and the backslash would make an escape
    // ambiguous, so they are expected as \x0a and as a doubled backslash.
    info.device[0] = "/dev/tty\nUSB0\\";
    info.device[1] = std::string(5000, 'x');
    // A pipe stands in for the file. Writing and reading happen on one thread, so the output has
    // to fit the pipe's buffer, which these two short lines do.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        taprec::Output out(fds[1]);
        auto w = taprec::makeCsvWriter(out);
        w->begin(info);
        const Byte b[] = {{1'000'500'000, 2, 0xab}};
        w->bytes(b);
        w->end(2'000'000);
        ASSERT_FALSE(out.failed());
    }
    ::close(fds[1]);
    std::string text(16384, '\0');
    const ssize_t n = ::read(fds[0], text.data(), text.size());
    ::close(fds[0]);
    ASSERT_GT(n, 0);
    text.resize(static_cast<std::size_t>(n));
    EXPECT_TRUE(recording::isRecording(text)) << text;
    EXPECT_EQ(text, "time,port,dir,value,hex\n1.000500,COM2,T,171,0xAB\n");
    const std::string details = taprec::csvDetails(info, "rec\n.csv");
    EXPECT_THAT(details, HasSubstr("# taprec csv recording rec\\x0a.csv\n"));
    EXPECT_THAT(details, HasSubstr("# COM1 (R) /dev/tty\\x0aUSB0\\\\\n"));
    EXPECT_THAT(details, HasSubstr("# started 2026-12-25T11:50:39.000005Z\n"));
    EXPECT_THAT(details, HasSubstr("x...\n"));
    EXPECT_THAT(details, HasSubstr("# line 10400 8N1\n"));
    // Six newlines in all show that neither the device's name nor the file's added a line.
    EXPECT_EQ(std::count(details.begin(), details.end(), '\n'), 6);
    EXPECT_EQ(taprec::csvDetailsLine(info).find('\n'), std::string::npos);
}

// The rest is what brings the CPU time down to its share: 6 ms used in 10 ms of wall time needs 12
// ms at one half, so 2 ms of rest. The first call only sets the starting point, and nothing is
// judged until 10 ms have passed, hence the 0 at 5 ms.
TEST(TaprecCpuShare, AFloodRestsToItsShareAndOrdinaryTrafficNever) {
    constexpr Nanos kMs = 1'000'000;
    // (wall, cpu) after each pass, in ms, and the rest each look gives.
    const struct Case {
        const char* name;
        std::vector<std::pair<Nanos, Nanos>> passes;
        std::vector<Nanos> rests;
    } cases[] = {
        {"a flood: all its time on the CPU",
         {{0, 0}, {5, 5}, {10, 10}, {20, 20}, {30, 30}},
         {0, 0, 10, 0, 10}},
        {"a line's traffic: mostly waiting",
         {{0, 0}, {10, 1}, {20, 2}, {30, 5}},
         {0, 0, 0, 0}},
        {"just over half", {{0, 0}, {10, 6}}, {0, 2}},
        {"a long window gets at most the longest rest",
         {{0, 0}, {100, 100}},
         {0, 10}},
        {"exactly half rests not at all",
         {{0, 0}, {10, 5}, {20, 10}},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One half is the share and 10 ms the cap on a rest: 100 ms of pure CPU would call for 100
        // ms of rest but gets 10.
        taprec::CpuShare share(0.5, 10 * kMs, 10 * kMs);
        std::vector<Nanos> rests;
        // Both readings are running totals, not the cost of one pass, so the share has to work
        // from differences between calls.
        for (const auto& [wall, cpu] : c.passes)
            rests.push_back(share.after(wall * kMs, cpu * kMs) / kMs);
        EXPECT_EQ(rests, c.rests);
    }
}

}  // namespace

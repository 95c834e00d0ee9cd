// taprec --from: a recording made before read back instead of the ports,
// through today's writers: a csv of either layout and a pcapng, each into
// the others and into frames, byte for byte and time for time; a damaged
// or foreign file refused with its line or block, before any output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linesim.h"
#include "record/recording_source.h"
#include "recording_csv.h"
#include "support/files.h"
#include "support/linesim_support.h"
#include "support/run_program.h"
#include "support/taprec_run.h"
#include "support/tshark.h"
#include "writers/formats.h"
#include "writers/pcapng_blocks.h"

namespace {

using linesim::test::TempDir;
using recording::Nanos;
using recording::Row;
using rte::test::readWholeFile;
using rte::test::RunResult;
using rte::test::writeWholeFile;
namespace pcapng = taprec::pcapng;

RunResult taprec(const TempDir& dir, std::vector<std::string> args) {
    rte::test::RunOptions o;
    o.program = rte::test::binDir() + "/taprec";
    o.args = std::move(args);
    o.cwd = dir.path;
    o.trace = false;
    return rte::test::runProgram(o);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Two exchanges of a K-line at 10400 baud: a tester's TesterPresent on
// COM1, its answer on COM2 29 ms later; bytes 1.06 ms apart, and the
// answer's in one read (0.961538 ms apart, put back from the last one's).
// Times in nanoseconds that a microsecond does not divide.
std::vector<Row> exchanges() {
    std::vector<Row> rows;
    const std::uint8_t request[] = {0x82, 0x10, 0xF1, 0x3E, 0x01, 0xC2};
    const std::uint8_t answer[] = {0x81, 0xF1, 0x10, 0x7E, 0x00};
    Nanos t = 64'193'417;
    for (int e = 0; e < 2; ++e) {
        for (std::uint8_t b : request) rows.push_back({t += 1'060'251, 1, b});
        t += 29'000'377;
        for (std::uint8_t b : answer) rows.push_back({t += 961'538, 2, b});
        t += 70'094'611;
    }
    return rows;
}

std::string csvOf(const std::vector<Row>& rows, bool old) {
    std::string text =
        old ? "# a drive\n" + std::string(recording::kColumns) + "\n"
            : std::string(recording::kValueColumns) + "\n";
    for (const Row& r : rows)
        (old ? recording::appendRow : recording::appendValueRow)(text, r);
    return text;
}

std::string body(const std::string& all) {
    // A run's output without its header lines, which name the file.
    std::string out;
    for (const std::string& l : RunResult::lines(all))
        if (l.rfind("# taprec recording started", 0) != 0) out += l + "\n";
    return out;
}

// A csv of either layout gives the same frames: an old one read with
// today's decoder, its line told as a guess.
TEST(TaprecFrom, EitherCsvLayoutGivesTheSameFrames) {
    TempDir dir;
    const auto rows = exchanges();
    ASSERT_TRUE(writeWholeFile(dir.file("old.csv"), csvOf(rows, true)));
    ASSERT_TRUE(writeWholeFile(dir.file("new.csv"), csvOf(rows, false)));
    const RunResult o = taprec(dir, {"--from", "old.csv", "-o", "old.frames"});
    const RunResult n = taprec(dir, {"--from", "new.csv", "-o", "new.frames"});
    ASSERT_EQ(o.status, 0) << o.describe();
    ASSERT_EQ(n.status, 0) << n.describe();
    EXPECT_NE(o.err.find("old.csv: says nothing of its line; read as 10400 "
                         "8N1"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("COM1 12 bytes, COM2 10 bytes"), std::string::npos)
        << o.err;
    const std::string frames = readWholeFile(dir.file("new.frames"));
    EXPECT_EQ(body(readWholeFile(dir.file("old.frames"))), body(frames));
    // Both exchanges, each answer tied to its request; the answer's bytes
    // came in one read, so its gaps are marked as put back.
    EXPECT_NE(frames.find("    0.065254 R frame 82 phys F1>10 len 2         "
                          "cs C2 ok           P4 0.1 <5!"),
              std::string::npos)
        << frames;
    EXPECT_NE(frames.find("TesterPresent positive response [7E] (answers R "
                          "0.065254, P2 29.0 ~)"),
              std::string::npos)
        << frames;
}

// The frames of bytes given to the writer straight (nanosecond times, as
// the recorder hands them) and of their csv read back are the same text.
TEST(TaprecFrom, FramesOfTheBytesAndOfTheirCsvAreTheSame) {
    TempDir dir;
    auto rows = exchanges();
    // A P2 that each time's rounding to the microsecond puts on the other
    // side of a shown tenth of a millisecond: 29.049762 ms from the
    // nanoseconds, 29.050462 from the microseconds.
    rows[5].time = 70'554'499;
    rows[6].time = rows[5].time + 30'011'300;
    ASSERT_TRUE(writeWholeFile(dir.file("r.csv"), csvOf(rows, false)));
    const RunResult r = taprec(dir, {"--from", "r.csv", "-o", "r.frames"});
    ASSERT_EQ(r.status, 0) << r.describe();

    // The same bytes, read by read, to the writer in this process.
    const std::string path = dir.file("direct.frames");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    {
        taprec::Output out(fd);
        auto w = taprec::makeWriter("frames", out);
        taprec::RecordingInfo info;
        w->begin(info);
        std::vector<taprec::Byte> read;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            read.push_back({rows[k].time,
                            static_cast<std::uint8_t>(rows[k].port),
                            rows[k].byte});
            // COM1's bytes one read each; COM2's answer in one read.
            if (rows[k].port == 1 || k + 1 == rows.size() ||
                rows[k + 1].port == 1) {
                w->bytes(read);
                read.clear();
            }
        }
        w->end(rows.back().time);
    }
    ::close(fd);
    EXPECT_EQ(body(readWholeFile(dir.file("r.frames"))),
              body(readWholeFile(path)));
}

// pcapng files made block by block, as taprec's own and others'.
struct Pcapng {
    std::string bytes;
    Pcapng() {
        pcapng::sectionHeader(
            bytes, {.comment = "taprec recording started "
                               "2027-01-03T08:00:00.000000Z; R: "
                               "COM1 /dev/a, T: COM2 /dev/b; 10400 "
                               "8N1",
                    .more = taprec::startComment(1'798'963'200'000'000'123)});
    }
    Pcapng& port(const char* name, std::uint16_t link = 147) {
        pcapng::interfaceDescription(
            bytes, {.linkType = link, .name = name, .tsresol = 9});
        return *this;
    }
    Pcapng& packet(std::uint32_t id, Nanos since,
                   std::vector<std::uint8_t> data, std::string comment = "") {
        pcapng::enhancedPacket(
            bytes, id,
            static_cast<std::uint64_t>(1'798'963'200'000'000'123 + since), data,
            comment);
        return *this;
    }
};

TEST(TaprecFrom, DamagedOrForeignFilesAreRefusedWithTheirLineOrBlock) {
    const std::string head = std::string(recording::kValueColumns) + "\n";
    Pcapng good;
    good.port("COM1").port("COM2").packet(0, 1000, {0x82, 0x10},
                                          "taprec byte gaps (ns): 1060251");
    const std::size_t afterPorts =
        Pcapng().port("COM1").port("COM2").bytes.size();
    std::string swapped = good.bytes;  // its last block's end length wrong
    swapped[swapped.size() - 4] ^= 4;
    std::string bigEndian = good.bytes;
    std::swap(bigEndian[8], bigEndian[11]);
    std::swap(bigEndian[9], bigEndian[10]);
    struct Case {
        const char* name;
        std::string text;
        std::string told;
    } cases[] = {
        {"row.csv", head + "0.1,COM1,R,1,0x01\n0.2,COM1,R,300,0x2C\n",
         "row.csv: line 3: bad value \"300\""},
        {"back.csv", head + "0.2,COM1,R,1,0x01\n0.1,COM2,T,2,0x02\n",
         "back.csv: line 3: time 0.100000 before the row above (0.200000)"},
        {"capture.txt", "R82 R10 T81", "capture.txt: "},
        {"empty.csv", "", "empty.csv: "},
        {"ethernet.pcapng", Pcapng().port("eth0", 1).bytes,
         "ethernet.pcapng: block 2 at byte " +
             std::to_string(Pcapng().bytes.size()) +
             ": interface 0 has link type 1"},
        {"lengths.pcapng", swapped,
         "lengths.pcapng: block 4 at byte " + std::to_string(afterPorts) +
             ": its lengths differ"},
        {"big.pcapng", bigEndian,
         "big.pcapng: block 1 at byte 0: a big-endian"},
        {"nowhere.pcapng", Pcapng().port("COM1").packet(1, 0, {0x55}).bytes,
         "nowhere.pcapng: block 3 at byte " +
             std::to_string(Pcapng().port("COM1").bytes.size()) +
             ": a packet on interface 1, which no block above describes"},
        {"gaps.pcapng",
         Pcapng()
             .port("COM1")
             .packet(0, 0, {1, 2, 3}, "taprec byte gaps (ns): 5")
             .bytes,
         "gaps.pcapng: block 3 at byte"},
        {"goesback.pcapng",
         Pcapng()
             .port("COM1")
             .port("COM2")
             .packet(0, 5'000'000, {1})
             .packet(1, 4'000'000, {2})
             .bytes,
         "goesback.pcapng: block 5 at byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(writeWholeFile(dir.file(c.name), c.text));
        const RunResult r = taprec(dir, {"--from", c.name, "-o", "out.csv"});
        EXPECT_EQ(r.status, 1) << r.describe();
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        EXPECT_EQ(r.errLines().size(), 1u) << r.err;
        // Refused before anything is made.
        EXPECT_FALSE(exists(dir.file("out.csv")));
        EXPECT_FALSE(exists(dir.file("out.csv.info")));
    }
}

// A file cut short at its end (a full disk, a killed writer) gives what
// came before the cut, and says so; a pcapng of old, without its bytes'
// times, gives them one byte time apart, and says so.
TEST(TaprecFrom, ACutEndOrAnOldPcapngIsReadAndTold) {
    const std::string head = std::string(recording::kValueColumns) + "\n";
    std::string cut = Pcapng()
                          .port("COM1")
                          .port("COM2")
                          .packet(0, 1'000'000, {0x82, 0x10},
                                  "taprec byte gaps (ns): 1060251")
                          .packet(1, 9'000'000, {0x81, 0xF1})
                          .bytes;
    cut.resize(cut.size() - 6);
    struct Case {
        const char* name;
        std::string text;
        std::string told;
        std::string csv;
    } cases[] = {
        {"cut.csv", head + "0.1,COM1,R,1,0x01\n0.2,COM1,R,2,0x0",
         "line 3: cut short", head + "0.100000,COM1,R,1,0x01\n"},
        {"cut.pcapng", cut, "cut.pcapng: block 5 at byte",
         head + "0.001000,COM1,R,130,0x82\n0.002060,COM1,R,16,0x10\n"},
        {"old.pcapng",
         Pcapng()
             .port("COM1")
             .port("COM2")
             .packet(1, 2'000'000, {1, 2, 3})
             .bytes,
         "old.pcapng: its packets carry no byte times",
         head + "0.002000,COM2,T,1,0x01\n0.002962,COM2,T,2,0x02\n"
                "0.003923,COM2,T,3,0x03\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(writeWholeFile(dir.file(c.name), c.text));
        const RunResult r = taprec(dir, {"--from", c.name, "-o", "out.csv"});
        EXPECT_EQ(r.status, 0) << r.describe();
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        EXPECT_EQ(readWholeFile(dir.file("out.csv")), c.csv);
    }
}

// Whether a byte was put back from a later one's time is told alike from
// a pcapng's nanoseconds and from its csv's microseconds: 962.438 us
// apart is within a byte time and a microsecond (962.538), but the same
// bytes at 1000 and 1963 us are not; both read it as not put back.
TEST(TaprecFrom, APcapngAndItsCsvReadTheSameBytesAsPutBack) {
    TempDir dir;
    const std::string pcap = dir.file("r.pcapng"), csv = dir.file("r.csv");
    ASSERT_TRUE(
        writeWholeFile(pcap, Pcapng()
                                 .port("COM1")
                                 .port("COM2")
                                 .packet(0, 1'000'100, {0x82, 0x10, 0xF1},
                                         "taprec byte gaps (ns): 962438 961538")
                                 .bytes));
    ASSERT_TRUE(writeWholeFile(csv, std::string(recording::kValueColumns) +
                                        "\n0.001000,COM1,R,130,0x82\n"
                                        "0.001963,COM1,R,16,0x10\n"
                                        "0.002924,COM1,R,241,0xF1\n"));
    std::vector<bool> got[2];
    int k = 0;
    for (const std::string& path : {pcap, csv}) {
        std::string why;
        auto source = taprec::RecordingSource::open(path, why);
        ASSERT_TRUE(source) << why;
        std::vector<taprec::Byte> run;
        std::vector<bool> putBack;
        while (source->next(run, putBack))
            got[k].insert(got[k].end(), putBack.begin(), putBack.end());
        ++k;
    }
    EXPECT_EQ(got[0], (std::vector<bool>{false, true, false}));
    EXPECT_EQ(got[1], got[0]);
}

TEST(TaprecFrom, TheRecordingReadIsNeverItsOwnOutput) {
    TempDir dir;
    const std::string text = csvOf(exchanges(), false);
    ASSERT_TRUE(writeWholeFile(dir.file("a.csv"), text));
    ASSERT_EQ(::symlink("a.csv", dir.file("b.csv").c_str()), 0);
    for (const char* out : {"a.csv", "b.csv", "./a.csv"}) {
        SCOPED_TRACE(out);
        const RunResult r =
            taprec(dir, {"--from", "a.csv", "-o", out, "--force"});
        EXPECT_EQ(r.status, 1) << r.describe();
        EXPECT_NE(r.err.find("is the recording read"), std::string::npos)
            << r.err;
        EXPECT_EQ(readWholeFile(dir.file("a.csv")), text);
    }
}

// A session on the virtual line, recorded live as pcapng: read back as
// csv, that csv as pcapng and that again as csv, every byte comes back
// with its time to the microsecond, and its frames are the same from the
// pcapng and from the csv.  The packets' times tshark reads are the csv's.
TEST(TaprecFrom, ALiveSessionComesBackTheSameThroughEveryFormat) {
    TempDir dir;
    auto line = linesim::test::openLine(dir);
    ASSERT_TRUE(line);
    linesim::Player player(*line, linesim::test::scenario("kline"));
    rte::test::TaprecRun rec(
        dir.path, {"--com1", line->path(1), "--com2", line->path(2),
                   "--seconds", "1.5", "-o", dir.file("live.pcapng")});
    ASSERT_TRUE(rec.ok());
    ASSERT_EQ(rec.finish(), 0) << rec.err();
    player.stop();

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--from", "live.pcapng", "-o", "one.csv"},
             {"--from", "one.csv", "-o", "two.pcapng"},
             {"--from", "two.pcapng", "-o", "two.csv"},
             {"--from", "live.pcapng", "-o", "live.frames"},
             {"--from", "one.csv", "-o", "one.frames"},
         }) {
        const RunResult r = taprec(dir, args);
        ASSERT_EQ(r.status, 0) << args[1] << ": " << r.describe();
    }
    const std::string one = readWholeFile(dir.file("one.csv"));
    EXPECT_EQ(one, readWholeFile(dir.file("two.csv")));
    const auto rows = RunResult::lines(one);
    ASSERT_GT(rows.size(), 20u) << one;
    EXPECT_NE(readWholeFile(dir.file("one.csv.info")).find("# line 10400 8N1"),
              std::string::npos);
    const std::string frames = readWholeFile(dir.file("live.frames"));
    EXPECT_EQ(body(frames), body(readWholeFile(dir.file("one.frames"))));
    EXPECT_NE(frames.find("ReadDataByLocalIdentifier"), std::string::npos);

    if (!rte::test::haveTshark()) return;
    // Each packet's first byte is a row with the packet's time less the
    // start (the row's), its bytes the rows that follow.
    const RunResult listed = rte::test::tsharkPackets(dir.file("live.pcapng"));
    ASSERT_EQ(listed.status, 0) << listed.describe();
    const auto packets = listed.outLines();
    ASSERT_FALSE(packets.empty());
    std::size_t row = 1;
    // The start to the nanosecond, as the section says it.
    std::string why;
    const auto source =
        taprec::RecordingSource::open(dir.file("live.pcapng"), why);
    ASSERT_TRUE(source) << why;
    const timespec wall = source->info().wallStart;
    const long long start = wall.tv_sec * 1'000'000'000LL + wall.tv_nsec;
    for (const std::string& p : packets) {
        SCOPED_TRACE(p);
        const auto tab1 = p.find('\t'), tab2 = p.rfind('\t');
        const std::string hex = p.substr(tab2 + 1);
        ASSERT_LT(row, rows.size());
        recording::Row r;
        std::string cause;
        ASSERT_TRUE(recording::parseRow(rows[row], r, cause)) << cause;
        EXPECT_EQ(r.port, p.substr(0, tab1) == "COM1" ? 1 : 2);
        const std::string at = p.substr(tab1 + 1, tab2 - tab1 - 1);
        // Seconds with nine decimals since the epoch; the csv's
        // microseconds since the start.
        const long long ns =
            std::stoll(at.substr(0, at.find('.'))) * 1'000'000'000LL +
            std::stoll(at.substr(at.find('.') + 1));
        const long long since = ns - start;
        EXPECT_EQ((since + 500) / 1000 * 1000, r.time) << rows[row];
        row += hex.size() / 2;
    }
    EXPECT_EQ(row, rows.size());
}

// One live session recorded as csv and, alongside (--also), as frames: the
// csv read again gives the live recording's very frames, times to the
// microsecond and the marks of times estimated from a backlog (~) too;
// a limits line or the summary may differ only where the recording's end
// does (a csv keeps no end time).
TEST(TaprecFrom, ALiveSessionsCsvGivesItsLiveFrames) {
    TempDir dir;
    auto line = linesim::test::openLine(dir);
    ASSERT_TRUE(line);
    linesim::Player player(*line, linesim::test::scenario("kline"));
    rte::test::TaprecRun rec(
        dir.path,
        {"--com1", line->path(1), "--com2", line->path(2), "--seconds", "3",
         "-o", dir.file("live.csv"), "--also", dir.file("live.frames")});
    ASSERT_TRUE(rec.ok());
    ASSERT_EQ(rec.finish(), 0) << rec.err();
    player.stop();
    EXPECT_NE(rec.err().find("live.frames: the same recording as frames ("),
              std::string::npos)
        << rec.err();
    const RunResult r =
        taprec(dir, {"--from", "live.csv", "-o", "again.frames"});
    ASSERT_EQ(r.status, 0) << r.describe();
    const std::string live = body(readWholeFile(dir.file("live.frames")));
    EXPECT_EQ(live, body(readWholeFile(dir.file("again.frames"))));
    EXPECT_GT(RunResult::lines(live).size(), 20u) << live;
    // The session's answers come in reads of several bytes: marks to
    // compare.
    EXPECT_NE(live.find(" ~ "), std::string::npos) << live;
    // The csv beside it is the recording's as ever, with its details.
    EXPECT_NE(readWholeFile(dir.file("live.csv.info")).find("# line 10400 8N1"),
              std::string::npos);
}

// A second file that exists is refused as the output would be, before a
// port is opened: nothing made, the earlier file untouched.
TEST(TaprecFrom, AnAlsoFileThatExistsIsRefusedAsTheOutputWouldBe) {
    TempDir dir;
    auto line = linesim::test::openLine(dir);
    ASSERT_TRUE(line);
    ASSERT_TRUE(writeWholeFile(dir.file("old.frames"), "kept\n"));
    rte::test::TaprecRun rec(
        dir.path,
        {"--com1", line->path(1), "--com2", line->path(2), "--seconds", "1",
         "-o", dir.file("new.csv"), "--also", dir.file("old.frames")});
    ASSERT_TRUE(rec.ok());
    EXPECT_EQ(rec.finish(), 1) << rec.err();
    EXPECT_NE(rec.err().find(dir.file("old.frames") +
                             ": the file exists (an earlier recording?)"),
              std::string::npos)
        << rec.err();
    EXPECT_EQ(rec.err().find("recording COM1"), std::string::npos) << rec.err();
    EXPECT_FALSE(exists(dir.file("new.csv")));
    EXPECT_EQ(readWholeFile(dir.file("old.frames")), "kept\n");
}

}  // namespace

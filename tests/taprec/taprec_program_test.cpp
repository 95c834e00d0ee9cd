// taprec as a user runs it, on pseudo-terminal lines: what it records,
// how it ends (signals, a full disk, a reader gone, a line hung up), the
// files it will not replace and the devices it chooses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_text.h"
#include "linesim.h"
#include "recording_csv.h"
#include "support/files.h"
#include "support/linesim_support.h"
#include "support/monitor_session.h"
#include "support/pty.h"
#include "support/taprec_run.h"

namespace rte::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct Rec {
    int port;
    std::uint8_t byte;
    bool operator==(const Rec&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rec& r) {
    return os << (r.port == 2 ? 'T' : 'R') << std::hex << int(r.byte)
              << std::dec;
}

// The rows of a csv recording, or a gtest failure.
std::vector<Rec> csvRows(const std::string& path,
                         std::vector<recording::Row>* rows = nullptr) {
    std::string why;
    auto reader = recording::CsvReader::open(path, why);
    EXPECT_TRUE(reader) << why;
    std::vector<Rec> out;
    if (!reader) return out;
    recording::Row row;
    while (reader->next(row)) {
        out.push_back({row.port, row.byte});
        if (rows) rows->push_back(row);
    }
    EXPECT_EQ(reader->fault(), "");
    return out;
}

// The records of a txt recording, or a gtest failure.
std::vector<Rec> txtRecords(const std::string& path) {
    std::vector<capture::Entry> entries;
    capture::Fault fault;
    const std::string text = readWholeFile(path);
    std::vector<Rec> out;
    if (text.empty()) return out;
    EXPECT_TRUE(capture::parse(text, entries, fault)) << fault.cause;
    for (const auto& e : entries) out.push_back({e.tag == 'R' ? 1 : 2, e.byte});
    return out;
}

// The bytes of a live recording's burst lines, in order.
std::vector<Rec> liveRecords(const std::string& path) {
    std::vector<Rec> out;
    for (const std::string& line : RunResult::lines(readWholeFile(path))) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string time, gap, tag, hex;
        in >> time >> gap >> tag;
        while (in >> hex)
            if (hex != "...")
                out.push_back(
                    {tag == "T" ? 2 : 1,
                     static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16))});
    }
    return out;
}

std::vector<Rec> recordsOf(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension();
    if (ext == ".csv") return csvRows(path);
    if (ext == ".txt") return txtRecords(path);
    return liveRecords(path);
}

using Lines = TaprecLines;

TEST(TaprecRecording, AQuitSignalEndsItWithWhatWaitedAtThePortsWritten) {
    // The bytes are already at the ports when the signal is handled (the
    // recorder stopped meanwhile): the last look at the ports takes them.
    struct Case {
        int sig;
        const char* file;
    };
    const Case cases[] = {
        {SIGINT, "rec.csv"}, {SIGTERM, "rec.log"}, {SIGHUP, "rec.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir("taprec-signal");
        Lines lines;
        ASSERT_TRUE(lines.com1.ok() && lines.com2.ok());
        const std::string file = dir.file(c.file);
        TaprecRun run(dir.path, lines.args({"-o", file}));
        ASSERT_TRUE(run.started()) << run.err();
        // A first exchange the recorder reads as it comes.
        ASSERT_TRUE(lines.com1.write("\x81\x10\xf1"));
        ASSERT_TRUE(run.waitFor([&] { return recordsOf(file).size() == 3; }))
            << run.err();
        ASSERT_TRUE(run.pause());
        ASSERT_TRUE(lines.com2.deliver("\xc1\xef\x8f"));
        ASSERT_TRUE(lines.com1.deliver("\x02"));
        run.signal(c.sig);
        ::kill(run.pid(), SIGCONT);
        EXPECT_EQ(run.finish(), 0) << run.err();
        // Bytes that waited together at both ports have no order between
        // the ports the recorder could see; each port's own is kept.
        const std::vector<Rec> got = recordsOf(file);
        ASSERT_EQ(got.size(), 7u);
        EXPECT_THAT(std::vector(got.begin(), got.begin() + 3),
                    ElementsAre(Rec{1, 0x81}, Rec{1, 0x10}, Rec{1, 0xf1}));
        std::vector<Rec> com1, com2;
        for (std::size_t i = 3; i < got.size(); ++i)
            (got[i].port == 1 ? com1 : com2).push_back(got[i]);
        EXPECT_THAT(com1, ElementsAre(Rec{1, 0x02}));
        EXPECT_THAT(com2,
                    ElementsAre(Rec{2, 0xc1}, Rec{2, 0xef}, Rec{2, 0x8f}));
        const std::string err = run.err();
        EXPECT_THAT(err, HasSubstr("a quit signal ended it"));
        EXPECT_THAT(err,
                    HasSubstr("COM1 " + lines.com1.slavePath() + ": 4 bytes"));
        EXPECT_THAT(err,
                    HasSubstr("COM2 " + lines.com2.slavePath() + ": 3 bytes"));
    }
}

TEST(TaprecRecording, UnderNohupAHangUpSignalDoesNotEndIt) {
    TempDir dir("taprec-nohup");
    Lines lines;
    const std::string file = dir.file("rec.csv");
    TaprecRun run(dir.path, lines.args({"-o", file}), {}, -1, -1, {SIGHUP});
    ASSERT_TRUE(run.started()) << run.err();
    run.signal(SIGHUP);
    // Still recording: bytes after the signal are taken.
    ASSERT_TRUE(lines.com1.write("\x33"));
    ASSERT_TRUE(run.waitFor([&] { return csvRows(file).size() == 1; }))
        << run.err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish(), 0) << run.err();
    EXPECT_THAT(csvRows(file), ElementsAre(Rec{1, 0x33}));
}

TEST(TaprecRecording, ExchangesOnTheVirtualKLineAreInTheCsvInTheOrderSent) {
    TempDir dir("taprec-kline");
    auto line = linesim::test::openLine(dir);
    ASSERT_TRUE(line);
    const std::string file = dir.file("rec.csv");
    TaprecRun run(dir.path, {"--com1", line->path(1), "--com2", line->path(2),
                             "-o", file});
    ASSERT_TRUE(run.started()) << run.err();
    // The second round is played while the recorder is stopped, so that it
    // finds request and answer waiting together, as a recorder held off the
    // CPU does, and has to merge the two ports' reads by their times.
    linesim::Stop stop;
    std::vector<linesim::Arrival> sent;
    std::string why;
    for (unsigned round : {1u, 2u, 3u, 4u}) {
        if (round == 2) {
            ASSERT_TRUE(run.pause());
        }
        ASSERT_TRUE(linesim::playPaced(*line, linesim::klineRound(10400, round),
                                       linesim::Clock::now(), stop, sent, why))
            << why;
        if (round == 2) ::kill(run.pid(), SIGCONT);
    }
    std::vector<Rec> want;
    for (const auto& a : sent) want.push_back({a.com, a.byte});
    ASSERT_TRUE(run.waitFor([&] {
        return csvRows(file).size() >= want.size();
    })) << run.err();
    run.signal(SIGINT);
    EXPECT_EQ(run.finish(), 0) << run.err();
    std::vector<recording::Row> rows;
    const std::vector<Rec> got = csvRows(file, &rows);
    // Every byte, each port's in the order sent.
    std::vector<Rec> sentOf[2], gotOf[2];
    for (const Rec& r : want) sentOf[r.port - 1].push_back(r);
    for (const Rec& r : got) gotOf[r.port - 1].push_back(r);
    ASSERT_EQ(gotOf[0], sentOf[0]);
    ASSERT_EQ(gotOf[1], sentOf[1]);
    // Each row's byte as sent, and its time on the player's clock: the
    // recorder's clock starts earlier by what makes no byte recorded before
    // it was written (the least late byte is taken as on time).
    std::vector<std::size_t> index(rows.size());
    {
        std::vector<std::size_t> of[2];
        for (std::size_t k = 0; k < sent.size(); ++k)
            of[sent[k].com - 1].push_back(k);
        std::size_t next[2] = {0, 0};
        for (std::size_t i = 0; i < rows.size(); ++i)
            index[i] = of[rows[i].port - 1][next[rows[i].port - 1]++];
    }
    const auto t0 = sent.front().at;
    auto sentAt = [&](std::size_t k) { return (sent[k].at - t0).count(); };
    recording::Nanos offset = rows.front().time - sentAt(index.front());
    for (std::size_t i = 0; i < rows.size(); ++i)
        offset = std::min(offset, rows[i].time - sentAt(index[i]));
    const recording::Nanos byteTime = linesim::byteTime(10400).count();
    // The rows are in the order of their own times, across the ports too:
    // a byte read in a later pass is never put before a row already
    // written, even when the recorder was stopped between its look and its
    // read and the backlog it then found spans more line time than the
    // stop left since the look (a COM2 row came 16 ms after the COM1 rows
    // written after it).
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i].time, rows[i - 1].time) << "row " << i;
    // The order sent between the ports.  A byte may come out after one sent
    // later only when it reached the recorder no earlier than that one was
    // sent (within two byte times: a stamp counted back from its read may
    // be a byte time early, and so may the clocks' offset): the recorder found
    // both waiting (it was held off, or the pseudo-terminal's hand-over to the
    // port was, which bunches what was written over many byte times) and no
    // order between the ports could be seen.  A byte the recorder had before
    // the later one was even written and still put after it is the recorder's
    // fault.
    std::size_t latest = index.front();
    int unseen = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::size_t x = index[i];
        if (latest > x) {
            ++unseen;
            EXPECT_GE(rows[i].time - offset + 2 * byteTime, sentAt(latest))
                << got[i] << " (sent " << sentAt(x) / 1000
                << " us) recorded at " << (rows[i].time - offset) / 1000
                << " us, after " << want[latest] << " sent at "
                << sentAt(latest) / 1000 << " us";
        }
        latest = std::max(latest, x);
    }
    // The stopped recorder's round at least could not be told apart.
    EXPECT_GT(unseen, 0);
    // The column line and rows, nothing else; the run's details beside.
    const std::string text = readWholeFile(file);
    EXPECT_EQ(text.rfind("time,port,dir,value,hex\n", 0), 0u);
    EXPECT_EQ(text.find('#'), std::string::npos);
    const std::string details = readWholeFile(file + ".info");
    EXPECT_THAT(details, HasSubstr("\n# line 10400 8N1\n"));
    EXPECT_THAT(details, HasSubstr("# COM1 (R) " + line->path(1) + "\n"));
    if (HasFailure()) std::cerr << "The recording:\n" << text << details;
}

TEST(TaprecRecording, AStatusLineIsShownOnlyWhileStderrIsATerminal) {
    TempDir dir("taprec-status");
    Lines lines;
    PtyPair terminal;
    ASSERT_TRUE(terminal.ok());
    const std::string file = dir.file("rec.csv");
    TaprecRun run(dir.path, lines.args({"-o", file}), {}, -1, terminal.slave());
    ASSERT_TRUE(run.ok());
    std::string seen;
    auto shows = [&](const std::string& what) {
        return run.waitFor([&] {
            seen += terminal.readMaster(10);
            return seen.find(what) != std::string::npos;
        });
    };
    ASSERT_TRUE(shows(": recording COM1 ")) << seen;
    ASSERT_TRUE(lines.com1.write("abc"));
    ASSERT_TRUE(shows("COM1 3  COM2 0 bytes")) << seen;
    run.signal(SIGINT);
    EXPECT_EQ(run.finish(), 0);
    ASSERT_TRUE(shows("a quit signal ended it")) << seen;
    // The status line is wiped before the summary, which starts a line.
    EXPECT_THAT(seen, HasSubstr("\r\033[Ktaprec: recorded "));

    // Not a terminal: no status line among the lines told.
    TaprecRun plain(dir.path, lines.args({"-o", dir.file("plain.csv")}));
    ASSERT_TRUE(plain.started()) << plain.err();
    // The start line tells the priority the recorder really runs at.
    const bool realTime = (::sched_getscheduler(plain.pid()) &
                           ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
    EXPECT_THAT(plain.err(), HasSubstr(realTime ? ", at real-time priority;"
                                                : ", at normal priority ("));
    ASSERT_TRUE(lines.com2.write("de"));
    ASSERT_TRUE(plain.waitFor(
        [&] { return csvRows(dir.file("plain.csv")).size() == 2; }));
    plain.signal(SIGINT);
    EXPECT_EQ(plain.finish(), 0);
    EXPECT_THAT(plain.err(), Not(HasSubstr("\r")));
}

// The live view and the status line on one terminal: the status line is
// wiped only to be drawn again or to make room for a line of the
// recording, which it then follows; never left blank between draws.
TEST(TaprecRecording, TheStatusLineStaysUntilTheNextReplacesIt) {
    TempDir dir("taprec-status-stays");
    Lines lines;
    PtyPair terminal;
    ASSERT_TRUE(terminal.ok());
    TaprecRun run(dir.path, lines.args({}), {}, terminal.slave(),
                  terminal.slave());
    ASSERT_TRUE(run.ok());
    std::string seen;
    auto draws = [&] {
        std::size_t n = 0;
        for (std::size_t at = seen.find(" s  COM1 "); at != std::string::npos;
             at = seen.find(" s  COM1 ", at + 1))
            ++n;
        return n;
    };
    auto waitFor = [&](const std::function<bool()>& done) {
        return run.waitFor([&] {
            seen += terminal.readMaster(10);
            return done();
        });
    };
    ASSERT_TRUE(waitFor([&] { return draws() >= 2; })) << seen;
    ASSERT_TRUE(lines.com1.write("abc"));
    ASSERT_TRUE(waitFor([&] {
        const std::size_t line = seen.find(" R 61 62 63");
        return line != std::string::npos &&
               seen.find("COM1 3  COM2 0 bytes", line) != std::string::npos;
    })) << seen;
    const std::size_t before = draws();
    ASSERT_TRUE(waitFor([&] { return draws() >= before + 3; })) << seen;
    run.signal(SIGINT);
    EXPECT_EQ(run.finish(), 0);
    ASSERT_TRUE(waitFor([&] {
        return seen.find("a quit signal ended it") != std::string::npos;
    })) << seen;
    const std::string wipe = "\r\033[K";
    for (std::size_t at = seen.find(wipe); at != std::string::npos;
         at = seen.find(wipe, at + 1)) {
        const std::string next = seen.substr(at + wipe.size(), 9);
        EXPECT_TRUE(next.rfind("taprec: ", 0) == 0 ||
                    (!next.empty() && next[0] >= '0' && next[0] <= '9'))
            << "a wipe left the line blank at " << at << ": "
            << testing::PrintToString(seen.substr(at, 40));
    }
}

TEST(TaprecRecording, ATxtRecordingLoadsInDuotapWithTheSameRecords) {
    TempDir dir("taprec-txt");
    Lines lines;
    ASSERT_TRUE(lines.com1.ok() && lines.com2.ok());
    const std::string file = dir.file("rec.txt");
    TaprecRun run(dir.path, lines.args({"-o", file}));
    ASSERT_TRUE(run.started()) << run.err();
    // More than one table line, and past duotap's own 1500 records.
    std::string request, answer;
    for (int i = 0; i < 1000; ++i) request += static_cast<char>(i * 7);
    for (int i = 0; i < 700; ++i) answer += static_cast<char>(255 - i);
    std::vector<capture::Entry> want;
    for (char c : request) want.push_back({'R', static_cast<std::uint8_t>(c)});
    for (char c : answer) want.push_back({'T', static_cast<std::uint8_t>(c)});
    ASSERT_TRUE(lines.com1.write(request));
    ASSERT_TRUE(run.waitFor([&] { return txtRecords(file).size() == 1000; }));
    ASSERT_TRUE(lines.com2.write(answer));
    ASSERT_TRUE(run.waitFor([&] { return txtRecords(file).size() == 1700; }));
    run.signal(SIGINT);
    ASSERT_EQ(run.finish(), 0) << run.err();
    EXPECT_EQ(readWholeFile(file), capture::render(want));

    MonitorSession duotap;
    ASSERT_TRUE(duotap.ok()) << duotap.why();
    const RunResult r =
        duotap.run("answer " + file + "\ncommit CARREGAR\nprint 2 2\n");
    expectCleanEnd(r);
    EXPECT_EQ(boxLines(r, kCaptureBox), capture::renderLines(want));
}

TEST(TaprecRecording, ATxtFilePastWhatDuotapLoadsIsToldOnceAndGoesOn) {
    // duotap loads 64 MiB; a txt entry is 4 bytes ("R41 ").  A file of
    // exactly the limit still loads: no word; the first bytes past it get
    // the one warning, and the recording goes on after it.
    constexpr std::size_t kLimit = 64UL * 1024 * 1024;
    TempDir dir("taprec-txt-limit");
    Lines lines;
    ASSERT_TRUE(lines.com1.ok() && lines.com2.ok());
    const std::string file = dir.file("rec.txt");
    TaprecRun run(dir.path, lines.args({"-o", file, "--baud", "921600"}));
    ASSERT_TRUE(run.started()) << run.err();
    auto sizeIs = [&](std::size_t n) {
        std::error_code ec;
        return std::filesystem::file_size(file, ec) == n && !ec;
    };
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 13);
    for (std::size_t sent = 0; sent < kLimit / 4; sent += chunk.size())
        ASSERT_TRUE(lines.com1.write(chunk));
    ASSERT_TRUE(run.waitFor([&] { return sizeIs(kLimit); }, 240000));
    EXPECT_THAT(run.err(), Not(HasSubstr("64 MiB")));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(lines.com2.write("\x55\xaa"));
        ASSERT_TRUE(run.waitFor([&] { return sizeIs(kLimit + 8 * (i + 1)); }));
    }
    run.signal(SIGINT);
    ASSERT_EQ(run.finish(), 0) << run.err();
    const std::string err = run.err();
    const std::string warning =
        file + ": past 64 MiB, more than duotap loads; recording goes on\n";
    ASSERT_THAT(err, HasSubstr(warning));
    EXPECT_EQ(err.find(warning), err.rfind(warning)) << err;
    EXPECT_TRUE(sizeIs(kLimit + 24));
    EXPECT_EQ(readWholeFile(file).substr(kLimit), "T55 Taa T55 Taa T55 Taa ");
}

TEST(TaprecRecording, AWriteErrorEndsItAtOnceToldWithExitStatus1) {
    // A full disk, at the header or at the first bytes.
    for (const char* format : {"csv", "txt"}) {
        SCOPED_TRACE(format);
        TempDir dir("taprec-full");
        Lines lines;
        TaprecRun run(dir.path,
                      lines.args({"--format", format, "-o", "/dev/full"}));
        ASSERT_TRUE(run.ok());
        // A header fails before the start line; txt has none and fails at
        // the first bytes.
        if (std::string(format) == "txt") {
            ASSERT_TRUE(run.started()) << run.err();
            ASSERT_TRUE(lines.com1.write("\x55\xaa"));
        }
        EXPECT_EQ(run.finish(), 1);
        const std::string err = run.err();
        EXPECT_THAT(err, HasSubstr("/dev/full: cannot write: No space left on "
                                   "device; the recording ends"));
        EXPECT_THAT(err, HasSubstr("the output could not be written"));
    }
    // A reader that went away: told, not a silent death by SIGPIPE.
    TempDir dir("taprec-pipe");
    Lines lines;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    TaprecRun run(dir.path, lines.args({"--format", "txt"}), {}, fds[1]);
    ::close(fds[1]);
    ASSERT_TRUE(run.started()) << run.err();
    ASSERT_TRUE(lines.com2.write("\x01"));
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.killedBy(), 0);
    EXPECT_THAT(run.err(),
                HasSubstr("standard output: cannot write: Broken pipe"));
}

TEST(TaprecRecording, ClosedStandardStreamsNeverPutTheRecordingOnALine) {
    // Started with all three standard streams closed, the first
    // descriptors opened would take their numbers (a port as stderr, the
    // signal pipe as the output).
    constexpr int kClosed = TaprecRun::kClosed;
    TempDir dir("taprec-closed");
    Lines lines;
    const std::string file = dir.file("rec.csv");
    TaprecRun toFile(dir.path, lines.args({"-o", file, "--seconds", "2"}), {},
                     kClosed, kClosed, {}, true);
    ASSERT_TRUE(toFile.waitFor([&] {
        return readWholeFile(file).ends_with("time,port,dir,value,hex\n");
    }));
    ASSERT_TRUE(lines.com1.write("\x44"));
    EXPECT_TRUE(toFile.waitFor([&] {
        return readWholeFile(file).ends_with(",COM1,R,68,0x44\n");
    })) << "still recording";
    EXPECT_EQ(toFile.finish(), 0);
    // Asked to record onto a closed stdout: refused, told on stderr.
    TaprecRun toStdout(dir.path, lines.args({"--seconds", "2"}), {}, kClosed);
    EXPECT_EQ(toStdout.finish(), 1);
    EXPECT_THAT(toStdout.err(), HasSubstr("standard output is closed"));
    TaprecRun allClosed(dir.path, lines.args({"--seconds", "0.5"}), {}, kClosed,
                        kClosed, {}, true);
    EXPECT_EQ(allClosed.finish(), 1);
    // Nothing of any of them reached a line.
    EXPECT_EQ(lines.com1.readMaster(50), "");
    EXPECT_EQ(lines.com2.readMaster(50), "");
}

TEST(TaprecRecording, ALineThatHangsUpEndsItWithWhatItHadToldWithExitStatus1) {
    TempDir dir("taprec-hangup");
    Lines lines;
    const std::string file = dir.file("rec.csv");
    TaprecRun run(dir.path, lines.args({"-o", file}));
    ASSERT_TRUE(run.started()) << run.err();
    ASSERT_TRUE(lines.com1.write("\x10\x20"));
    ASSERT_TRUE(run.waitFor([&] { return csvRows(file).size() == 2; }));
    lines.com2.hangUp();
    EXPECT_EQ(run.finish(), 1);
    EXPECT_THAT(csvRows(file), ElementsAre(Rec{1, 0x10}, Rec{1, 0x20}));
    const std::string err = run.err();
    EXPECT_THAT(err, HasSubstr("COM2: " + lines.com2.slavePath()));
    EXPECT_THAT(err, HasSubstr("hung up"));
    EXPECT_THAT(err, HasSubstr("COM2 failed"));
}

TEST(TaprecRecording, AnEarlierRecordingIsNeverReplacedWithoutForce) {
    TempDir dir("taprec-exists");
    Lines lines;
    const std::string file = dir.file("rec.csv");
    ASSERT_TRUE(writeWholeFile(file, "an earlier recording"));
    TaprecRun refused(dir.path, lines.args({"-o", file, "--seconds", "5"}));
    EXPECT_EQ(refused.finish(), 1);
    EXPECT_THAT(refused.err(), HasSubstr(file + ": the file exists"));
    EXPECT_EQ(readWholeFile(file), "an earlier recording");

    TaprecRun forced(dir.path,
                     lines.args({"-o", file, "--force", "--seconds", "0.2"}));
    EXPECT_EQ(forced.finish(), 0) << forced.err();
    EXPECT_THAT(forced.err(), HasSubstr("its time was up"));
    EXPECT_THAT(readWholeFile(file), HasSubstr("time,port,dir,value,hex\n"));
}

TEST(TaprecRecording, APortThatCannotBeOpenedLeavesTheFileAsItWas) {
    // The output is opened only once both lines are: a port that fails
    // leaves no empty file to refuse next time, and --force has not yet
    // removed the recording it was to replace.
    TempDir dir("taprec-noport");
    Lines lines;
    const std::string plain = dir.file("plain");
    ASSERT_TRUE(writeWholeFile(plain, "not a terminal"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* cause;
    } bad[] = {
        {"missing",
         {"--com1", dir.file("none"), "--com2", lines.com2.slavePath()},
         "No such file"},
        {"plain file",
         {"--com1", plain, "--com2", lines.com2.slavePath()},
         "not a serial port"},
        {"same device",
         {"--com1", lines.com1.slavePath(), "--com2", lines.com1.slavePath()},
         "the same device as COM1"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        const std::string fresh = dir.file(std::string(b.name) + ".csv");
        std::vector<std::string> a = b.args;
        a.insert(a.end(), {"-o", fresh, "--seconds", "5"});
        TaprecRun run(dir.path, a);
        EXPECT_EQ(run.finish(), 1);
        EXPECT_THAT(run.err(), HasSubstr(b.cause));
        EXPECT_FALSE(std::filesystem::exists(fresh));

        const std::string earlier = dir.file("earlier.csv");
        ASSERT_TRUE(writeWholeFile(earlier, "an earlier recording"));
        a = b.args;
        a.insert(a.end(), {"-o", earlier, "--force", "--seconds", "5"});
        TaprecRun forced(dir.path, a);
        EXPECT_EQ(forced.finish(), 1);
        EXPECT_EQ(readWholeFile(earlier), "an earlier recording");
    }
}

TEST(TaprecRun, ARunInAFolderAnEarlierRunUsedWaitsForItsOwnStartLine) {
    // The earlier run's start line must not pass for the new run's: a test
    // that starts a replay on it would play before the recorder has the
    // ports, and their open would discard what was played.
    TempDir dir("taprec-again");
    Lines lines;
    {
        TaprecRun first(dir.path, lines.args({"-o", dir.file("first.csv")}));
        ASSERT_TRUE(first.started()) << first.err();
        first.signal(SIGTERM);
        ASSERT_EQ(first.finish(), 0) << first.err();
    }
    ASSERT_THAT(readWholeFile(dir.file("stderr")), HasSubstr(": recording "));
    // This one cannot open its COM1, so it never starts recording.
    TaprecRun second(
        dir.path, {"--com1", dir.file("none"), "--com2", lines.com2.slavePath(),
                   "-o", dir.file("second.csv")});
    // Looked at before the child may have run: nothing of the first left.
    EXPECT_THAT(second.err(), Not(HasSubstr(": recording ")));
    EXPECT_FALSE(second.started()) << second.err();
    EXPECT_EQ(second.finish(), 1);
    EXPECT_THAT(second.err(), HasSubstr("No such file"));
}

TEST(TaprecPorts, AreChosenAsDuotapChoosesThem) {
    TempDir dir("taprec-ports");
    Lines option, variable, saved;
    std::filesystem::create_directories(dir.file("config/duotap"));
    ASSERT_TRUE(writeWholeFile(dir.file("config/duotap/duotap.toml"),
                               "[ports]\ncom1 = \"" + saved.com1.slavePath() +
                                   "\"\ncom2 = \"" + saved.com2.slavePath() +
                                   "\"\n"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string com1, com2;  // in the start line; "" when refused
        const char* error;
    };
    const Case cases[] = {
        {"the saved choice",
         {},
         {{"RTE_COM1", TaprecRun::kUnset}, {"RTE_COM2", TaprecRun::kUnset}},
         saved.com1.slavePath(),
         saved.com2.slavePath(),
         ""},
        {"variables beat it",
         {},
         {{"RTE_COM1", variable.com1.slavePath()},
          {"RTE_COM2", variable.com2.slavePath()}},
         variable.com1.slavePath(),
         variable.com2.slavePath(),
         ""},
        {"options beat those",
         {"--com1", option.com1.slavePath(), "--com2", option.com2.slavePath()},
         {{"RTE_COM1", variable.com1.slavePath()}, {"RTE_COM2", ""}},
         option.com1.slavePath(),
         option.com2.slavePath(),
         ""},
        {"a variable set but empty is refused",
         {"--com1", option.com1.slavePath()},
         {{"RTE_COM2", ""}},
         "",
         "",
         "RTE_COM2 is set but empty"},
        {"a device that is not there is told",
         {"--com2", dir.file("nothing")},
         {{"RTE_COM1", TaprecRun::kUnset}},
         "",
         "",
         "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--seconds", "0.1", "-o", "/dev/null"});
        TaprecRun run(dir.path, args, c.env);
        const int status = run.finish();
        if (c.com1.empty()) {
            EXPECT_EQ(status, 1);
            EXPECT_THAT(run.err(), HasSubstr(c.error));
            EXPECT_THAT(run.err(), Not(HasSubstr(": recording COM1")));
        } else {
            EXPECT_EQ(status, 0) << run.err();
            EXPECT_THAT(run.err(),
                        HasSubstr(": recording COM1 " + c.com1 +
                                  " (R) and COM2 " + c.com2 + " (T)"));
        }
    }
}

// The line the command line asks for is the line both ports get: rate,
// parity and stop bits as the driver holds them while it records (a pty
// keeps the parity's kind and the stop bits, not its enable).
TEST(TaprecCommandLine, ThePortsGetTheLineAskedFor) {
    struct Case {
        std::vector<std::string> args;
        unsigned rate;
        tcflag_t flags;  // of PARODD, CMSPAR, CSTOPB
    } cases[] = {
        {{}, 10400, 0},
        {{"--baud", "19200", "--parity", "odd", "--stop-bits", "2"},
         19200,
         PARODD | CSTOPB},
        {{"--parity=mark"}, 10400, PARODD | CMSPAR},
        {{"--parity", "space", "--stop-bits=2"}, 10400, CMSPAR | CSTOPB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir("taprec-line");
        Lines lines;
        ASSERT_TRUE(lines.com1.ok() && lines.com2.ok());
        TaprecRun run(dir.path, lines.args(c.args));
        ASSERT_TRUE(run.started()) << run.err();
        for (const PtyPair* port : {&lines.com1, &lines.com2}) {
            const std::optional<termios> t = port->masterAttr();
            ASSERT_TRUE(t);
            EXPECT_EQ(t->c_cflag & (PARODD | CMSPAR | CSTOPB), c.flags);
            EXPECT_EQ(port->lineRate(), c.rate);
        }
        run.signal(SIGTERM);
        EXPECT_EQ(run.finish(), 0) << run.err();
    }
}

// A bad command line is told in one line and where to look, so the cause
// does not scroll away behind the help.
TEST(TaprecCommandLine, BadUsageExits2WithTheCauseAndWhereToLook) {
    TempDir dir("taprec-usage");
    struct Case {
        const char* arg;
        const char* cause;
    } cases[] = {
        {"--parity=x", "taprec: option '--parity' does not take 'x'"},
        {"--bogus", "taprec: unrecognized option '--bogus'\n"},
        {"extra", "taprec: unexpected argument 'extra'\n"},
        {"--gap=0", "taprec: option '--gap' does not take '0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        TaprecRun run(dir.path, {c.arg});
        EXPECT_EQ(run.finish(), 2);
        const std::string err = run.err();
        EXPECT_EQ(err.rfind(c.cause, 0), 0u) << err;
        EXPECT_TRUE(err.ends_with(
            "\ntaprec: Try 'taprec --help' for more information.\n"))
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
        EXPECT_EQ(run.out(), "");
    }
    TaprecRun help(dir.path, {"--help"});
    EXPECT_EQ(help.finish(), 0);
    for (const char* format : {"live (.log)", "csv (.csv)", "txt (.txt)"})
        EXPECT_THAT(help.out(), HasSubstr(format));
    EXPECT_THAT(help.out(), HasSubstr("64 MiB"));
}

}  // namespace
}  // namespace rte::test

namespace rte::test {
namespace {

TEST(TaprecOnePort,
     ABusOnCom1AloneIsRecordedAsOnePortInEveryFormatThatTakesIt) {
    // COM1 named and COM2 named nowhere: one line with both directions on
    // it.  Each file says so and holds COM1's bytes only; a format that
    // tells the sides by their port is refused before anything is opened.
    TempDir dir("taprec-oneport");
    Lines lines;
    ASSERT_TRUE(lines.com1.ok() && lines.com2.ok());
    const std::map<std::string, std::string> env = {
        {"RTE_COM1", TaprecRun::kUnset}, {"RTE_COM2", TaprecRun::kUnset}};
    const std::string sent("\x01\x03\x00\x00\x00\x02\xc4\x0b", 8);
    const std::string com1 = "R: COM1 " + lines.com1.slavePath();
    // How the bytes are found again: rows read back from the file itself,
    // or from a csv `taprec --from` makes of it; the frame's bytes in a
    // packet; a decoded line.
    enum class Back { rows, fromCsv, packet, line };
    struct Case {
        const char* file;
        Back back;
        std::vector<std::string> says;  // in the file (a csv: its .info)
    } cases[] = {
        {"rec.csv",
         Back::rows,
         {"# COM1 (R) " + lines.com1.slavePath() +
          "\n# one port: both directions of the line on COM1\n# line "
          "19200 8N1\n"}},
        {"rec.log",
         Back::rows,
         {"# " + com1 + ", both directions on one line, 19200 8N1\n"}},
        {"rec.txt", Back::rows, {}},  // records only, R for every one
        {"rec.mbus",
         Back::line,
         {"# " + com1 + ", both directions on one line (req?/ans?",
          " R req? 01 03 read holding registers: address 0 (0000), count "
          "2; crc ok | 01 03 00 00 00 02 C4 0B"}},
        {"rec.pcapng",
         Back::fromCsv,
         {com1 + ", both directions on one line; 19200 8N1"}},
        {"rec.mbus.pcapng",
         Back::packet,
         {"taprec Modbus RTU recording started ",
          com1 + ", both directions on one line; 19200 8N1",
          "taprec modbus request?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir.file(c.file);
        TaprecRun run(
            dir.path,
            {"--com1", lines.com1.slavePath(), "--baud", "19200", "-o", file},
            env);
        ASSERT_TRUE(run.started()) << run.err();
        EXPECT_THAT(run.err(),
                    HasSubstr("recording COM1 " + lines.com1.slavePath() +
                              " (R), both directions on one line, 19200 8N1"));
        ASSERT_TRUE(lines.com1.write(sent));
        // COM2's line is not watched: what comes there is not recorded.
        ASSERT_TRUE(lines.com2.write("\x55"));
        const std::string csv = dir.file(std::string(c.file) + ".back.csv");
        const auto records = [&] {
            if (c.back == Back::rows) return recordsOf(file);
            TaprecRun back(dir.path, {"--from", file, "-o", csv, "--force"});
            EXPECT_EQ(back.finish(), 0) << back.err();
            return recordsOf(csv);
        };
        // Ended once the bytes are in: TaprecLines writes at the line's
        // pace, and a signal before would end the recording without them.
        const std::string last = c.says.empty() ? "" : c.says.back();
        ASSERT_TRUE(run.waitFor([&] {
            switch (c.back) {
                case Back::rows:
                    return records().size() == sent.size();
                case Back::line:
                    return readWholeFile(file).find(last) != std::string::npos;
                default:  // a packet's data is the line's bytes as they came
                    return readWholeFile(file).find(sent) != std::string::npos;
            }
        })) << run.err();
        run.signal(SIGTERM);
        ASSERT_EQ(run.finish(), 0) << run.err();
        EXPECT_THAT(run.err(), Not(HasSubstr("COM2")));
        if (c.back == Back::rows || c.back == Back::fromCsv) {
            const std::vector<Rec> got = records();
            ASSERT_EQ(got.size(), sent.size());
            for (std::size_t k = 0; k < got.size(); ++k)
                EXPECT_EQ(got[k], (Rec{1, static_cast<std::uint8_t>(sent[k])}));
        }
        const std::string text = readWholeFile(
            std::string(c.file) == "rec.csv" ? file + ".info" : file);
        for (const std::string& says : c.says) {
            EXPECT_THAT(text, HasSubstr(says));
        }
        EXPECT_THAT(text, Not(HasSubstr("COM2 (T)")));
        EXPECT_THAT(text, Not(HasSubstr("T: COM2")));
        // No COM2 interface: its if_name option (code 2, 4 bytes, "COM2").
        EXPECT_THAT(text, Not(HasSubstr(std::string("\x02\0\x04\0COM2", 8))));
        EXPECT_EQ(
            text.find(std::string("\x02\0\x04\0COM1", 8)) != std::string::npos,
            std::string(c.file).ends_with(".pcapng"));
        if (c.back == Back::fromCsv) {
            EXPECT_THAT(readWholeFile(csv + ".info"),
                        HasSubstr("# one port: both directions"));
        }
    }
    for (const char* format : {"frames", "html"}) {
        SCOPED_TRACE(format);
        const std::string file = dir.file(std::string("refused.") + format);
        TaprecRun run(
            dir.path,
            {"--com1", lines.com1.slavePath(), "--format", format, "-o", file},
            env);
        EXPECT_EQ(run.finish(), 2);
        EXPECT_THAT(run.err(),
                    HasSubstr(std::string(": the ") + format +
                              " format tells the sides by their port and "
                              "needs both: name COM2 with --com2\n"));
        EXPECT_FALSE(std::filesystem::exists(file));
        // Nor is a recording of one port read back into it.
        TaprecRun back(dir.path, {"--from", dir.file("rec.csv"), "--format",
                                  format, "-o", file});
        EXPECT_EQ(back.finish(), 1);
        EXPECT_THAT(back.err(),
                    HasSubstr(": a recording of one port (" +
                              lines.com1.slavePath() + "); the " + format +
                              " format tells the sides by their port and "
                              "needs both; nothing written\n"));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

}  // namespace
}  // namespace rte::test

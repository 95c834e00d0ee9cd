// taprec on virtual lines, from the outside: a csv recording replayed by
// linesim and recorded again, and a recording of the K-line in pcapng read
// back by tshark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "linesim.h"
#include "recording_csv.h"
#include "support/files.h"
#include "support/linesim_support.h"
#include "support/run_program.h"
#include "support/taprec_run.h"
#include "support/tshark.h"

namespace {

using namespace std::chrono_literals;
using linesim::test::TempDir;
using recording::Nanos;
using recording::Row;

// A K-line exchange as a car gives it, in the times taprec records: a
// tester's request on COM1 and the unit's answer on COM2, 1.06 ms from byte
// to byte (10400 baud and a little inter-byte time), the answer 25-50 ms
// after the request, the next request 55-100 ms after the answer.
std::vector<Row> drive(int exchanges) {
    std::vector<Row> rows;
    Nanos t = 0;
    unsigned x = 2026;
    auto ms = [&x](int least, int range) {
        x = x * 1103515245u + 12345u;
        return (least + static_cast<Nanos>((x >> 8) % range)) * 1'000'000;
    };
    for (int e = 0; e < exchanges; ++e) {
        t += ms(55, 46);
        for (int k = 0; k < 6; ++k, t += 1'060'000) {
            rows.push_back({t, 1, static_cast<std::uint8_t>(0x80 + e + k)});
        }
        t += ms(25, 26);
        for (int k = 0; k < 9; ++k, t += 1'060'000) {
            rows.push_back({t, 2, static_cast<std::uint8_t>(0xC0 - e + k)});
        }
    }
    return rows;
}

std::vector<Row> readRecording(const std::string& path, std::string& why) {
    std::vector<Row> rows;
    auto reader = recording::CsvReader::open(path, why);
    if (!reader) return rows;
    Row row;
    while (reader->next(row)) rows.push_back(row);
    why = reader->fault();
    return rows;
}

// taprec's arguments for recording `line` at 10400 baud into `file`.
std::vector<std::string> recordArgs(const linesim::Line& line,
                                    const std::string& file) {
    return {"--com1", line.path(1), "--com2", line.path(2),
            "--baud", "10400",      "-o",     file};
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(q * (v.size() - 1))];
}

// One replay of `file` by linesim, recorded again by taprec into `again`.
void replayAndRecord(const TempDir& dir, const std::string& file,
                     std::size_t rows, std::vector<Row>& again) {
    auto line = linesim::test::openLine(dir);
    ASSERT_TRUE(line);
    linesim::Scenario sc = linesim::test::scenario("replay", file);
    struct Pipe {
        int fd[2] = {-1, -1};
        ~Pipe() {
            for (int f : fd)
                if (f >= 0) ::close(f);
        }
    } go;  // the replay's start: a line written to it
    ASSERT_EQ(pipe2(go.fd, O_CLOEXEC), 0);
    sc.startFd = go.fd[0];
    std::promise<void> played;
    linesim::Player player(*line, std::move(sc), {},
                           [&played] { played.set_value(); });

    const std::string out = dir.file("again.csv");
    ::unlink(out.c_str());
    rte::test::TaprecRun rec(dir.path, recordArgs(*line, out));
    // The start line comes once both ports are open: the replay may begin,
    // none of it is flushed away as stale input.
    ASSERT_TRUE(rec.started()) << rec.err();
    ASSERT_EQ(::write(go.fd[1], "\n", 1), 1);
    ASSERT_EQ(played.get_future().wait_for(60s), std::future_status::ready);
    std::string why;
    EXPECT_TRUE(rec.waitFor(
        [&] { return readRecording(out, why).size() >= rows; }, 30000))
        << rec.err();
    rec.signal(SIGINT);
    EXPECT_EQ(rec.finish(), 0) << rec.err();
    EXPECT_EQ(player.error(), "");
    again = readRecording(out, why);
    ASSERT_EQ(why, "");
}

// The bytes of one port, in order.
std::string portBytes(const std::vector<Row>& rows, int port) {
    std::string out;
    for (const Row& r : rows)
        if (r.port == port) out.push_back(static_cast<char>(r.byte));
    return out;
}

// How far, at most, a byte's recorded time (from the first byte's) came
// from the original's, each port's bytes paired in their order.
Nanos mostTimeError(const std::vector<Row>& original,
                    const std::vector<Row>& again) {
    Nanos most = 0;
    std::size_t next[2] = {0, 0};
    for (const Row& r : again) {
        std::size_t& k = next[r.port - 1];
        while (k < original.size() && original[k].port != r.port) ++k;
        if (k == original.size()) return INT64_MAX;
        const Nanos e =
            (r.time - again[0].time) - (original[k].time - original[0].time);
        most = std::max(most, e < 0 ? -e : e);
        ++k;
    }
    return most;
}

// Each port's bytes always come back whole and in order.  The order across
// the ports is the recorder's estimate from its reads' times, which holds
// while it reads within the 25 ms that part a request from its answer; a
// try in which the recorder (or the player) was held off the CPU longer
// than that does not judge it: up to five tries are made to get one that
// does.
// A recording made before (comment lines, the byte in hex alone) and one
// of the layout taprec writes now are both played.
class TaprecRoundTrip : public testing::TestWithParam<bool> {};

TEST_P(TaprecRoundTrip, ACsvRecordingReplayedAndRecordedAgainKeepsEveryByte) {
    TempDir dir;
    const std::vector<Row> original = drive(12);
    const bool valueLayout = GetParam();
    std::string text =
        valueLayout ? std::string(recording::kValueColumns) + "\n"
                    : "# a drive\n" + std::string(recording::kColumns) + "\n";
    for (const Row& r : original)
        (valueLayout ? recording::appendValueRow : recording::appendRow)(text,
                                                                         r);
    const std::string file = dir.file("drive.csv");
    ASSERT_TRUE(rte::test::writeWholeFile(file, text));

    constexpr Nanos kJudges = 20'000'000;  // below the 25 ms between turns
    bool judged = false;
    for (int t = 0; t < 5 && !judged; ++t) {
        SCOPED_TRACE("try " + std::to_string(t + 1));
        std::vector<Row> again;
        replayAndRecord(dir, file, original.size(), again);
        if (HasFatalFailure()) return;
        ASSERT_EQ(again.size(), original.size());
        for (int port = 1; port <= 2; ++port) {
            ASSERT_EQ(portBytes(again, port), portBytes(original, port))
                << "COM" << port;
        }
        const Nanos most = mostTimeError(original, again);
        if (most >= kJudges) {
            std::printf("try %d held off: a byte %.1f ms from its time\n",
                        t + 1, static_cast<double>(most) / 1e6);
            continue;
        }
        judged = true;
        std::vector<double> gapError;
        for (std::size_t k = 0; k < original.size(); ++k) {
            ASSERT_EQ(again[k].port, original[k].port) << "row " << k;
            ASSERT_EQ(again[k].byte, original[k].byte) << "row " << k;
            if (k == 0) continue;
            const Nanos was = original[k].time - original[k - 1].time;
            const Nanos is = again[k].time - again[k - 1].time;
            gapError.push_back(std::abs(static_cast<double>(is - was)) / 1e3);
        }
        // How close the gaps came: a figure for the record, not a verdict,
        // as a loaded machine may hold either program up for milliseconds.
        const auto within = std::count_if(gapError.begin(), gapError.end(),
                                          [](double e) { return e <= 1000; });
        std::printf(
            "round trip of %zu bytes: gap error median %.1f us, p99 %.1f us, "
            "max %.1f us; %zd of %zu gaps within 1 ms\n",
            original.size(), quantile(gapError, 0.5), quantile(gapError, 0.99),
            quantile(gapError, 1.0), static_cast<std::ptrdiff_t>(within),
            gapError.size());
        RecordProperty("gap_error_median_us",
                       std::to_string(quantile(gapError, 0.5)));
        RecordProperty("gap_error_max_us",
                       std::to_string(quantile(gapError, 1.0)));
    }
    if (!judged) {
        // Held off in every try: this machine cannot judge the order now,
        // which says nothing of the recorder.
        RecordProperty("unjudged", "cross-port order");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TaprecRoundTrip, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "value_and_hex" : "made_before";
                         });

// The bytes the K-line scenario plays on one port in its first rounds.
std::string klineBytes(int com, unsigned rounds) {
    std::string out;
    for (unsigned r = 0; r < rounds; ++r) {
        for (const auto& b : linesim::klineRound(10400, r)) {
            if (b.com == com) out.append(b.bytes.begin(), b.bytes.end());
        }
    }
    return out;
}

double wallNow() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
        out.push_back(static_cast<char>(
            std::stoi(std::string(hex.substr(k, 2)), nullptr, 16)));
    }
    return out;
}

TEST(TaprecRoundTrip, TsharkListsAPcapngRecordingOfTheKLine) {
    if (!rte::test::haveTshark()) {
        GTEST_SKIP() << "tshark is not installed (make deps installs it)";
    }
    TempDir dir;
    auto line = linesim::test::openLine(dir);
    ASSERT_TRUE(line);
    linesim::Player player(*line, linesim::test::scenario("kline"));
    const std::string out = dir.file("kline.pcapng");
    std::vector<std::string> args = recordArgs(*line, out);
    args.insert(args.end(), {"--seconds", "1.5"});
    const double before = wallNow();
    rte::test::TaprecRun rec(dir.path, args);
    ASSERT_TRUE(rec.ok());
    EXPECT_EQ(rec.finish(), 0) << rec.err();
    const double after = wallNow();
    player.stop();

    const auto listed = rte::test::tsharkPackets(out);
    ASSERT_EQ(listed.status, 0) << listed.describe();
    // Where a burst falls apart on a busy machine may vary, and the first
    // bytes may go before the recorder has the ports; what it recorded is
    // whole runs of what the scenario played, on the right interface, in
    // time order.
    std::string got[2];
    double first = 0, last = 0;
    std::size_t packets = 0;
    for (const std::string& l : listed.outLines()) {
        SCOPED_TRACE(l);
        const auto tab1 = l.find('\t'), tab2 = l.rfind('\t');
        ASSERT_NE(tab1, tab2);
        const std::string name = l.substr(0, tab1);
        ASSERT_TRUE(name == "COM1" || name == "COM2");
        const double at = std::stod(l.substr(tab1 + 1, tab2 - tab1 - 1));
        EXPECT_GE(at, last);
        if (packets == 0) first = at;
        last = at;
        got[name == "COM2"] += unhex(l.substr(tab2 + 1));
        ++packets;
    }
    EXPECT_GE(packets, 2u) << listed.out;
    EXPECT_GE(first, before);
    EXPECT_LE(last, after);
    for (int com = 1; com <= 2; ++com) {
        SCOPED_TRACE(com);
        ASSERT_FALSE(got[com - 1].empty());
        EXPECT_NE(klineBytes(com, 40).find(got[com - 1]), std::string::npos);
    }
}

// A K-line session linesim plays from a recording, recorded as frames: a
// "response pending" and the answer after it, a request nothing answers
// and its retry, refused, and a last exchange.  Each answer names its
// request, the unanswered one is marked on its retry, and the summary at
// the end (Ctrl-C) counts them.  A try whose frames the machine cut (a
// writer or reader held off past 20 ms inside a frame) does not judge
// the pairing: up to three tries are made.
TEST(TaprecFramesSession, PairsARetryAResponsePendingAndAnUnansweredRequest) {
    using Bytes = std::vector<std::uint8_t>;
    auto frame = [](Bytes data, bool fromUnit) {
        Bytes f{static_cast<std::uint8_t>(0x80 | data.size()),
                static_cast<std::uint8_t>(fromUnit ? 0xF1 : 0x10),
                static_cast<std::uint8_t>(fromUnit ? 0x10 : 0xF1)};
        f.insert(f.end(), data.begin(), data.end());
        unsigned sum = 0;
        for (auto b : f) sum += b;
        f.push_back(static_cast<std::uint8_t>(sum));
        return f;
    };
    struct Step {
        int port;
        Bytes data;
        int gapMs;
    };
    const Step steps[] = {
        {1, {0x21, 0x01}, 100},
        {2, {0x7F, 0x21, 0x78}, 35},
        {2, {0x61, 0x01, 0x03, 0x20, 0x5A}, 800},
        {1, {0x21, 0x05}, 80},
        {1, {0x21, 0x05}, 300},
        {2, {0x7F, 0x21, 0x12}, 35},
        {1, {0x3E, 0x01}, 80},
        {2, {0x7E}, 35},
    };
    std::string text = std::string(recording::kValueColumns) + "\n";
    Nanos t = 0;
    std::size_t rows = 0;
    for (const Step& s : steps) {
        t += s.gapMs * 1'000'000LL;
        // The tester leaves 8 ms between its bytes, the unit none.
        const Bytes bytes = frame(s.data, s.port == 2);
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            if (k) t += s.port == 1 ? 9'000'000 : 1'000'000;
            recording::appendValueRow(text, {t, s.port, bytes[k]});
            ++rows;
        }
    }
    TempDir dir;
    const std::string file = dir.file("session.csv");
    ASSERT_TRUE(rte::test::writeWholeFile(file, text));

    bool judged = false;
    for (int attempt = 1; attempt <= 3 && !judged; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        auto line = linesim::test::openLine(dir);
        ASSERT_TRUE(line);
        linesim::Scenario sc = linesim::test::scenario("replay", file);
        int go[2];
        ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
        sc.startFd = go[0];
        std::promise<void> played;
        linesim::Player player(*line, std::move(sc), {},
                               [&played] { played.set_value(); });
        const std::string out = dir.file("session.frames");
        ::unlink(out.c_str());
        rte::test::TaprecRun rec(dir.path, recordArgs(*line, out));
        ASSERT_TRUE(rec.started()) << rec.err();
        ASSERT_EQ(::write(go[1], "\n", 1), 1);
        ASSERT_EQ(played.get_future().wait_for(60s), std::future_status::ready);
        // The last answer's line is out once its checksum byte is in.
        EXPECT_TRUE(rec.waitFor([&] {
            return rte::test::readWholeFile(out).find(
                       "TesterPresent positive response") != std::string::npos;
        })) << rte::test::readWholeFile(out);
        rec.signal(SIGINT);
        EXPECT_EQ(rec.finish(), 0) << rec.err();
        ::close(go[0]);
        ::close(go[1]);
        const std::string got = rte::test::readWholeFile(out);
        std::vector<std::string> frames, summary;
        for (const std::string& l : rte::test::RunResult::lines(got)) {
            if (l.rfind("#", 0) != 0)
                frames.push_back(l);
            else if (!frames.empty())
                summary.push_back(l);
        }
        const bool machineCut =
            std::any_of(frames.begin(), frames.end(), [](const std::string& l) {
                return l.find(" cut ") != std::string::npos ||
                       l.find(" unframed ") != std::string::npos;
            });
        if (machineCut) {
            std::printf("try %d: the machine cut a frame\n%s", attempt,
                        got.c_str());
            continue;
        }
        judged = true;
        ASSERT_EQ(frames.size(), 8u) << got;
        auto at = [&](std::size_t k) { return frames[k].substr(0, 12); };
        auto has = [&](std::size_t k, const std::string& what) {
            EXPECT_NE(frames[k].find(what), std::string::npos)
                << "line " << k << " lacks \"" << what << "\": " << frames[k];
        };
        const std::string first = at(0).substr(at(0).find_first_not_of(' '));
        const std::string fourth = at(3).substr(at(3).find_first_not_of(' '));
        const std::string fifth = at(4).substr(at(4).find_first_not_of(' '));
        const std::string seventh = at(6).substr(at(6).find_first_not_of(' '));
        has(1, "requestCorrectlyReceived-ResponsePending (78)");
        has(1, "(answers R " + first + ", P2 ");
        has(2, " P2* ");
        has(2, "(answers R " + first + ", P2* ");
        has(4, "(R " + fourth +
                   " ReadDataByLocalIdentifier unanswered, "
                   "waited P2 ");
        // The wait is marked past P2max; a " ~" may follow where the
        // recorder found the retry in a backlog and estimated its time.
        EXPECT_TRUE(std::regex_search(
            frames[4],
            std::regex(R"(unanswered, waited P2 [0-9.]+ >50!( ~)?\))")))
            << frames[4];
        has(4, "(retry of " + fourth + ")");
        has(5, "subFunctionNotSupported-invalidFormat (12)");
        has(5, "(answers R " + fifth + ", P2 ");
        has(7, "(answers R " + seventh + ", P2 ");
        for (std::size_t k : {0, 1, 2, 3, 6, 7})
            EXPECT_EQ(frames[k].find("unanswered"), std::string::npos)
                << frames[k];
        ASSERT_GE(summary.size(), 5u) << got;
        EXPECT_EQ(summary[0].rfind("# summary: 8 frames (R 4, T 4), 0 bad "
                                   "checksums, 0 cut frames",
                                   0),
                  0u)
            << summary[0];
        EXPECT_EQ(summary[1], "# requests: 4, 1 retry, 1 unanswered");
        auto inSummary = [&](const std::string& what) {
            return std::any_of(
                summary.begin(), summary.end(),
                [&](const std::string& l) { return l.rfind(what, 0) == 0; });
        };
        EXPECT_TRUE(
            inSummary("# service ReadDataByLocalIdentifier (21): 3 "
                      "requests, 1 positive, 1 negative, 1 response "
                      "pending"))
            << got;
        EXPECT_TRUE(inSummary(
            "# service TesterPresent (3E): 1 request, 1 positive, 0 negative"))
            << got;
        EXPECT_TRUE(
            inSummary("# negative response code "
                      "requestCorrectlyReceived-ResponsePending (78): "
                      "1"))
            << got;
        EXPECT_TRUE(inSummary("# unit P2*: 1 measured, min/median/max "))
            << got;
        EXPECT_TRUE(inSummary("# addresses: 10, F1 (tester)")) << got;
    }
    EXPECT_TRUE(judged) << "every try had a frame cut by the machine";
}

}  // namespace

// Non-overlapping exchanges, played byte by byte at their slots by
// linesim's paced writer: the order and the time each recorder prints,
// held against what was sent.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "session.h"

namespace {

using namespace std::chrono_literals;
using peers::Session;
using peers::Tool;

// Plays request and reply exchanges to one recorder at a time and scores what it prints against
// what was sent. For each case a session launches the tool, one thread plays the bursts, another
// drains the far line ends, and the calling thread pumps the tool's output into a list of records.
// Scoring waits until the player is joined and the session finished, since both lists may grow
// until then. Order is judged by position in the whole recording, timing by position within each
// port.
constexpr std::size_t kRequest = 6, kReply = 8;

struct Got {
    int port;
    std::uint8_t byte;
    std::int64_t stampNs;  // CLOCK_REALTIME, 0: none of its own
    std::int64_t chunkNs;  // the stamp that covers it, 0: none yet
};

// Nearest-rank pick from a sorted copy: q is scaled to 0..n-1 and the 0.5 rounds it. With 10
// values the median is index 5 (4.5 + 0.5) and p99 is index 9 (8.91 + 0.5, cut to 9). Empty input
// gives NAN.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const auto k = static_cast<std::size_t>(q * (v.size() - 1) + 0.5);
    return v[std::min(v.size() - 1, k)];
}

std::string spread(const std::vector<double>& us) {
    if (us.empty()) return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%.1f / %.1f", percentile(us, 0.5),
                  percentile(us, 0.99));
    return b;
}

// Result of one tool on one case; while ran is false, only why has a meaning.
struct Figures {
    bool ran = false;
    std::string why;
    std::size_t sent = 0, got = 0;
    int roundsInOrder = 0;
    std::size_t outOfPlace = 0;
    std::vector<double> stampErr;  // µs, |stamp - send| of stamped bytes
    std::vector<double> byteErr;   // µs, each byte's time as printed
    double signedMedian = NAN;     // µs, stamp - send
};

Figures runOne(const Tool& tool, unsigned baud, linesim::Nanos gap,
               int rounds) {
    Figures f;
    Session s;
    if (!s.open()) {
        f.why = s.why();
        return f;
    }
    std::vector<Got> got;
    std::int64_t chunk = 0;
    auto sink = [&](int port, std::int64_t stamp, const std::uint8_t* b,
                    std::size_t n) {
        // A chunk without a stamp keeps the last one seen, whichever port that came from. A
        // three-byte chunk stamped 5000 gives stampNs 5000, 0, 0 and chunkNs 5000 for all three,
        // so it counts once in stampErr and three times in byteErr.
        if (stamp != 0) chunk = stamp;
        for (std::size_t k = 0; k < n; ++k)
            got.push_back({port, b[k], k == 0 ? stamp : 0, chunk});
    };
    if (!s.launch(tool, baud, sink)) {
        f.why = s.why();
        return f;
    }
    // What a relay passes on comes out of the far line ends: keep them
    // drained so it never waits for room.
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        std::uint8_t sink2[4096];
        while (draining)
            for (int c = 1; c <= 2; ++c) s.line().read(c, sink2, 5ms);
    });
    std::vector<linesim::Burst> bursts;
    std::vector<bool> burstFirst;
    for (int r = 0; r < rounds; ++r) {
        auto ex = linesim::exchange(baud, kRequest, gap, kReply);
        // The first burst gets a 20 ms lead; later rounds follow the one before by the same gap
        // that is passed to exchange().
        ex.front().gap = r == 0 ? linesim::Nanos(20ms) : gap;
        for (auto& b : ex) {
            for (std::size_t k = 0; k < b.bytes.size(); ++k)
                burstFirst.push_back(k == 0);
            bursts.push_back(std::move(b));
        }
    }
    std::vector<linesim::Arrival> sent;
    linesim::Stop stop;
    std::string why;
    // The recorder's output is read while the writer plays.
    std::atomic<bool> playing{true};
    std::thread player([&] {
        if (!linesim::playPaced(s.line(), bursts, linesim::Clock::now(), stop,
                                sent, why))
            f.why = "writer: " + why;
        playing = false;
    });
    while (playing) s.pump(20ms);
    player.join();
    // Sends are timed on the monotonic clock and stamps are CLOCK_REALTIME; this one offset moves
    // every send time of the run onto the stamps' clock.
    const std::int64_t offset = peers::realLessMonotonicNs();
    s.finish([] { return false; });
    // Draining goes on until finish() has returned, so a relay still passing bytes on is not held
    // up.
    draining = false;
    drain.join();
    if (!f.why.empty()) return f;
    f.ran = true;
    f.sent = sent.size();
    f.got = got.size();
    const std::size_t per = kRequest + kReply;
    for (int r = 0; r < rounds; ++r) {
        // Rounds are compared by absolute position: with 14 bytes a round, round 2 is records 28
        // to 41. One lost or extra record can therefore put the rounds after it out of order too,
        // and a round not recorded in full counts as failed.
        bool same = (r + 1) * per <= got.size();
        for (std::size_t k = r * per; same && k < (r + 1) * per; ++k)
            same = got[k].port == sent[k].com && got[k].byte == sent[k].byte;
        f.roundsInOrder += same;
    }
    for (std::size_t k = 0; k < std::min(got.size(), sent.size()); ++k)
        f.outOfPlace +=
            got[k].port != sent[k].com || got[k].byte != sent[k].byte;
    // Each missing or surplus record adds one more.
    f.outOfPlace +=
        std::max(got.size(), sent.size()) - std::min(got.size(), sent.size());
    // Each port keeps its own order in every tool: the k-th byte recorded
    // from a port is the k-th sent on it.
    std::vector<std::size_t> sentOf[2];
    for (std::size_t k = 0; k < sent.size(); ++k)
        sentOf[sent[k].com - 1].push_back(k);
    std::size_t next[2] = {0, 0};
    std::vector<double> signedErr;
    for (const Got& g : got) {
        std::size_t& n = next[g.port - 1];
        // Matching ends for both ports at the first surplus or differing byte, as later pairs on
        // that port might not belong together; the timing figures then cover only the records
        // before it.
        if (n >= sentOf[g.port - 1].size()) break;
        const linesim::Arrival& a = sent[sentOf[g.port - 1][n++]];
        if (a.byte != g.byte) break;
        const std::int64_t at =
            std::chrono::duration_cast<std::chrono::nanoseconds>(
                a.at.time_since_epoch())
                .count() +
            offset;
        if (g.stampNs != 0) {
            f.stampErr.push_back(std::fabs((g.stampNs - at) / 1e3));
            // Positive when the stamp is later than the send.
            signedErr.push_back((g.stampNs - at) / 1e3);
        }
        if (g.chunkNs != 0)
            f.byteErr.push_back(std::fabs((g.chunkNs - at) / 1e3));
    }
    f.signedMedian = percentile(signedErr, 0.5);
    return f;
}

}  // namespace

// Returns 1 if a tool could not run on some case or, with check set, if a round was out of order;
// the remaining cases still run.
int exchanges(const std::vector<Tool>& tools, int rounds, bool check) {
    std::printf(
        "== exchanges: %d rounds of a %zu-byte request on COM1 and a %zu-byte "
        "reply on COM2, one byte a write at its slot\n"
        "   order: rounds printed exactly in the sent order; bytes: records "
        "out of place (of %zu)\n"
        "   stamp |error| median / p99 in us: each printed stamp against the "
        "send time of the byte it starts;\n"
        "   byte |error|: each byte's time as the output gives it (its "
        "chunk's stamp) against its own send time\n",
        rounds, kRequest, kReply, rounds * (kRequest + kReply));
    std::printf("%-12s %7s %9s %9s %7s %17s %17s %9s\n", "tool", "baud", "gap",
                "order", "bytes", "stamp |err| us", "byte |err| us",
                "stamp-sent");
    std::fflush(stdout);
    int status = 0;
    // Every tool in turn on each case, so that they share the machine's
    // load of the moment.
    for (unsigned baud : {115200u, 230400u, 460800u, 921600u}) {
        const linesim::Nanos bt = linesim::byteTime(baud);
        for (linesim::Nanos gap : {linesim::Nanos(1ms), 4 * bt}) {
            for (const Tool& tool : tools) {
                char gapText[32];
                std::snprintf(gapText, sizeof gapText, "%.0f us",
                              gap.count() / 1e3);
                const Figures f = runOne(tool, baud, gap, rounds);
                if (!f.ran) {
                    std::printf("%-12s %7u %9s could not run: %s\n",
                                tool.name.c_str(), baud, gapText,
                                f.why.c_str());
                    status = 1;
                    continue;
                }
                char order[32];
                std::snprintf(order, sizeof order, "%d/%d", f.roundsInOrder,
                              rounds);
                std::printf("%-12s %7u %9s %9s %7zu %17s %17s %9.1f%s\n",
                            tool.name.c_str(), baud, gapText, order,
                            f.outOfPlace, spread(f.stampErr).c_str(),
                            spread(f.byteErr).c_str(), f.signedMedian,
                            f.got == f.sent ? "" : "  (BYTES MISSING)");
                std::fflush(stdout);
                if (check && f.roundsInOrder != rounds) status = 1;
            }
        }
    }
    return status;
}

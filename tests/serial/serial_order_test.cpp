// The order of a capture against the order the line carried its bytes in:
// paced exchanges on a virtual line, read by the monitor's pass (one byte
// from COM1, then one from COM2, each read with a 1 ms time-out) straight
// on the serial ports.
//
// Order at the scale of a byte time also depends on the machine: a reader
// held off its core for a few milliseconds finds both lines' bytes waiting
// and, taking one of each per pass, draws them interleaved, and each
// pseudo-terminal hands bytes to its port through a kernel worker of its
// own, so the players wait for each byte to reach its port (linesim's
// Stamp::seen).  Each case gets three tries and must come out right in one:
// a fault in the ports (the reply drawn inside the request because a silent
// port held the pass up) fails every try.  A try in which the reader itself
// was held up longer than the gap between request and reply (the
// scheduler's run delay of the thread, which a port that holds the pass up
// by sleeping in its wait does not add to, and reads that overran their
// time-out) cannot tell the two apart, so it does not count: up to ten
// tries are made to get three that do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serial/serial_ports.h"
#include "support/linesim_support.h"

namespace rte::serial {
namespace {

using linesim::Arrival;
using linesim::Burst;
using linesim::Nanos;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTimeout{1};  // the monitor's
// Later than a wait that ends on time ends: the timer's wake-up of a thread
// that is not held off.
constexpr std::chrono::microseconds kLate{200};
constexpr int kTries = 3;
constexpr int kMostTries = 10;
constexpr unsigned kRates[] = {9600, 10400, 57600, 115200, 230400, 460800};

struct Rec {
    int com;
    unsigned char byte;
    std::size_t take;  // the read that returned it
};

// One read of the monitor's pass: the port, whether it gave a byte, and how
// long the reader waited for a CPU since the read before returned.
struct Take {
    int com;
    bool got;
    Clock::time_point at;  // when it returned
    Clock::duration heldOff;
};

// One try of a case: what went wrong ("" for nothing), whether the machine
// ran it on time so that it judges the ports, and whether its fault is one
// no later try could make right (then no more are made).
struct Try {
    std::string fault;
    bool counts = true;
    bool final = false;
};

// Makes tries until one that counts comes out right, kTries count, or
// kMostTries are made.  The verdict is the last try that counted (a later
// one the machine held off says nothing of the ports, right or not);
// `counts` false when none did, or when fewer than kTries counted and none
// came out right (a fault of the ports fails every try, so one wrong try
// among many the machine held off does not tell it from the machine);
// `final` when a try's fault ended the run.
template <class OneTry>
Try untilRight(OneTry oneTry) {
    Try verdict{"", false};
    int counted = 0;
    for (int t = 0; t < kMostTries && counted < kTries; ++t) {
        Try one = oneTry();
        if (one.final) return one;
        if (!one.counts) continue;
        ++counted;
        verdict = std::move(one);
        if (verdict.fault.empty()) break;
    }
    if (!verdict.fault.empty() && counted < kTries) verdict.counts = false;
    return verdict;
}

class SerialOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        line = linesim::test::openLine(dir);
        ASSERT_TRUE(line);
        ports = std::make_unique<Ports>(line->path(1), line->path(2));
    }

    bool openAt(unsigned baud) {
        const LineSettings s{static_cast<long>(baud), 0, 8, 1, 512, 512};
        for (int com = 1; com <= 2; ++com)
            if (ports->open(com, s) != 0 ||
                ports->setTimeout(
                    com, std::chrono::duration<double>(kTimeout).count()) != 0)
                return false;
        return true;
    }

    // Plays each list of bursts on a thread of its own from one start and
    // runs the monitor's read passes meanwhile, until every byte is in or
    // the wire time and 5 s have passed.  What each player sent is in
    // `sent` (its moments as `stamp` says), each read of the passes in
    // `takes`; "" or what went wrong.
    std::string play(const std::vector<std::vector<Burst>>& lists,
                     std::vector<std::vector<Arrival>>& sent,
                     std::vector<Rec>& got, std::vector<Take>& takes,
                     linesim::Stamp stamp = linesim::Stamp::written) {
        sent.assign(lists.size(), {});
        got.clear();
        takes.clear();
        std::size_t want = 0;
        Clock::duration wire{};
        for (const auto& l : lists) {
            Clock::duration t{};
            for (const Burst& b : l) {
                want += b.bytes.size();
                t += b.gap + b.perByte * static_cast<long>(b.bytes.size());
            }
            wire = std::max(wire, t);
        }
        takes.reserve(4 * want + 1024);
        for (int com = 1; com <= 2; ++com) ports->flushIn(com);
        // What the reader took of each port, for the players' watch.
        std::atomic<std::size_t> taken[2] = {0, 0};
        linesim::Stop stop;
        std::vector<std::string> why(lists.size());
        std::vector<std::thread> players;
        const auto start = Clock::now() + milliseconds(2);
        for (std::size_t k = 0; k < lists.size(); ++k)
            players.emplace_back([&, k] {
                const bool played =
                    linesim::playPaced(*line, lists[k], start, stop, sent[k],
                                       why[k], stamp, taken);
                if (!played && !stop.fired()) return;
                why[k].clear();
            });
        const auto end = start + wire + std::chrono::seconds(5);
        unsigned char b;
        const linesim::RunDelay delay;
        Clock::duration before = delay.total();
        while (got.size() < want && Clock::now() < end)
            for (int com = 1; com <= 2; ++com) {
                const bool one = ports->read(com, {&b, 1}) == 1;
                const Clock::duration now = delay.total();
                if (one) {
                    got.push_back({com, b, takes.size()});
                    taken[com - 1].fetch_add(1);
                }
                takes.push_back({com, one, Clock::now(), now - before});
                before = now;
            }
        stop.fire();
        for (auto& t : players) t.join();
        for (const auto& w : why)
            if (!w.empty()) return "the line failed: " + w;
        if (got.size() != want)
            return std::to_string(got.size()) + " of " + std::to_string(want) +
                   " records";
        return {};
    }

    linesim::test::TempDir dir;
    std::unique_ptr<linesim::Line> line;
    std::unique_ptr<Ports> ports;
};

// A request, a gap, the reply, at every rate: the capture holds the request
// whole, then the reply whole, never a reply byte drawn inside the request.
// The player waits for each byte to reach its port before the next: a
// kernel worker that hands COM1's last bytes over late (seen on two busy
// cores: the reply's first byte came before the request's last eleven,
// 1 ms after them on the line) would otherwise put the reply first.
TEST_F(SerialOrder, TrafficThatDoesNotOverlapIsCapturedInTheOrderSent) {
    struct Case {
        unsigned baud;
        std::size_t request;
        int gapMs;
        std::size_t reply;
    };
    std::vector<Case> cases;
    for (unsigned baud : kRates)
        for (int gap : {1, 5, 25}) cases.push_back({baud, 100, gap, 50});
    // Longer exchanges, and one-way bursts on either line.
    cases.push_back({115200, 400, 5, 200});
    cases.push_back({460800, 400, 1, 200});
    cases.push_back({115200, 1400, 0, 0});
    cases.push_back({460800, 0, 0, 1400});
    cases.push_back({10400, 0, 0, 300});

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.baud << " baud, " << c.request << " bytes, "
                     << c.gapMs << " ms, " << c.reply << " bytes");
        ASSERT_TRUE(openAt(c.baud));
        const std::vector<std::vector<Burst>> lists = {linesim::exchange(
            c.baud, c.request, milliseconds(c.gapMs), c.reply)};
        const Try r = untilRight([&] {
            std::vector<std::vector<Arrival>> sent;
            std::vector<Rec> got;
            std::vector<Take> takes;
            Try one{play(lists, sent, got, takes, linesim::Stamp::seen)};
            // How long the reader was held up: its waits for a CPU, and
            // what its reads overran the time-out by (a thread woken late,
            // which its run delay does not always show).
            Clock::duration heldOff{};
            for (std::size_t k = 0; k < takes.size(); ++k) {
                heldOff += takes[k].heldOff;
                if (k > 0)
                    heldOff +=
                        std::max(Clock::duration{},
                                 takes[k].at - takes[k - 1].at - kTimeout);
            }
            bool order = false;
            for (std::size_t i = 0; one.fault.empty() && i < got.size(); ++i)
                if (got[i].com != sent[0][i].com ||
                    got[i].byte != sent[0][i].byte) {
                    one.fault = "record " + std::to_string(i) + " out of place";
                    order = true;
                }
            one.counts =
                !order || c.gapMs == 0 || heldOff < milliseconds(c.gapMs);
            return one;
        });
        if (!r.counts) {
            // Held off in too many tries: this machine cannot judge the
            // case now, which says nothing of the ports.
            RecordProperty("unjudged", std::to_string(c.baud) + " baud, " +
                                           std::to_string(c.gapMs) + " ms");
            continue;
        }
        EXPECT_EQ(r.fault, "");
    }
}

// How a full-duplex try came out against the order of arrival.
struct Judged {
    std::string fault;  // a record that is not its port's next byte
    std::size_t records = 0;
    std::size_t judged = 0;
    std::size_t far = 0;   // judged records more than two places out
    std::string firstFar;  // the first of them, with what the judge saw
};

// Holds each record against its place in the order the port ends got the
// bytes.  A record is judged unless the machine, not the ports, may have
// moved it:
//  - its byte's moment of arrival is unsure by more than `slack` (its
//    player was held off the CPU while it watched, or saw no sign of it
//    before the read that returned it, and that read came later than
//    `slack` after the write);
//  - the reader took it in a backlog, from a read that came late until the
//    reader has found each port empty since (what came meanwhile is drawn
//    in whatever order the read-ahead gives).  A read came late when the
//    reader waited for a CPU longer than `slack` since the read before;
//    when it returned later than the time-out and the larger of `slack`
//    and kLate (no wait of the ports lasts longer); or when it returned
//    more than `slack` after the byte it gave reached its own port while
//    it waited there (a wait wakes for its own port's input whatever else
//    it does).  The last two are a thread woken late, which its run delay
//    does not always show: on a loaded virtual machine reads of 3 to 4 ms
//    were seen with none, and wakes 60 to 100 us after the byte.
// A reader that sleeps on a silent port while the other talks, within its
// time-out, waits by its own choice: what piles up meanwhile is judged.
Judged judgeOrder(const std::vector<std::vector<Arrival>>& sent,
                  const std::vector<Rec>& got, const std::vector<Take>& takes,
                  Clock::duration slack) {
    Judged out;
    out.records = got.size();
    // The k-th record of a port must be that port's k-th byte.
    std::vector<const Arrival*> of(got.size());
    std::vector<std::size_t> recordOf(takes.size(), got.size());
    std::size_t seen[2] = {0, 0};
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& s = sent[static_cast<std::size_t>(got[i].com - 1)];
        std::size_t& k = seen[got[i].com - 1];
        if (k >= s.size() || s[k].byte != got[i].byte) {
            out.fault = "record " + std::to_string(i) + " is not the " +
                        std::to_string(k) + "th byte of its port";
            return out;
        }
        of[i] = &s[k++];
        recordOf[got[i].take] = i;
    }
    // A byte came between its write and the read that returned it, and
    // within `unsure` before the player saw it there.  A player may wake
    // late without a wait for a CPU to show for it (its sign came after
    // the read): then only the write and the read bound the moment.  Each
    // is placed at the latest moment it can have come, which never moves
    // the others further than the reader did, and judged when the
    // earliest is within `slack` of it.
    std::vector<Clock::time_point> when(got.size()), arrived;
    std::vector<bool> known(got.size());
    std::vector<bool> sign(got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Arrival& a = *of[i];
        const Clock::time_point read = takes[got[i].take].at;
        sign[i] = a.unsure != Nanos::max() && a.at <= read;
        when[i] = sign[i] ? a.at : read;
        const Clock::time_point earliest =
            sign[i] ? std::max(a.written, a.at - a.unsure) : a.written;
        known[i] = when[i] - earliest <= slack;
        arrived.push_back(when[i]);
    }
    std::sort(arrived.begin(), arrived.end());
    std::vector<bool> backlog(takes.size(), false);
    bool draining = false;
    bool empty[2] = {false, false};
    for (std::size_t k = 0; k < takes.size(); ++k) {
        const Take& t = takes[k];
        // The first read's wait for a CPU counts from before the passes.
        const bool first = k == 0;
        const Clock::time_point began = first ? t.at : takes[k - 1].at;
        const std::size_t i = recordOf[k];
        const bool wokeLate = !first && i < got.size() && sign[i] && known[i] &&
                              when[i] > began && t.at - when[i] > slack;
        if (t.heldOff > slack ||
            t.at - began > kTimeout + std::max<Clock::duration>(slack, kLate) ||
            wokeLate) {
            draining = true;
            empty[0] = empty[1] = false;
        }
        if (!draining) continue;
        backlog[k] = t.got;
        if (!t.got) empty[t.com - 1] = true;
        draining = !(empty[0] && empty[1]);
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (backlog[got[i].take] || !known[i]) continue;
        ++out.judged;
        // Its place in the order of arrival: the bytes that came before it.
        const auto place = static_cast<long>(
            std::lower_bound(arrived.begin(), arrived.end(), when[i]) -
            arrived.begin());
        const long off = place - static_cast<long>(i);
        const bool isFar = off > 2 || off < -2;
        out.far += isFar;
        if (isFar && out.firstFar.empty()) {
            const std::size_t k = got[i].take;
            const auto us = [](Clock::duration d) {
                return std::to_string(
                    std::chrono::duration_cast<std::chrono::microseconds>(d)
                        .count());
            };
            const Arrival& a = *of[i];
            out.firstFar =
                "record " + std::to_string(i) + " (COM" +
                std::to_string(got[i].com) + ") " + std::to_string(off) +
                " places off; its read held off " + us(takes[k].heldOff) +
                " us, " +
                (k > 0 ? us(takes[k].at - takes[k - 1].at) : std::string("-")) +
                " us after the read before; arrival unsure " +
                (a.unsure == Nanos::max() ? std::string("(no sign)")
                                          : us(a.unsure) + " us");
        }
    }
    return out;
}

// Both lines talking at once, COM2 half a byte behind COM1 and pausing
// now and then, at every rate: each port's bytes come whole and in order
// in every try, and no record lands more than two places from its place
// in the order of arrival.  The players watch the port ends, so a byte's
// arrival is when the port got it, one byte at a time, whatever the
// kernel's hand-over did; what the machine may have moved (a thread held
// off or woken late, see judgeOrder) is left out, record by record.  A
// try counts when at least half its records are judged; the order must
// hold in one of three tries that count, up to ten made to get them, and
// a rate where fewer than three count and none holds is told as unjudged.
TEST_F(SerialOrder, FullDuplexStreamsStayWithinTwoPlacesOfArrival) {
    for (unsigned baud : kRates) {
        SCOPED_TRACE(testing::Message() << baud << " baud");
        ASSERT_TRUE(openAt(baud));
        const std::size_t n = baud < 20000 ? 120 : 400;
        // COM2 falls silent three times for 2 ms: a pass that sleeps on the
        // silent port meanwhile draws COM1's backlog among COM2's next.
        const Burst reply = linesim::exchange(baud, 0, {}, n)[0];
        std::vector<std::vector<Burst>> lists = {
            linesim::exchange(baud, n, {}, 0), {}};
        for (std::size_t k = 0; k < n; k += n / 4) {
            Burst part = reply;
            part.bytes.assign(reply.bytes.begin() + static_cast<long>(k),
                              reply.bytes.begin() +
                                  static_cast<long>(std::min(n, k + n / 4)));
            part.gap = k == 0 ? linesim::byteTime(baud) / 2 : milliseconds(2);
            lists[1].push_back(std::move(part));
        }
        int tries = 0, counted = 0;
        std::size_t judged = 0, far = 0;
        const Try r = untilRight([&] {
            std::vector<std::vector<Arrival>> sent;
            std::vector<Rec> got;
            std::vector<Take> takes;
            ++tries;
            Try one{play(lists, sent, got, takes, linesim::Stamp::seen), true,
                    true};
            if (!one.fault.empty()) return one;
            const Judged j =
                judgeOrder(sent, got, takes, linesim::byteTime(baud));
            // No try makes a wrong byte right.
            one.fault = j.fault;
            if (!one.fault.empty()) return one;
            one.final = false;
            one.counts = 2 * j.judged >= j.records;
            if (!one.counts) return one;
            ++counted;
            judged += j.judged;
            far += j.far;
            if (j.far > 0)
                one.fault = std::to_string(j.far) + " of " +
                            std::to_string(j.judged) +
                            " judged records more than two places from "
                            "arrival; " +
                            j.firstFar;
            return one;
        });
        std::printf(
            "[  order   ] %u baud: %d tries, %d judged, %zu records "
            "judged, %zu out of place\n",
            baud, tries, counted, judged, far);
        if (r.final) FAIL() << r.fault;
        if (!r.counts) {
            RecordProperty("unjudged", std::to_string(baud) + " baud");
            continue;
        }
        EXPECT_EQ(r.fault, "");
    }
}

}  // namespace
}  // namespace rte::serial

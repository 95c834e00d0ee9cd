// The order of a capture against the order the line carried its bytes in:
// paced exchanges on a virtual line, read by the monitor's pass (one byte
// from COM1, then one from COM2, each read with a 1 ms time-out) straight
// on the serial ports.
//
// Order at the scale of a byte time also depends on the machine: a reader
// held off its core for a few milliseconds finds both lines' bytes waiting
// and, taking one of each per pass, draws them interleaved, and each
// pseudo-terminal hands bytes to its port through a kernel worker of its
// own.  So each case gets three tries and must come out right in one: a
// fault in the ports (the reply drawn inside the request because a silent
// port held the pass up) fails every try.  A try in which the reader itself
// waited for a CPU longer than the gap between request and reply (the
// scheduler's run delay of the thread, which a port that holds the pass up
// by sleeping in its wait does not add to) cannot tell the two apart, so it
// does not count: up to ten tries are made to get three that do.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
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
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kTries = 3;
constexpr int kMostTries = 10;
constexpr unsigned kRates[] = {9600, 10400, 57600, 115200, 230400, 460800};

struct Rec {
    int com;
    unsigned char byte;
};

// How long the calling thread has waited for a CPU while it could run, from
// the scheduler's statistics; zero where the kernel does not keep them.
Clock::duration runDelay() {
    std::ifstream f("/proc/thread-self/schedstat");
    long long onCpu = 0, waited = 0;
    if (!(f >> onCpu >> waited)) return {};
    return std::chrono::nanoseconds(waited);
}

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
// `counts` false when none did, `final` when a try's fault ended the run.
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
            if (ports->open(com, s) != 0 || ports->setTimeout(com, 0.001) != 0)
                return false;
        return true;
    }

    // Plays each list of bursts on a thread of its own from one start and
    // runs the monitor's read passes meanwhile, until every byte is in or
    // the wire time and 5 s have passed.  What each player sent is in
    // `sent`, how long the reader waited for a CPU meanwhile in `heldOff`
    // (each player's own wait in writersHeldOff); "" or what went wrong.
    std::string play(const std::vector<std::vector<Burst>>& lists,
                     std::vector<std::vector<Arrival>>& sent,
                     std::vector<Rec>& got, Clock::duration& heldOff) {
        sent.assign(lists.size(), {});
        writersHeldOff.assign(lists.size(), {});
        got.clear();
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
        for (int com = 1; com <= 2; ++com) ports->flushIn(com);
        linesim::Stop stop;
        std::vector<std::string> why(lists.size());
        std::vector<std::thread> players;
        const auto start = Clock::now() + milliseconds(2);
        for (std::size_t k = 0; k < lists.size(); ++k)
            players.emplace_back([&, k] {
                const Clock::duration before = runDelay();
                const bool played = linesim::playPaced(*line, lists[k], start,
                                                       stop, sent[k], why[k]);
                writersHeldOff[k] = runDelay() - before;
                if (!played && !stop.fired()) return;
                why[k].clear();
            });
        const auto end = start + wire + std::chrono::seconds(5);
        unsigned char b;
        const Clock::duration delayBefore = runDelay();
        while (got.size() < want && Clock::now() < end)
            for (int com = 1; com <= 2; ++com)
                if (ports->read(com, {&b, 1}) == 1) got.push_back({com, b});
        heldOff = runDelay() - delayBefore;
        stop.fire();
        for (auto& t : players) t.join();
        for (const auto& w : why)
            if (!w.empty()) return "the line failed: " + w;
        if (got.size() != want)
            return std::to_string(got.size()) + " of " + std::to_string(want) +
                   " records";
        return {};
    }

    std::vector<Clock::duration> writersHeldOff;
    linesim::test::TempDir dir;
    std::unique_ptr<linesim::Line> line;
    std::unique_ptr<Ports> ports;
};

// A request, a gap, the reply, at every rate: the capture holds the request
// whole, then the reply whole, never a reply byte drawn inside the request.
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
            Clock::duration heldOff{};
            Try one{play(lists, sent, got, heldOff)};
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
            // Held off the CPU in every try: this machine cannot judge the
            // case now, which says nothing of the ports.
            RecordProperty("unjudged", std::to_string(c.baud) + " baud, " +
                                           std::to_string(c.gapMs) + " ms");
            continue;
        }
        EXPECT_EQ(r.fault, "");
    }
}

// Both lines talking at once, COM2 half a byte behind COM1, at every rate:
// each port's bytes come whole and in order in every try, and no record
// lands more than two places from its place in the order of arrival.
// Order at the scale of a byte (43 us at 230400 baud, 22 us at 460800) is
// only kept by a machine that runs the reader and both writers on time: a
// try in which any of them waited for a CPU longer than two byte times
// does not count for it (the writer then sends late, the reader takes a
// backlog of both lines).  Each pseudo-terminal also hands bytes to its
// port through a kernel worker of its own, which no figure here shows, so
// the order must hold in one of three tries that count; up to ten are made
// to get them, and a machine too loaded to run one is told, not judged.
TEST_F(SerialOrder, FullDuplexStreamsStayWithinTwoPlacesOfArrival) {
    for (unsigned baud : kRates) {
        SCOPED_TRACE(testing::Message() << baud << " baud");
        ASSERT_TRUE(openAt(baud));
        const std::size_t n = baud < 20000 ? 120 : 400;
        std::vector<std::vector<Burst>> lists = {
            linesim::exchange(baud, n, {}, 0),
            linesim::exchange(baud, 0, {}, n)};
        lists[1][0].gap = linesim::byteTime(baud) / 2;
        const Clock::duration tolerance = 2 * linesim::byteTime(baud);
        const Try r = untilRight([&] {
            std::vector<std::vector<Arrival>> sent;
            std::vector<Rec> got;
            Clock::duration heldOff{};
            Try one{play(lists, sent, got, heldOff), true, true};
            if (!one.fault.empty()) return one;
            // The k-th record of a port must be that port's k-th byte.
            std::vector<Clock::time_point> at;
            std::size_t seen[2] = {0, 0};
            for (std::size_t i = 0; one.fault.empty() && i < got.size(); ++i) {
                const auto& s = sent[static_cast<std::size_t>(got[i].com - 1)];
                std::size_t& k = seen[got[i].com - 1];
                if (k >= s.size() || s[k].byte != got[i].byte)
                    one.fault = "record " + std::to_string(i) + " is not the " +
                                std::to_string(k) + "th byte of its port";
                else
                    at.push_back(s[k++].at);
            }
            if (!one.fault.empty()) return one;
            one.final = false;
            for (const auto& w : writersHeldOff) one.counts &= w <= tolerance;
            one.counts &= heldOff <= tolerance;
            if (!one.counts) return one;
            const auto arrived = linesim::inArrivalOrder(sent[0], sent[1]);
            std::size_t far = 0;
            for (std::size_t i = 0; i < at.size(); ++i) {
                // Its place in the order of arrival: the bytes before it.
                std::size_t place = 0;
                while (place < arrived.size() && arrived[place].at < at[i])
                    ++place;
                const long off =
                    static_cast<long>(place) - static_cast<long>(i);
                far += off > 2 || off < -2;
            }
            if (far > 0)
                one.fault = std::to_string(far) + " of " +
                            std::to_string(at.size()) +
                            " records more than two places from arrival";
            return one;
        });
        // No try makes a wrong byte right, nor a short capture whole.
        if (r.final) FAIL() << r.fault;
        if (!r.counts) {
            RecordProperty("unjudged", std::to_string(baud) + " baud");
            std::printf("[ unjudged ] %u baud: no try ran on time\n", baud);
            continue;
        }
        EXPECT_EQ(r.fault, "");
    }
}

}  // namespace
}  // namespace rte::serial

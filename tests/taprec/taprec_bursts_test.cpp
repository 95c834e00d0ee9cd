// The recorder's bursts: where a run of bytes ends, when it is handed on,
// and the gap before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/bursts.h"

namespace {

using taprec::Burst;
using taprec::BurstCutter;
using taprec::Byte;
using taprec::LineFormat;
using taprec::Nanos;

constexpr Nanos us = 1000;

// port 0: idle(t); port -1: finish().
struct Step {
    Nanos t;
    int port;
};
// A burst as handed on, and after which step (the index into the steps).
struct Seen {
    std::size_t afterStep;
    int port;
    std::size_t count;
    Nanos gapBefore;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{after " << s.afterStep << ", port " << s.port << ", "
              << s.count << " bytes, gap " << s.gapBefore << "}";
}

struct Case {
    const char* name;
    long baud;
    std::vector<Step> steps;
    std::vector<Seen> want;
};

LineFormat at(long baud) {
    LineFormat f;
    f.baud = baud;
    return f;
}

TEST(TaprecBursts, AreCutByPortChangeAndSilenceAndHandedOnOnceFinal) {
    const Nanos fast = at(115200).byteTime();  // 86.8 us: the floor rules
    const Nanos slow = at(10400).byteTime();   // 962 us: 3 byte times rule
    const Nanos floor = BurstCutter::kGapFloor;
    const std::vector<Case> cases = {
        {"back to back: one burst, handed on only at the end",
         115200,
         {{100 * us, 1},
          {100 * us + fast, 1},
          {100 * us + 2 * fast, 1},
          {0, -1}},
         {{3, 1, 3, 100 * us - fast}}},
        {"the other port's byte ends the burst at once",
         115200,
         {{100 * us, 1}, {100 * us + fast, 1}, {500 * us, 2}, {0, -1}},
         {{2, 1, 2, 100 * us - fast},
          {3, 2, 1, 500 * us - fast - (100 * us + fast)}}},
        {"a silence of exactly the limit keeps the burst",
         115200,
         {{0, 1}, {fast + floor, 1}, {0, -1}},
         {{2, 1, 2, -fast}}},
        {"a silence one nanosecond past the limit starts another",
         115200,
         {{0, 1}, {fast + floor + 1, 1}, {0, -1}},
         {{1, 1, 1, -fast}, {2, 1, 1, floor + 1}}},
        {"idle before the limit hands on nothing, past it the burst",
         115200,
         {{0, 1},
          {fast + floor, 0},
          {fast + floor + 1, 0},
          {5 * floor, 1},
          {0, -1}},
         {{2, 1, 1, -fast}, {4, 1, 1, 5 * floor - fast}}},
        {"a slow line's pause under three byte times stays in the burst",
         10400,
         {{0, 1}, {slow + 2 * floor, 1}, {0, -1}},
         {{2, 1, 2, -slow}}},
        {"a slow line's pause over three byte times ends it",
         10400,
         {{0, 1}, {slow + 3 * slow + 1, 1}, {0, -1}},
         {{1, 1, 1, -slow}, {2, 1, 1, 3 * slow + 1}}},
        {"full duplex: a burst overlapping the other port's has a negative gap",
         115200,
         {{1000 * us, 1}, {1000 * us + 20 * us, 2}, {0, -1}},
         {{1, 1, 1, 1000 * us - fast}, {2, 2, 1, 20 * us - fast}}},
        {"nothing recorded: nothing handed on",
         115200,
         {{5 * floor, 0}, {0, -1}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Seen> seen;
        std::vector<Byte> out;
        std::size_t step = 0;
        BurstCutter cutter(at(c.baud), [&](const Burst& b) {
            seen.push_back({step, b.port, b.bytes.size(), b.gapBefore});
            EXPECT_EQ(b.start, b.bytes.front().time);
            EXPECT_EQ(b.end, b.bytes.back().time);
            for (const Byte& x : b.bytes) EXPECT_EQ(x.port, b.port);
            out.insert(out.end(), b.bytes.begin(), b.bytes.end());
        });
        std::vector<Byte> in;
        for (; step < c.steps.size(); ++step) {
            const Step& s = c.steps[step];
            if (s.port == 0) {
                cutter.idle(s.t);
            } else if (s.port < 0) {
                cutter.finish();
            } else {
                const Byte b{s.t, static_cast<std::uint8_t>(s.port),
                             static_cast<std::uint8_t>(in.size())};
                in.push_back(b);
                cutter.add(std::span(&b, 1));
            }
        }
        EXPECT_EQ(seen, c.want);
        EXPECT_EQ(out, in) << "every byte handed on once, in order";
    }
}

TEST(TaprecBursts, ALineThatNeverFallsSilentIsCutAtTheLengthLimitWithNoGap) {
    const LineFormat line = at(921600);
    std::vector<Byte> in;
    for (std::size_t i = 0; i < 2 * BurstCutter::kMaxBytes + 10; ++i)
        in.push_back({static_cast<Nanos>(i) * line.byteTime(), 2,
                      static_cast<std::uint8_t>(i * 7)});
    std::vector<Burst> seen;
    BurstCutter cutter(line, [&](const Burst& b) { seen.push_back(b); });
    // In reads of uneven sizes, as the driver would hand them over.
    for (std::size_t i = 0, n = 1; i < in.size(); i += n, n = n * 3 % 1000 + 1)
        cutter.add(std::span(in).subspan(i, std::min(n, in.size() - i)));
    cutter.finish();
    ASSERT_EQ(seen.size(), 3u);
    std::vector<Byte> out;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].cut, k < 2);
        EXPECT_EQ(seen[k].bytes.size(),
                  k < 2 ? BurstCutter::kMaxBytes : std::size_t{10});
        if (k > 0) {
            EXPECT_EQ(seen[k].gapBefore, 0);
        }
        out.insert(out.end(), seen[k].bytes.begin(), seen[k].bytes.end());
    }
    EXPECT_EQ(out, in);
}

}  // namespace

// taprec recording the virtual K-line in `frames`: what the tester and
// the unit of `linesim kline` say comes out as frames with good checksums,
// each port's in the scenario's order with every byte, and each gap named
// as the side that waited (P2 before an answer, P3 before a request).
// The scenario is played a byte a write, each byte's moment kept, so that
// a frame the writer itself was held off in the middle of (the line then
// really carried a silence that cuts it) is told from one the recorder
// cut on its own.
// How close the gaps come to the schedule is a figure, measured in
// bench/frames_bench.cpp.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kwp_names.h"
#include "linesim.h"
#include "support/files.h"
#include "support/frames_text.h"
#include "support/linesim_support.h"
#include "support/taprec_run.h"

namespace {

TEST(TaprecFrames, RecordsTheVirtualKLineAsWellFormedFramesInItsOrder) {
    rte::test::TempDir dir("taprec-frames");
    ASSERT_TRUE(dir.ok()) << dir.why();
    auto line = linesim::test::openLine(dir);
    ASSERT_TRUE(line);
    const std::string out = dir.file("kline.frames");
    rte::test::TaprecRun taprec(
        dir.path, {"--com1", line->path(1), "--com2", line->path(2),
                   "--seconds", "5", "-o", out});
    ASSERT_TRUE(taprec.ok());
    // The scenario starts once both ports are open, so the recording holds
    // it from its first frame.
    ASSERT_TRUE(taprec.started()) << taprec.err();
    constexpr unsigned kRounds = 80;  // far more than 5 s of it
    std::vector<linesim::Burst> bursts;
    for (unsigned r = 0; r < kRounds; ++r)
        for (linesim::Burst& b : linesim::klineRound(10400, r))
            bursts.push_back(std::move(b));
    linesim::Stop stop;
    std::vector<linesim::Arrival> sent;
    std::string why;
    std::thread player([&] {
        linesim::playPaced(*line, bursts, linesim::Clock::now(), stop, sent,
                           why);
    });
    const int status = taprec.finish();  // --seconds ends it
    stop.fire();
    player.join();
    ASSERT_EQ(status, 0) << taprec.err();
    ASSERT_EQ(why, "stopped") << "the scenario ran out or the line failed";

    const std::string recorded = rte::test::readWholeFile(out);
    std::istringstream text(recorded);
    std::vector<frames_text::Line> lines;
    std::string l;
    bool header = true;
    while (std::getline(text, l)) {
        if (l.rfind("#", 0) == 0) {
            EXPECT_TRUE(header) << "a comment after the frames: " << l;
            continue;
        }
        header = false;
        lines.emplace_back();
        ASSERT_TRUE(frames_text::parseFramesLine(l, lines.back())) << l;
    }
    // Every byte played, each port's in its order, and every frame line a
    // frame as played.  A writer held off the CPU in the middle of a frame
    // for longer than any message has inside puts that silence on the line:
    // the frame is cut there, as it would be by a real unit, and its pieces
    // are held only to the bytes played.  Any other frame must come out
    // whole: the recorder may not cut a frame at a silence it made itself
    // (a late read stamped as late bytes).  The writer's pause is taken at
    // half the cut, so what the line's own hand-over adds cannot excuse a
    // cut the recorder made.
    const auto schedule = frames_text::scheduledFrames(kRounds);
    const std::vector<bool> paused = frames_text::pausedFrames(
        schedule, sent, linesim::byteTime(10400),
        std::chrono::nanoseconds(taprec::kwp::kFrameCut / 2));
    const frames_text::Match m =
        frames_text::matchToSchedule(lines, schedule, paused);
    EXPECT_EQ(m.fault, "");
    std::size_t frames = 0, inits = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const frames_text::Line& f = lines[i];
        if (m.excused[i]) continue;
        EXPECT_NE(f.kind, "cut") << "line " << i;
        EXPECT_NE(f.kind, "unframed") << "line " << i;
        if (f.kind == "frame") {
            EXPECT_TRUE(f.checksumOk) << "line " << i;
        }
        if (f.kind == "init") {
            ++inits;
            // The fast init sums up the StartCommunication exchange, the
            // scenario's first two frames.
            EXPECT_TRUE(i >= 2 && m.index[i - 1] == 1) << "line " << i;
            continue;
        }
        if (f.kind != "frame") continue;
        // Stamps a stalled recorder had to guess may make two frames seem
        // to overlap; where they do not, the gap has the waiting side's name.
        if (frames++ == 0) {
            EXPECT_EQ(f.gapName, "") << "nothing before the first frame";
        } else if (f.gapName != "overlap") {
            EXPECT_EQ(f.gapName, f.tag == 'T' ? "P2" : "P3") << "line " << i;
            EXPECT_GE(f.gapMs, 0) << "line " << i;
        }
    }
    // Unless the writer cut StartCommunication's exchange itself.
    if (!paused[0] && !paused[1]) {
        EXPECT_EQ(inits, 1u);
    }
    EXPECT_LE(inits, 1u);
    // 5 s of the scenario are some 70 frames.
    EXPECT_GE(frames, 10u);
    if (HasFailure()) std::cerr << "The recording:\n" << recorded;
}

}  // namespace

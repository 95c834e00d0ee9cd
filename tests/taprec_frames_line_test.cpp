// taprec recording the virtual K-line in `frames`: what the tester and
// the unit of `linesim kline` say comes out as frames with good checksums,
// each port's in the scenario's order with every byte, and each gap named
// as the side that waited (P2 before an answer, P3 before a request).
// How close the gaps come to the schedule is a figure, measured in
// bench/frames_bench.cpp.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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
    linesim::Player player(*line, linesim::test::scenario("kline"));
    const int status = taprec.finish();  // --seconds ends it
    player.stop();
    ASSERT_EQ(status, 0) << taprec.err();
    ASSERT_EQ(player.error(), "");

    std::istringstream text(rte::test::readWholeFile(out));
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
        if (lines.back().kind == "frame") {
            EXPECT_TRUE(lines.back().checksumOk) << l;
        }
    }
    // Every byte played, each port's in its order, and every frame line a
    // frame as played.  A machine too loaded to keep the schedule may have
    // left a longer silence inside a frame than any message has: that
    // frame is then cut, and its pieces are held to the bytes played too.
    const frames_text::Match m =
        frames_text::matchToSchedule(lines, frames_text::scheduledFrames(80));
    EXPECT_EQ(m.fault, "");
    std::size_t frames = 0, inits = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const frames_text::Line& f = lines[i];
        if (f.kind == "init") {
            ++inits;
            // The fast init sums up the StartCommunication exchange, the
            // scenario's first two frames.
            EXPECT_TRUE(i >= 2 && m.index[i - 1] == 1) << "line " << i;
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
    EXPECT_EQ(inits, 1u);
    // 5 s of the scenario are some 70 frames.
    EXPECT_GE(frames, 10u);
}

}  // namespace

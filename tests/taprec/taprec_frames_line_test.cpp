// taprec recording the virtual K-line in `frames`: what the tester and
// the unit of `linesim kline` say comes out as frames with good checksums,
// each port's in the scenario's order with every byte, and each gap named
// as the side that waited (P2 before an answer, P3 before a request).
// A frame may come out in pieces only where a silence cut it on the line,
// seen by the writer (the scenario is played a byte a write, each byte's
// moment kept) or in the recording itself.
// How close the gaps come to the schedule is a figure, measured in
// bench/frames_bench.cpp.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kline/kwp_names.h"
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
    // The header's comments, the frames, then the summary's comments to
    // the end, nothing between.
    bool header = true, summary = false;
    while (std::getline(text, l)) {
        if (l.rfind("#", 0) == 0) {
            if (!header && !summary) {
                summary = true;
                EXPECT_EQ(l.rfind("# summary: ", 0), 0u)
                    << "a comment after the frames: " << l;
            }
            continue;
        }
        EXPECT_FALSE(summary) << "a frame after the summary: " << l;
        header = false;
        lines.emplace_back();
        ASSERT_TRUE(frames_text::parseFramesLine(l, lines.back())) << l;
    }
    // Every byte played, each port's in its order, and every frame line a
    // frame as played.  A frame comes out in pieces only where its bytes
    // had a silence inside longer than any message has: the writer held
    // off the CPU in the middle of it (each byte's moment as sent shows
    // that), or the line's hand-over to the port held back (the writer
    // cannot see that, but the recording shows the silence between the
    // pieces).  Pieces may read as anything, even a frame with a bad
    // checksum; their bytes are still held to the bytes played.  A frame
    // cut where neither shows a silence is the decoder's fault.
    const auto schedule = frames_text::scheduledFrames(kRounds);
    const std::vector<linesim::Nanos> pauses =
        frames_text::writerPauses(schedule, sent, linesim::byteTime(10400));
    const double cutMs = static_cast<double>(taprec::kwp::kFrameCut) / 1e6;
    const double byteMs =
        static_cast<double>(linesim::byteTime(10400).count()) / 1e6;
    // Each scheduled frame's lines, in the order they came.
    const frames_text::Match first = frames_text::matchToSchedule(
        lines, schedule, std::vector<bool>(schedule.size(), true));
    std::vector<std::vector<std::size_t>> pieces(schedule.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (first.owner[i] >= 0)
            pieces[static_cast<std::size_t>(first.owner[i])].push_back(i);
    std::vector<bool> cutOnTheLine(schedule.size(), false);
    for (std::size_t k = 0; k < schedule.size(); ++k) {
        if (pauses[k].count() > taprec::kwp::kFrameCut) cutOnTheLine[k] = true;
        const auto& p = pieces[k];
        for (std::size_t j = 1; j < p.size(); ++j) {
            // The earlier piece's last byte at the latest its first byte's
            // time and a byte time and its longest gap for each byte after.
            const frames_text::Line& a = lines[p[j - 1]];
            const double inner = a.innerMs >= 0 ? a.innerMs : cutMs;
            const double end =
                a.time * 1e3 +
                static_cast<double>(a.bytes.size() - 1) * (byteMs + inner);
            if (lines[p[j]].time * 1e3 - byteMs - end > cutMs)
                cutOnTheLine[k] = true;
            // A piece's gap is the silence since the last byte the line
            // carried before it, on either port and whatever it was (the
            // piece before it too, unframed or not): never longer than the
            // silence since that piece.
            if (lines[p[j]].gapMs > cutMs) cutOnTheLine[k] = true;
        }
    }
    const frames_text::Match m =
        frames_text::matchToSchedule(lines, schedule, cutOnTheLine);
    EXPECT_EQ(m.fault, "");
    // The recording's end may come in the middle of a frame: each port's
    // last line may be a piece of one.
    std::size_t last[2] = {lines.size(), lines.size()};
    for (std::size_t i = 0; i < lines.size(); ++i)
        last[lines[i].tag == 'T'] = i;
    std::size_t frames = 0, inits = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const frames_text::Line& f = lines[i];
        if (m.excused[i]) continue;
        // What the writer saw of the frame the line begins in.
        auto pause = [&] {
            const long k = m.owner[i];
            return "line " + std::to_string(i) +
                   ", no silence in the recording; writer's longest pause " +
                   (k < 0 ? std::string("-")
                          : std::to_string(
                                pauses[static_cast<std::size_t>(k)].count() /
                                1000) +
                                " us");
        };
        if (i != last[f.tag == 'T']) {
            EXPECT_NE(f.kind, "cut") << pause();
            EXPECT_NE(f.kind, "unframed") << pause();
        }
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
        ++frames;
        if (m.index[i] == 0) {
            EXPECT_EQ(f.gapName, "") << "nothing before the first frame";
        } else if (f.gapName != "overlap") {
            EXPECT_EQ(f.gapName, f.tag == 'T' ? "P2" : "P3") << "line " << i;
            EXPECT_GE(f.gapMs, 0) << "line " << i;
        }
    }
    // Unless the writer cut StartCommunication's exchange itself.
    if (!cutOnTheLine[0] && !cutOnTheLine[1]) {
        EXPECT_EQ(inits, 1u);
    }
    EXPECT_LE(inits, 1u);
    // 5 s of the scenario are some 70 frames.
    EXPECT_GE(frames, 10u);
    if (HasFailure()) std::cerr << "The recording:\n" << recorded;
}

}  // namespace

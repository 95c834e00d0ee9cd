// The live and txt writers: what the file holds after each call.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture_text.h"
#include "record/bursts.h"
#include "support/files.h"
#include "support/run_program.h"
#include "writers/formats.h"

namespace {

using taprec::Byte;
using taprec::Nanos;
using ::testing::ElementsAre;

constexpr Nanos ms = 1'000'000;

struct Recording {
    explicit Recording(const char* format) {
        writer = taprec::makeWriter(format, out);
        info.wallStart = {1798199439, 250'000'000};
        info.device[0] = "/dev/ttyUSB0";
        info.device[1] = "/dev/ttyUSB1";
    }
    ~Recording() { ::close(fd); }
    std::vector<std::string> lines() const {
        return rte::test::RunResult::lines(rte::test::readWholeFile(path));
    }
    rte::test::TempDir dir{"taprec-writer"};
    std::string path = dir.file("rec");
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    taprec::Output out{fd};
    std::unique_ptr<taprec::Writer> writer;
    taprec::RecordingInfo info;
};

TEST(TaprecLive, EachBurstIsOneLineOnceItIsOver) {
    Recording r("live");
    ASSERT_TRUE(r.writer);
    const Nanos bt = r.info.line.byteTime();  // 10400 8N1
    r.writer->begin(r.info);
    const std::vector<std::string> header = {
        "# taprec recording started 2026-12-25T11:50:39.250000Z",
        "# R: COM1 /dev/ttyUSB0, T: COM2 /dev/ttyUSB1, 10400 8N1"};
    EXPECT_EQ(r.lines(), header);
    const Byte request[] = {{10 * ms, 1, 0x81}, {10 * ms + bt, 1, 0x10}};
    r.writer->bytes(request);
    EXPECT_EQ(r.lines(), header) << "the burst may go on";
    const Byte answer[] = {{40 * ms, 2, 0xc1}};
    r.writer->bytes(answer);
    r.writer->idle(40 * ms + bt);  // not over yet
    EXPECT_THAT(r.lines(),
                ElementsAre(header[0], header[1], "0.010000 +9.038 R 81 10"));
    r.writer->idle(40 * ms + bt + taprec::BurstCutter::liveGapOf(r.info.line) +
                   1);
    const std::string answerLine = "0.040000 +28.077 T c1";
    EXPECT_THAT(r.lines(), ElementsAre(header[0], header[1],
                                       "0.010000 +9.038 R 81 10", answerLine));
    // A line that never falls silent: cut, marked, nothing lost.
    std::vector<Byte> flood;
    for (std::size_t i = 0; i <= taprec::BurstCutter::kMaxBytes; ++i)
        flood.push_back({50 * ms + static_cast<Nanos>(i) * bt, 1, 0xff});
    r.writer->bytes(flood);
    r.writer->end(60 * ms);
    const auto all = r.lines();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_TRUE(all[4].starts_with("0.050000 +9.038 R ff ff "));
    EXPECT_TRUE(all[4].ends_with(" ff ff ..."));
    EXPECT_EQ(all[4].size(), std::string("0.050000 +9.038 R").size() +
                                 3 * taprec::BurstCutter::kMaxBytes + 4);
    EXPECT_EQ(all[5].substr(all[5].find(" R ")), " R ff");
    EXPECT_FALSE(r.out.failed());
}

// The live view's lines end where the line falls silent longer than the
// gap: by default, at 10400 baud, past the 20 ms a KWP 2000 message may
// pause inside, so a unit's answer with its slowest legal bytes is one
// line; faster lines end at three byte times; --gap sets it.  A line is
// never shown with a negative gap.
TEST(TaprecLive, ALineEndsAtTheGapKlineMessagesWhole) {
    struct Case {
        const char* what;
        long baud;
        Nanos gap;    // --gap, 0 for the default
        Nanos pause;  // between the answer's bytes
        std::size_t lines;
    } cases[] = {
        {"K-line answer, bytes 15 ms apart", 10400, 0, 15 * ms, 1},
        {"K-line answer, bytes 20 ms apart (P1 max)", 10400, 0, 20 * ms, 1},
        {"K-line answer cut 21 ms apart", 10400, 0, 21 * ms, 3},
        {"a fast line ends at 1 ms", 115200, 0, 3 * ms / 2, 3},
        {"--gap 5 at 10400", 10400, 5 * ms, 15 * ms, 3},
        {"--gap 30 at 115200", 115200, 30 * ms, 25 * ms, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recording r("live");
        r.info.line.baud = c.baud;
        r.info.gap = c.gap;
        const Nanos bt = r.info.line.byteTime();
        r.writer->begin(r.info);
        std::vector<Byte> answer;
        Nanos t = 100 * ms;
        for (std::uint8_t v : {0x83, 0xF1, 0x10}) {
            answer.push_back({t, 2, v});
            t += bt + c.pause;
        }
        for (const Byte& b : answer) r.writer->bytes({&b, 1});
        r.writer->end(t + 1000 * ms);
        EXPECT_EQ(r.lines().size(), 2 + c.lines)
            << testing::PrintToString(r.lines());
    }
    // Two ports' bursts overlapping on the wire: no negative gap.
    Recording r("live");
    r.writer->begin(r.info);
    const Nanos bt = r.info.line.byteTime();
    const Byte a[] = {{10 * ms, 1, 0x81}, {10 * ms + bt, 1, 0x82}};
    const Byte b[] = {{10 * ms + bt + 100'000, 2, 0xC1}};
    r.writer->bytes(a);
    r.writer->bytes(b);
    r.writer->end(100 * ms);
    EXPECT_THAT(r.lines(),
                ElementsAre(testing::_, testing::_, "0.010000 +9.038 R 81 82",
                            "0.011062 +0.000 T c1"));
}

// The recorder holds a batch over each pass: the bursts a pass makes
// final reach the file together at its end, whole, and a burst still open
// stays out of it.
TEST(TaprecOutput, ABatchWritesTheBurstsMadeFinalInItAtItsEnd) {
    Recording r("live");
    ASSERT_TRUE(r.writer);
    r.writer->begin(r.info);
    const auto header = r.lines();
    ASSERT_EQ(header.size(), 2u);
    const std::size_t headerBytes = r.out.written();
    {
        const taprec::Output::Batch batch(r.out);
        const Byte a[] = {{10 * ms, 1, 0x81}};
        const Byte b[] = {{11 * ms, 2, 0xc1}};
        const Byte c[] = {{12 * ms, 1, 0x82}};
        r.writer->bytes(a);
        r.writer->bytes(b);
        r.writer->bytes(c);  // T c1 is over (R came), R 82 still open
        EXPECT_EQ(r.lines(), header) << "nothing before the batch ends";
        EXPECT_EQ(r.out.written(), headerBytes);
    }
    EXPECT_THAT(r.lines(),
                ElementsAre(header[0], header[1], "0.010000 +9.038 R 81",
                            "0.011000 +0.038 T c1"));
    // Past kCommitAt a batch writes at once: memory stays flat.
    const std::size_t before = r.out.written();
    {
        const taprec::Output::Batch batch(r.out);
        const std::string big(taprec::Output::kCommitAt, 'x');
        r.out.put(big);
        EXPECT_EQ(r.out.written(), before + big.size());
    }
    EXPECT_FALSE(r.out.failed());
}

TEST(TaprecTxt, IsDuotapsCaptureTextWrittenAsTheBytesCome) {
    Recording r("txt");
    ASSERT_TRUE(r.writer);
    r.writer->begin(r.info);
    EXPECT_EQ(rte::test::readWholeFile(r.path), "") << "no header";
    const Byte a[] = {{1, 1, 0x41}, {2, 1, 0x00}};
    const Byte b[] = {{3, 2, 0xfe}};
    r.writer->bytes(a);
    EXPECT_EQ(rte::test::readWholeFile(r.path), "R41 R00 ");
    r.writer->bytes(b);
    r.writer->end(4);
    const std::string text = rte::test::readWholeFile(r.path);
    EXPECT_EQ(text, "R41 R00 Tfe ");
    std::vector<capture::Entry> back;
    capture::Fault fault;
    EXPECT_TRUE(capture::parse(text, back, fault)) << fault.cause;
}

}  // namespace

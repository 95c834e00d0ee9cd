// A misbehaving K-line as the frames show it: a frame cut before its
// service id, garbled bytes before a request, the rest of an answer a P1
// time-out cut, and limits the key bytes or AccessTimingParameters put in
// force.  Each case is the recorded bytes with their moments and every
// line the frames give for them, times, gaps and marks included.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "kline/frames_writer.h"
#include "kline/kwp_decoder.h"
#include "kline/kwp_summary.h"
#include "support/kline_fault_cases.h"
#include "support/kline_line.h"
#include "support/test_names.h"

namespace {

using namespace kline_test;
using namespace taprec::kwp;

// The line without the padding between its columns.
std::string squeezed(const std::string& s) {
    std::string out;
    for (char ch : s)
        if (ch != ' ' || (!out.empty() && out.back() != ' ')) out += ch;
    return out;
}

class KlineFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(KlineFaults, ShowAsTheLineCarriedThem) {
    const FaultCase& c = GetParam();
    const std::vector<Event> ev = decodeAll(c.line.bytes, kByte);
    std::vector<std::string> got;
    for (const Event& e : ev) got.push_back(squeezed(taprec::eventLine(e)));
    EXPECT_EQ(got, c.lines);
    expectEveryByteOnce(c.line.bytes, ev);
}

INSTANTIATE_TEST_SUITE_P(Kwp, KlineFaults, testing::ValuesIn(faultCases()),
                         rte::test::NameFromWhat{});

// A session with a "response pending", a request nothing answers and its
// retries, one refused: each answer names its request and its P2 (P2*),
// the unanswered one is marked on the next request, the retries as such,
// and the summary adds it all up; the last request, unanswered when the
// recording ends past its P2 max, is counted too.
TEST(KlineSession, PairsAnswersAndSumsUp) {
    Line l;
    l.send(1, request(kReadData), ms(60), ms(5))
        .send(2, answer({0x7F, 0x21, 0x78}), ms(30))
        .send(2, answer(kReadDataAnswer), ms(800))
        .send(1, request({0x21, 0x05}), ms(60), ms(5))
        .send(1, request({0x21, 0x05}), ms(200), ms(5))
        .send(2, answer({0x7F, 0x21, 0x12}), ms(30))
        .send(1, request({0x21, 0x05}), ms(60), ms(5))
        .send(2, Bytes{0x83, 0xF1, 0x10, 0x7F}, ms(40))
        .send(1, request(kTesterPresent), ms(100), ms(5));
    std::vector<std::string> got;
    Summary sum;
    Decoder d(kByte, [&](const Event& e) {
        got.push_back(squeezed(taprec::eventLine(e)));
        sum.add(e);
    });
    for (const Byte& b : l.bytes) d.add(b);
    d.end(l.last + ms(60));
    sum.lastUnanswered(d.unansweredAtEnd());
    const std::vector<std::string> want = {
        "0.060962 R frame 82 phys F1>10 len 2 cs A5 ok P4 5.0 - "
        "ReadDataByLocalIdentifier [21 01]",
        "0.121731 T frame 83 phys 10>F1 len 3 cs 9C ok P1 0.0 P2 30.0 "
        "NegativeResponse to ReadDataByLocalIdentifier: "
        "requestCorrectlyReceived-ResponsePending (78) [7F 21 78] (answers R "
        "0.060962, P2 30.0)",
        "0.928462 T frame 85 phys 10>F1 len 5 cs 65 ok P1 0.0 P2* 800.0 "
        "ReadDataByLocalIdentifier positive response [61 01 03 20 5A] (answers "
        "R 0.060962, P2* 800.0)",
        "0.997115 R frame 82 phys F1>10 len 2 cs A9 ok P4 5.0 P3 60.0 "
        "ReadDataByLocalIdentifier [21 05]",
        "1.227885 R frame 82 phys F1>10 len 2 cs A9 ok P4 5.0 P3 200.0 "
        "ReadDataByLocalIdentifier [21 05] (R 0.997115 "
        "ReadDataByLocalIdentifier unanswered, waited P2 200.0 >50!) (retry of "
        "0.997115)",
        "1.288654 T frame 83 phys 10>F1 len 3 cs 36 ok P1 0.0 P2 30.0 "
        "NegativeResponse to ReadDataByLocalIdentifier: "
        "subFunctionNotSupported-invalidFormat (12) [7F 21 12] (answers R "
        "1.227885, P2 30.0)",
        "1.355385 R frame 82 phys F1>10 len 2 cs A9 ok P4 5.0 P3 60.0 "
        "ReadDataByLocalIdentifier [21 05] (retry of 1.227885)",
        "1.426154 T cut 83 phys 10>F1 len 3 4 of 7 bytes P1 0.0 P2 40.0 "
        "NegativeResponse [7F]",
        "1.530000 R frame 82 phys F1>10 len 2 cs C2 ok P4 5.0 P3 100.0 "
        "TesterPresent [3E 01] (R 1.355385 ReadDataByLocalIdentifier "
        "unanswered, waited P2 143.8 >50!)"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(
        sum.lines(),
        (std::vector<std::string>{
            "# summary: 9 frames (R 5, T 4), 0 bad checksums, 1 cut frame, 0 "
            "unframed bytes, 0 breaks, 0 inits",
            "# requests: 5, 2 retries, 3 unanswered (the last, TesterPresent "
            "at 1.530000, past P2 max 50 ms)",
            "# service ReadDataByLocalIdentifier (21): 4 requests, 1 positive, "
            "1 negative, 1 response pending",
            "# service TesterPresent (3E): 1 request, 0 positive, 0 negative",
            "# negative response code subFunctionNotSupported-invalidFormat "
            "(12): 1",
            "# negative response code requestCorrectlyReceived-ResponsePending "
            "(78): 1",
            "# unit P1: 4 measured, min/median/max 0.0/0.0/0.0 ms, 0 past the "
            "limits in force",
            "# unit P2: 3 measured, min/median/max 30.0/30.0/40.0 ms, 0 past "
            "the limits in force",
            "# unit P2*: 1 measured, min/median/max 800.0/800.0/800.0 ms, 0 "
            "past the limits in force",
            "# tester P3: 4 measured, min/median/max 60.0/60.0/200.0 ms, 0 "
            "past the limits in force",
            "# tester P4: 5 measured, min/median/max 5.0/5.0/5.0 ms, 0 past "
            "the limits in force",
            "# addresses: 10, F1 (tester)",
            "# limits in force at the end, normal (defaults): P1 0-20 P2 25-50 "
            "P2* 0-5000 P3 55-5000 P4 5-20 W2 5-20 W3 0-20 W4 25-50 ms"}));
}

// Only a read's last byte has its read's time: a gap that runs from or to
// a byte put back from it is marked estimated, one from bytes each read on
// its own is not.  The summary ends the file.
TEST(KlineSession, MarksGapsEstimatedFromABacklog) {
    Line l;
    l.send(1, request(kReadData), ms(60), ms(6))
        .send(2, answer(kReadDataAnswer), ms(30))
        .send(1, request(kTesterPresent), ms(60), ms(6));
    const int fd = memfd_create("frames", 0);
    ASSERT_GE(fd, 0);
    taprec::Output out(fd);
    taprec::FramesWriter w(out);
    w.begin(taprec::RecordingInfo{});
    for (std::size_t k = 0; k < 6; ++k) w.bytes({&l.bytes[k], 1});
    w.bytes({l.bytes.data() + 6, 9});  // the answer in one read
    for (std::size_t k = 15; k < l.bytes.size(); ++k) w.bytes({&l.bytes[k], 1});
    w.end(l.last + ms(1));
    std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    ASSERT_EQ(pread(fd, text.data(), text.size(), 0),
              static_cast<ssize_t>(text.size()));
    close(fd);
    std::vector<std::string> frames;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t nl = text.find('\n', from);
        ASSERT_NE(nl, std::string::npos) << "a line without its end";
        const std::string line = squeezed(text.substr(from, nl - from));
        if (line[0] != '#') frames.push_back(line);
        from = nl + 1;
    }
    ASSERT_EQ(frames.size(), 3u) << text;
    EXPECT_NE(frames[0].find("P4 6.0 - ReadData"), std::string::npos)
        << frames[0];
    EXPECT_NE(frames[1].find("P1 0.0 ~ P2 30.0 ~ ReadData"), std::string::npos)
        << frames[1];
    EXPECT_NE(frames[1].find("(answers R 0.060962, P2 30.0 ~)"),
              std::string::npos)
        << frames[1];
    // From the answer's last byte, which had its read's time, to a byte
    // read alone.
    EXPECT_NE(frames[2].find("P4 6.0 P3 60.0 TesterPresent"), std::string::npos)
        << frames[2];
    // The summary after the last frame.
    const std::size_t summary = text.find("\n# summary: 3 frames (R 2, T 1)");
    ASSERT_NE(summary, std::string::npos) << text;
    EXPECT_GT(summary, text.find("TesterPresent [3E 01]")) << text;
    EXPECT_NE(text.find("# unit P2: 1 measured, min/median/max 30.0/30.0/30.0 "
                        "ms, 0 past the limits in force, 1 estimated from a "
                        "backlog (~)"),
              std::string::npos)
        << text;
}

}  // namespace

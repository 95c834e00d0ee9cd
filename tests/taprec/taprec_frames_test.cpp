// taprec's K-line frames: what the decoder makes of time-stamped bytes
// (each address mode, the length byte, checksums, cuts by time, garbage,
// both initialisations, both directions at once), when it hands each
// event on, and the `frames` lines the writer streams from it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kline/frames_writer.h"
#include "kline/kwp_decoder.h"
#include "support/frames_text.h"
#include "support/kline_line.h"
#include "support/test_names.h"

namespace {

using namespace kline_test;
using namespace taprec::kwp;

// The mask keeps the low byte, so two digits and the terminator fit in b. It also settles how an
// absent service byte looks: a frame cut right after its header has no sid yet, and the table
// expects FF for it.
std::string hex2(unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

// One event in a few words, to hold a whole decode against a table.
std::string summary(const Event& e) {
    std::string s(1, taprec::tagOf(e.port));
    // Indexed by the integer value of the frame's addressing, so the order of these words must
    // follow the order of the Addressing enumerators. Reordering either one would mislabel the
    // modes without a compile error.
    const char* modes[] = {"none", "carb", "phys", "func"};
    switch (e.kind) {
        case EventKind::frame:
            s += " frame ";
            s += modes[static_cast<int>(e.frame.addressing)];
            s += " " + hex2(static_cast<unsigned>(e.frame.sid));
            s += e.frame.checksumOk ? " ok" : " bad";
            break;
        case EventKind::cut:
            // Bytes received over bytes announced. For 82 10 F1 21 the low six bits of the format
            // byte say 2 data bytes, so 3 header bytes + 2 + 1 checksum = 6 are expected, and the
            // cut reads 4/6.
            s += " cut " + hex2(static_cast<unsigned>(e.frame.sid)) + " " +
                 std::to_string(e.bytes.size()) + "/" +
                 std::to_string(e.frame.expectedSize);
            break;
        case EventKind::unframed:
            s += " unframed";
            for (const Byte& b : e.bytes) s += " " + hex2(b.value);
            break;
        case EventKind::lineBreak:
            s += " break";
            break;
        case EventKind::fastInit:
            // A negative wakeUp means that the port saw no wake-up before StartCommunication; the
            // init itself still counts.
            s += " fast init " + hex2(e.init.kb1) + " " + hex2(e.init.kb2) +
                 (e.init.wakeUp >= 0 ? " wake-up" : " no wake-up");
            break;
        case EventKind::slowInit:
            s += " slow init " + hex2(e.init.address) +
                 (e.init.testerInverseOk ? " ok" : " wrong");
            break;
        case EventKind::limits:
            s += " limits " + e.limitsCause;
            break;
    }
    return s;
}

// One row of the table: the time-stamped bytes put on the line, and the summary() of each event
// the decoder must hand on, in that order. An event too many or too few fails the row as much as a
// wrong one.
struct FrameCase {
    const char* what;
    Line line;
    std::vector<std::string> events;
};

// Flipping the lowest bit moves the checksum by exactly one, so it cannot match the sum by chance.
// The frame is taken by value, leaving the caller's bytes alone; it must not be empty.
Bytes withBadChecksum(Bytes f) {
    f.back() ^= 0x01;
    return f;
}

// The service byte and its identifier, then 21 characters of text, make 23 data bytes. That would
// fit the format byte's six length bits, but the `true` asks for a length byte, which is the
// layout the header test checks.
Bytes ecuIdentification() {
    Bytes id = {0x5A, 0x9B};
    for (char c : std::string("0261207881 1037357493"))
        id.push_back(static_cast<std::uint8_t>(c));
    return kwp(Addressing::physical, id, true, 0xF1, 0x10);
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Full duplex: the bytes of two frames on their ports, alternately.
Line interleaved() {
    // The second port's byte comes 0.3 ms after the first port's, less than the roughly 0.96 ms a
    // byte takes at 10400 baud, so the list stays in time order while the ports alternate. The
    // loop runs to the longer frame, whose last bytes then come alone.
    Line l;
    const Bytes r = request(kReadData), t = answer(kReadDataAnswer);
    Nanos at = ms(10);
    for (std::size_t k = 0; k < std::max(r.size(), t.size()); ++k) {
        at += kByte;
        if (k < r.size()) l.bytes.push_back({at, 1, r[k]});
        if (k < t.size()) l.bytes.push_back({at + ms(0.3), 2, t[k]});
    }
    return l;
}

// Builds the whole table. The time given to send() is the silence before those bytes, so a value
// above the 20 ms cut ends whatever the port had open, and a smaller one does not.
std::vector<FrameCase> frameCases() {
    std::vector<FrameCase> c;
    c.push_back({"no address information",
                 Line{}.send(1, kwp(Addressing::none, {0x3E, 0x01}), ms(60)),
                 {"R frame none 3E ok"}});
    // The OBD header of ISO 9141-2 style: 68 6A F1, no length anywhere.
    c.push_back(
        {"CARB exception mode ends with the silence",
         Line{}
             .send(1, kwp(Addressing::carb, {0x01, 0x00}, false, 0x6A, 0xF1),
                   ms(60))
             .send(2,
                   kwp(Addressing::carb, {0x41, 0x00, 0xBE, 0x1F}, false, 0x6B,
                       0x10),
                   ms(30)),
         {"R frame carb 01 ok", "T frame carb 41 ok"}});
    // Seven data bytes make 3 + 7 + 1 = 11 bytes. The header announces no length, so this row
    // guards against splitting the longest frame before its checksum.
    c.push_back({"a CARB frame of the most data bytes is one frame",
                 Line{}.send(1,
                             kwp(Addressing::carb,
                                 {0x01, 0x0C, 0x0D, 0x05, 0x0F, 0x11, 0x1F},
                                 false, 0x6A, 0xF1),
                             ms(60)),
                 {"R frame carb 01 ok"}});
    c.push_back({"physical addressing, request and answer",
                 Line{}
                     .send(1, request(kReadData), ms(60))
                     .send(2, answer(kReadDataAnswer), ms(30)),
                 {"R frame phys 21 ok", "T frame phys 61 ok"}});
    c.push_back(
        {"functional addressing",
         Line{}.send(1, kwp(Addressing::functional, {0x3E}, false, 0x33),
                     ms(60)),
         {"R frame func 3E ok"}});
    c.push_back({"length in a byte of its own",
                 Line{}
                     .send(1, request({0x1A, 0x9B}), ms(60))
                     .send(2, ecuIdentification(), ms(30)),
                 {"R frame phys 1A ok", "T frame phys 5A ok"}});
    // With neither address bits nor length bits, the format byte is zero. Here it must be read as
    // the start of a frame and not as the break that a lone zero byte gives in the fast-init row.
    c.push_back(
        {"no addresses and a length byte",
         Line{}.send(1, kwp(Addressing::none, {0x10, 0x81}, true), ms(60)),
         {"R frame none 10 ok"}});
    c.push_back({"a bad checksum keeps the frame and the next one",
                 Line{}
                     .send(1, withBadChecksum(request(kReadData)), ms(60))
                     .send(2, answer(kReadDataAnswer), ms(30)),
                 {"R frame phys 21 bad", "T frame phys 61 ok"}});
    // No silence parts the two frames and the first checksum is wrong, so only the announced
    // length can tell where the first ends. Dropping a bad frame's bytes one at a time would lose
    // that boundary.
    c.push_back({"two frames back to back, the first one bad",
                 Line{}.send(2,
                             concat(withBadChecksum(answer(kReadDataAnswer)),
                                    answer({0x7E})),
                             ms(60)),
                 {"T frame phys 61 bad", "T frame phys 7E ok"}});
    // Its last two bytes come after a silence no message has inside.
    c.push_back({"a frame cut by a long gap",
                 Line{}
                     .send(2, Bytes{0x85, 0xF1, 0x10, 0x61, 0x01}, ms(60))
                     .send(2, Bytes{0x99, 0x07}, ms(30))
                     .send(1, request(kReadData), ms(60)),
                 {"T cut 61 5/9", "T unframed 99 07", "R frame phys 21 ok"}});
    c.push_back({"a frame cut by the end of the recording",
                 Line{}.send(1, Bytes{0x82, 0x10, 0xF1, 0x21}, ms(60)),
                 {"R cut 21 4/6"}});
    // Three bytes are enough to know the size, 3 + 2 + 1 = 6, so this is a cut frame and not
    // unframed bytes, though no service byte has come.
    c.push_back({"a frame cut by the end right after its header",
                 Line{}.send(1, Bytes{0x82, 0x10, 0xF1}, ms(60)),
                 {"R cut FF 3/6"}});
    // 19.9 ms lies just under the 20 ms limit. The checksum is the sum modulo 256: 82 + 10 + F1 +
    // 21 + 01 = 1A5 in hex, which leaves A5.
    c.push_back({"a gap just short of the cut keeps the frame whole",
                 Line{}
                     .send(1, Bytes{0x82, 0x10, 0xF1}, ms(60))
                     .send(1, Bytes{0x21, 0x01, 0xA5}, ms(19.9)),
                 {"R frame phys 21 ok"}});
    c.push_back({"a negative response",
                 Line{}
                     .send(1, request({0x21, 0x05}), ms(60))
                     .send(2, answer({0x7F, 0x21, 0x12}), ms(30)),
                 {"R frame phys 21 ok", "T frame phys 7F ok"}});
    // 30 ms on either side makes the three bytes a run of their own. FF could pass for a format
    // byte announcing 63 data bytes, yet the row wants them unframed, not as a cut frame.
    c.push_back(
        {"garbage alone between frames",
         Line{}
             .send(1, request(kReadData), ms(60))
             .send(1, Bytes{0xFF, 0x13, 0x37}, ms(30))
             .send(1, request({0x3E, 0x01}), ms(30)),
         {"R frame phys 21 ok", "R unframed FF 13 37", "R frame phys 3E ok"}});
    // There is no silence between the stray bytes and the request, so the decoder has to find the
    // frame's start inside one run, here at its third byte, and give the two before it as
    // unframed.
    c.push_back(
        {"garbage right before a frame",
         Line{}
             .send(1, concat({0xFF, 0x13}, request(kReadData)), ms(60))
             .send(2, answer(kReadDataAnswer), ms(30)),
         {"R unframed FF 13", "R frame phys 21 ok", "T frame phys 61 ok"}});
    // 80 puts the length in a byte of its own, and that byte, after the addresses, is 00. A frame
    // without even a service byte is none, and the request that follows with no silence must still
    // be found.
    c.push_back({"format bytes of no length are unframed",
                 Line{}
                     .send(1, Bytes{0x80, 0x10, 0xF1, 0x00}, ms(60))
                     .send(1, request(kReadData), ms(0)),
                 {"R unframed 80 10 F1 00", "R frame phys 21 ok"}});
    // The fast-init wake-up: 25 ms low, read as a zero byte (a break),
    // 25 ms high, then StartCommunication and its key bytes.
    c.push_back(
        {"fast init with its wake-up",
         Line{}
             .send(1, Bytes{0x00}, ms(300), 0)
             .send(1, kwp(Addressing::functional, {0x81}, false, 0x33), ms(25))
             .send(2, answer({0xC1, 0xEF, 0x8F}), ms(30))
             .send(1, request(kReadData), ms(60)),
         {"R break", "R frame func 81 ok", "T frame phys C1 ok",
          "R fast init EF 8F wake-up", "R frame phys 21 ok"}});
    // The init is reported after the two frames it sums up, not in their place. EF and 8F are the
    // two bytes after C1, the positive answer to 81 (81 + 40 in hex).
    c.push_back({"fast init the port did not see the wake-up of",
                 Line{}
                     .send(1, request({0x81}), ms(350))
                     .send(2, answer({0xC1, 0xEF, 0x8F}), ms(30)),
                 {"R frame phys 81 ok", "T frame phys C1 ok",
                  "R fast init EF 8F no wake-up"}});
    // The answer carries 7F and the refused service 81 instead of C1, so the exchange stays two
    // plain frames with no init event after them.
    c.push_back({"StartCommunication refused is no init",
                 Line{}
                     .send(1, request({0x81}), ms(350))
                     .send(2, answer({0x7F, 0x81, 0x10}), ms(30)),
                 {"R frame phys 81 ok", "T frame phys 7F ok"}});
    // Address 0x33 at 5 baud: its low bits read as breaks at 10400; then
    // the unit's 0x55 and key bytes, the tester's inverse of key byte 2,
    // the unit's inverse of the address.
    c.push_back({"slow init",
                 Line{}
                     .send(1, Bytes{0x00}, ms(100))
                     .send(1, Bytes{0x00}, ms(600))
                     .send(1, Bytes{0x00}, ms(600))
                     .send(2, Bytes{0x55}, ms(500))
                     .send(2, Bytes{0x08}, ms(10))
                     .send(2, Bytes{0x08}, ms(5))
                     .send(1, Bytes{0xF7}, ms(30))
                     .send(2, Bytes{0xCC}, ms(30))
                     .send(1, kwp(Addressing::none, {0x3E}), ms(60)),
                 {"R break", "R break", "R break", "T slow init 33 ok",
                  "R frame none 3E ok"}});
    // 55 and two key bytes alone prove no initialisation: without the inverses that should follow,
    // they must come out as bytes and not vanish.
    c.push_back({"a slow init's pieces with no inverse are shown as bytes",
                 Line{}
                     .send(2, Bytes{0x55, 0x08, 0x08}, ms(500), ms(5))
                     .send(1, request(kReadData), ms(60)),
                 {"T unframed 55 08 08", "R frame phys 21 ok"}});
    // The inverse of key byte 2, 8F, is 70, but the tester sends 71, hence "wrong". No address
    // bits were seen as breaks here, so the address 33 comes from the unit's CC, its inverse.
    c.push_back({"a slow init whose tester gets the inverse wrong",
                 Line{}
                     .send(2, Bytes{0x55, 0xE9, 0x8F}, ms(500), ms(5))
                     .send(1, Bytes{0x71}, ms(30))
                     .send(2, Bytes{0xCC}, ms(30)),
                 {"T slow init 33 wrong"}});
    // Each port's frame must be put together on its own; a single buffer for both would mix the
    // bytes and find neither frame.
    c.push_back({"two directions interleaved",
                 interleaved(),
                 {"R frame phys 21 ok", "T frame phys 61 ok"}});
    return c;
}

// gtest shows a case by its name, not as bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.what; }

class Frames : public testing::TestWithParam<FrameCase> {};

// Runs each row through the decoder twice over: the events against the table and the input bytes,
// then each event's text line parsed back and held against the event it was written from.
TEST_P(Frames, AreCutByTheirLengthChecksumAndTime) {
    const FrameCase& c = GetParam();
    const std::vector<Event> events = decodeAll(c.line.bytes, kByte);
    std::vector<std::string> got;
    for (const Event& e : events) got.push_back(summary(e));
    EXPECT_EQ(got, c.events);
    // summary() leaves out a frame's data, so a byte lost or doubled inside a frame could pass the
    // comparison above; this check covers the bytes themselves.
    expectEveryByteOnce(c.line.bytes, events);
    // Each line as the tests read a recording gives back the event's bytes.
    for (const Event& e : events) {
        const std::string line = taprec::eventLine(e);
        frames_text::Line read;
        ASSERT_TRUE(frames_text::parseFramesLine(line, read)) << line;
        // Breaks, inits and limits need only have a line that parses; the byte comparison below is
        // for the kinds whose lines list their bytes.
        if (e.kind != EventKind::frame && e.kind != EventKind::cut &&
            e.kind != EventKind::unframed)
            continue;
        std::vector<std::uint8_t> bytes;
        for (const Byte& b : e.bytes) bytes.push_back(b.value);
        EXPECT_EQ(read.bytes, bytes) << line;
        if (e.kind == EventKind::unframed && e.restOf >= 0) {
            // The event keeps the gap in nanoseconds and the line in milliseconds. The tolerance
            // of 0.05 is half a step of one decimal, the rounding of the printed gap.
            EXPECT_NEAR(read.gapMs,
                        static_cast<double>(e.frame.gapBefore.value) / 1e6,
                        0.05)
                << line;
        }
    }
}

// gtest needs the names in a suite to be unique, so two rows must not come out of NameFromWhat
// with the same name.
INSTANTIATE_TEST_SUITE_P(Kwp, Frames, testing::ValuesIn(frameCases()),
                         rte::test::NameFromWhat{});

// The header fields and the lines a user reads.
TEST(FramesHeader, CarriesAddressesLengthAndTheServicesNames) {
    Line l;
    l.send(1, request({0x1A, 0x9B}), ms(60))
        .send(2, ecuIdentification(), ms(30));
    l.send(1, request({0x21, 0x05}), ms(60))
        .send(2, answer({0x7F, 0x21, 0x12}), ms(30));
    const std::vector<Event> ev = decodeAll(l.bytes, kByte);
    ASSERT_EQ(ev.size(), 4u);
    const Frame& id = ev[1].frame;
    // 80 is physical addressing with the six length bits zero, which is why the length stands in
    // its own byte: 2 + 21 characters = 23. The line below shows it in decimal, with the addresses
    // as source>target.
    EXPECT_EQ(id.format, 0x80);
    EXPECT_TRUE(id.lengthByte);
    EXPECT_EQ(id.length, 23u);
    EXPECT_EQ(id.target, 0xF1);
    EXPECT_EQ(id.source, 0x10);
    EXPECT_EQ(id.role, Role::response);
    const std::string idLine = taprec::eventLine(ev[1]);
    EXPECT_NE(idLine.find("80 phys 10>F1 lenbyte 23"), std::string::npos)
        << idLine;
    EXPECT_NE(idLine.find("ReadEcuIdentification positive response"),
              std::string::npos)
        << idLine;
    const std::string neg = taprec::eventLine(ev[3]);
    // The bytes 7F 21 12 are read in order: a refusal, the service refused and the reason, and the
    // line must name all three.
    EXPECT_NE(neg.find("NegativeResponse to ReadDataByLocalIdentifier: "
                       "subFunctionNotSupported-invalidFormat (12)"),
              std::string::npos)
        << neg;
    // Time in seconds and direction first.
    EXPECT_NEAR(std::stod(neg.substr(0, 12)),
                static_cast<double>(ev[3].at) / 1e9, 1e-6)
        << neg;
    EXPECT_EQ(neg.substr(12, 3), " T ") << neg;
}

// A good frame is final at its checksum byte; a cut one only once the
// silence after it is longer than any inside a message.
TEST(FramesStream, HandsOnEachEventAsSoonAsItIsFinal) {
    std::vector<Event> out;
    // The decoder calls this from within add(), idle() and end(), so `out` shows at once what each
    // call made final.
    Decoder d(kByte, [&](const Event& e) { out.push_back(e); });
    Line l;
    l.send(1, request(kReadData), ms(60));
    for (const Byte& b : l.bytes) {
        // Checked before each byte goes in, so it fails if the frame is handed on before its
        // checksum.
        EXPECT_TRUE(out.empty());
        d.add(b);
    }
    ASSERT_EQ(out.size(), 1u) << "the checksum byte ends the frame";
    const Nanos t = l.bytes.back().time;
    // A byte's stamp is the moment it ends, so a stamp of 20 ms plus one byte time after t means
    // 20 ms of silence before it.
    d.add({t + ms(20) + kByte, 1, 0x82});
    d.add({t + ms(20) + 2 * kByte, 1, 0x10});
    // The last byte ended at t + 20 ms + 2 byte times. One more byte time is allowed, since a byte
    // could be on its way unseen; what remains is exactly 20 ms, and the cut needs more. The call
    // below leaves 20.1 ms.
    d.idle(t + ms(40) + 2 * kByte + kByte);
    EXPECT_EQ(out.size(), 1u) << "20 ms of silence is no cut yet";
    d.idle(t + ms(40.1) + 3 * kByte);
    ASSERT_EQ(out.size(), 2u);
    // 82 10 stops short of a full header, so the two bytes are unframed rather than a cut frame.
    // end() then has nothing left to hand on.
    EXPECT_EQ(out[1].kind, EventKind::unframed);
    d.end(t + ms(100));
    EXPECT_EQ(out.size(), 2u);
}

// Bytes that never make a frame still come out, a line at a time, and
// the decoder holds no more than a frame's worth meanwhile.
TEST(FramesStream, AnEndlessRunOfNoiseComesOutInPieces) {
    std::vector<Event> out;
    std::size_t shown = 0;
    Decoder d(kByte, [&](const Event& e) {
        out.push_back(e);
        shown += e.bytes.size();
    });
    std::vector<Byte> in;
    // A fixed seed makes the noise the same on each run. The unsigned product wraps at 32 bits by
    // definition, and the top byte is used because the low bits of such a generator repeat
    // quickly.
    std::uint32_t x = 12345;
    for (int k = 0; k < 20000; ++k) {
        x = x * 1103515245u + 12345u;
        in.push_back({k * kByte, static_cast<std::uint8_t>(1 + (k & 1)),
                      static_cast<std::uint8_t>(x >> 24)});
        d.add(in.back());
        // The longest frame is 4 header bytes + 255 data + 1 checksum = 260, so 520 allows two of
        // them for each of the two ports. Should bytes come out twice, the unsigned difference
        // could wrap to a huge number and fail here too.
        ASSERT_LE(in.size() - shown, 2 * 520u) << "held back at byte " << k;
    }
    d.end(in.back().time);
    expectEveryByteOnce(in, out);
    for (const Event& e : out) EXPECT_LE(e.bytes.size(), 260u);
}

// The writer on a file: a header, then each frame as it is final and its
// last byte's time settled.
TEST(FramesWriter, StreamsOneLineAFrameUnderAHeader) {
    // A file in memory gives the writer a real descriptor and leaves nothing on disk to clean up.
    const int fd = memfd_create("frames", 0);
    ASSERT_GE(fd, 0);
    taprec::Output out(fd);
    taprec::FramesWriter w(out);
    taprec::RecordingInfo info;
    info.wallStart = {1766404800, 250000000};  // 2025-12-22 12:00:00.25
    info.device[0] = "/dev/pts/7";
    info.device[1] = "/dev/pts/9";
    w.begin(info);
    Line l;
    l.send(1, request(kReadData), ms(60))
        .send(2, answer(kReadDataAnswer), ms(30));
    // The request is 3 header bytes, 2 data bytes and the checksum, so the first 6 bytes are the
    // tester's and the rest the unit's answer.
    const std::vector<Byte> req(l.bytes.begin(), l.bytes.begin() + 6);
    const std::vector<Byte> ans(l.bytes.begin() + 6, l.bytes.end());
    auto text = [&] {
        // Seeking to the end gives the size and leaves the shared offset where the writer's next
        // line belongs; pread() then reads from the start without moving it. A plain read after a
        // seek to 0 would risk the writer's place.
        std::string s(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(fd, s.data(), s.size(), 0),
                  static_cast<ssize_t>(s.size()));
        return s;
    };
    const std::string head = text();
    EXPECT_EQ(
        head.rfind("# taprec recording started "
                   "2025-12-22T12:00:00.250000Z\n"
                   "# R: COM1 /dev/pts/7, T: COM2 /dev/pts/9, 10400 8N1\n",
                   0),
        0u)
        << head;
    EXPECT_NE(head.find("P4 5-20"), std::string::npos) << head;
    // The checksum's time is settled once a byte time has passed with no
    // byte after it (had one come, the checksum's would be put back).
    w.bytes(req);
    EXPECT_EQ(text(), head);
    // One byte time after the checksum plus 2000 ns, just past the moment when a following byte
    // could still have moved its time.
    w.idle(req.back().time + kByte + 2000);
    const std::string one = text().substr(head.size());
    // 12 characters of time and a blank come before the direction, so a match at 13 also proves
    // that nothing else was written ahead of the line.
    EXPECT_EQ(one.find("R frame 82 phys F1>10 len 2"), 13u) << one;
    EXPECT_NE(one.find("ReadDataByLocalIdentifier [21 01]\n"),
              std::string::npos)
        << one;
    w.bytes(ans);
    w.idle(ans.back().time + kByte + 2000);
    const std::string two = text().substr(head.size() + one.size());
    // The 30 ms of silence put before the answer, named P2 because the unit was the side that
    // waited.
    EXPECT_NE(two.find("P2 30.0 "), std::string::npos) << two;
    EXPECT_EQ(two.back(), '\n');
    w.end(l.last + ms(1));
    // Asked only after end(), so that a failed write in the closing part would count as well.
    EXPECT_FALSE(out.failed());
    close(fd);
}

}  // namespace

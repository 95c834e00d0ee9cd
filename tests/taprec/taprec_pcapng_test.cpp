// taprec's pcapng blocks, byte for byte, and what a reader makes of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/tshark.h"
#include "writers/formats.h"
#include "writers/output.h"
#include "writers/pcapng_blocks.h"

namespace {

using namespace taprec::pcapng;

// Takes ints so that values above 0x7F can be listed without a narrowing error. Zeros stay part of
// the string, which a plain C literal would end at.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// Reads four bytes, least significant first, starting from the last one: A0 28 00 00 gives 0x28A0,
// which is 10400. Nothing checks the range, so the caller must know that at + 4 is within the
// string.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        // The shift binds tighter than the or. The cast keeps a byte such as 0xA0 from being
        // sign-extended over the higher bits.
        v = v << 8 |
            static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
    }
    return v;
}

TEST(PcapngBlocks, ASectionHeaderIsLittleEndianWithUnknownLengthAndItsOptions) {
    std::string out;
    sectionHeader(out, {.userAppl = "taprec"});
    // The length 0x2C is 44: 8 for type and length, 16 for the fixed fields, 4 + 8 for the name (6
    // bytes padded to 8), 4 for the end of options and 4 for the second length.
    EXPECT_EQ(out,
              bytes(
                  {0x0A, 0x0D, 0x0D, 0x0A, 0x2C, 0,    0,    0,  // type, length
                   0x4D, 0x3C, 0x2B, 0x1A, 1,    0,    0,    0,  // magic, 1.0
                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4,
                   0,    6,    0,    't',  'a',  'p',  'r',  'e',  'c',
                   0,    0,    0,    0,    0,    0,  // end of options
                   0x2C, 0,    0,    0}));           // length again
}

TEST(PcapngBlocks, AnInterfaceHasItsNameDescriptionSpeedAndResolution) {
    std::string out;
    interfaceDescription(out, {.name = "COM1",
                               .description = "/dev/x",
                               .speed = 10400,
                               .tsresol = 9});
    // 0x40 is 64: 8 + 8 fixed, then options of 8 (name), 12 (description, padded), 12 (speed, a
    // 64-bit value) and 8 (resolution), then 4 + 4. An option's length field counts its value
    // without the padding, so the resolution says 1 and takes 4.
    EXPECT_EQ(out,
              bytes({1, 0, 0, 0, 0x40, 0, 0, 0,  // type, length
                     147, 0, 0, 0, 0, 0, 0, 0,   // USER0, reserved,
                                                 // snaplen 0
                     2, 0, 4, 0, 'C', 'O', 'M', '1', 3, 0, 6, 0, '/', 'd', 'e',
                     'v', '/', 'x', 0, 0, 8, 0, 8, 0, 0xA0, 0x28, 0, 0, 0, 0, 0,
                     0, 9, 0, 1, 0, 9, 0, 0, 0, 0, 0, 0, 0,  // end of options
                     0x40, 0, 0, 0}));
}

TEST(PcapngBlocks, AnEmptyOptionIsLeftOutAndMicrosecondsAreStillSaid) {
    std::string out;
    // The unset description and speed must leave no option behind, not one of length zero. Six is
    // what a reader assumes when the resolution is missing, yet it is expected in the block.
    interfaceDescription(out, {.name = "COM2", .tsresol = 6});
    EXPECT_EQ(out, bytes({1, 0, 0, 0, 0x28, 0, 0, 0, 147, 0,   0,   0,
                          0, 0, 0, 0, 2,    0, 4, 0, 'C', 'O', 'M', '2',  //
                          9, 0, 1, 0, 6,    0, 0, 0,                      //
                          0, 0, 0, 0, 0x28, 0, 0, 0}));
}

TEST(PcapngBlocks, APacketHasItsInterfaceSplitTimeAndLengthsAndIsPadded) {
    std::string out = "xy";  // a block goes after what the buffer holds
    const std::uint8_t data[] = {0xAA, 0xBB, 0xCC};
    // The two halves of the time differ so that their order shows: the high word goes first, each
    // word little-endian. A plain 64-bit little-endian write would put the 2 before the 1.
    enhancedPacket(out, 1, 0x0000000100000002ull, data);
    EXPECT_EQ(
        out,
        "xy" + bytes({6,    0,    0,    0, 0x24, 0, 0, 0,  //
                      1,    0,    0,    0,                 // interface
                      1,    0,    0,    0, 2,    0, 0, 0,  // time: high, low
                      3,    0,    0,    0, 3,    0, 0, 0,  // captured, sent
                      0xAA, 0xBB, 0xCC, 0,                 // padded
                      0x24, 0,    0,    0}));
}

TEST(PcapngBlocks, EveryPacketLengthPadsToAWholeWordAndKeepsTheBytes) {
    struct Case {
        std::size_t size;
        std::uint32_t total;
    };
    // Sizes on both sides of a word boundary, the empty packet and the largest one. A total is 32
    // bytes of framing plus the size rounded up to four; the last case adds no padding, so it
    // holds only while kMaxPacket is a multiple of four.
    for (const Case c : {Case{0, 32}, Case{1, 36}, Case{3, 36}, Case{4, 36},
                         Case{5, 40}, Case{kMaxPacket, 32 + kMaxPacket}}) {
        SCOPED_TRACE(c.size);
        std::vector<std::uint8_t> data(c.size);
        for (std::size_t k = 0; k < c.size; ++k) {
            // The pattern repeats only after 256 bytes, so a shifted or repeated piece would show.
            // The last byte of the short padded cases is not zero and cannot pass for padding.
            data[k] = static_cast<std::uint8_t>(k * 7 + 1);
        }
        std::string out;
        enhancedPacket(out, 0, 0, data);
        ASSERT_EQ(out.size(), c.total);
        EXPECT_EQ(le32(out, 4), c.total);
        EXPECT_EQ(le32(out, out.size() - 4), c.total);
        // Offsets in a whole packet block: 4 is the first length, 20 the captured length and 28
        // the first data byte.
        EXPECT_EQ(le32(out, 20), c.size);
        EXPECT_EQ(out.substr(28, c.size),
                  std::string(data.begin(), data.end()));
        // Whatever lies between the data and the closing length must be zero: three bytes for size
        // 1, none for size 4.
        EXPECT_EQ(out.substr(28 + c.size, out.size() - 4 - 28 - c.size),
                  std::string(out.size() - 4 - 28 - c.size, '\0'));
    }
}

TEST(PcapngBlocks, AnOverlongOptionIsCutToWhatItsLengthFieldHolds) {
    std::string out;
    // An option's length field has 16 bits, so 70000 cannot be stated. The cut is expected at
    // 0xFFFC, the largest multiple of four that fits, which needs no padding.
    const std::string comment(70000, 'c');
    sectionHeader(out, {.comment = comment});
    ASSERT_EQ(out.size() % 4, 0u);
    EXPECT_EQ(le32(out, 4), out.size());
    // The options start at 24, after 8 bytes of type and length and 16 of fixed fields: the code
    // is at 24 and the length at 26.
    EXPECT_EQ(out[24], 1);  // opt_comment
    EXPECT_EQ(static_cast<unsigned char>(out[26]) |
                  static_cast<unsigned char>(out[27]) << 8,
              0xFFFC);
    EXPECT_EQ(out.size(), 24 + 4 + 0xFFFCu + 4 + 4);
}

// ---- the writer ----

struct Block {
    std::uint32_t type;
    std::string body;  // between the two lengths
};

// The file's blocks, each checked whole (same length at both ends, a
// multiple of four); false when anything is left over or cut short.
bool walk(const std::string& file, std::vector<Block>& blocks) {
    blocks.clear();
    std::size_t at = 0;
    // Twelve bytes is the smallest block: a type and two lengths with no body.
    while (at + 12 <= file.size()) {
        const std::uint32_t length = le32(file, at + 4);
        // The order matters: a length under 12 would wrap the subtraction below, and the closing
        // length may be read only once the block is known to lie inside the file.
        if (length < 12 || length % 4 != 0 || at + length > file.size() ||
            le32(file, at + length - 4) != length) {
            return false;
        }
        blocks.push_back({le32(file, at), file.substr(at + 8, length - 12)});
        at += length;
    }
    // An empty file passes with no blocks.
    return at == file.size();
}

// The value of option `code` in an option list, or "(none)".
std::string optionOf(const std::string& options, std::uint16_t code) {
    std::size_t at = 0;
    while (at + 4 <= options.size()) {
        // Code and length are read as one word, the code in the low half: 02 00 04 00 gives code
        // 2, length 4.
        const auto c = static_cast<std::uint16_t>(le32(options, at) & 0xFFFF);
        const std::uint32_t n = le32(options, at) >> 16;
        if (c == 0) break;
        if (c == code) return options.substr(at + 4, n);
        // Steps over the option's header and its padded value: a length of 6 moves on by 12.
        at += 4 + (n + 3) / 4 * 4;
    }
    // Differs from an option that is present but empty, which gives "".
    return "(none)";
}

struct Packet {
    std::uint32_t interface;
    std::uint64_t time;
    std::string data;
    // Lets whole vectors of packets be compared in one EXPECT_EQ.
    bool operator==(const Packet&) const = default;
};

std::vector<Packet> packetsOf(const std::vector<Block>& blocks) {
    std::vector<Packet> out;
    for (const Block& b : blocks) {
        if (b.type != kEnhancedPacket) continue;
        // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
        const std::uint64_t time =
            std::uint64_t{le32(b.body, 4)} << 32 | le32(b.body, 8);
        // The body lacks the first 8 bytes of the block, so the data is at 20 here and not at 28.
        // Cutting by the captured length drops the padding.
        out.push_back(
            {le32(b.body, 0), time, b.body.substr(20, le32(b.body, 12))});
    }
    return out;
}

using taprec::Byte;
using taprec::Nanos;

constexpr Nanos kMs = 1'000'000;
// The same instant as wallStart in info(), in nanoseconds; change both together, as packet times
// are expected relative to it.
constexpr std::uint64_t kWallStart = 1'766'404'082'123'456'789ull;

taprec::RecordingInfo info() {
    taprec::RecordingInfo i;
    i.wallStart = {1'766'404'082, 123'456'789};
    i.device[0] = "/dev/serial/by-id/usb-FTDI-port0";
    i.device[1] = "/dev/ttyUSB1";
    i.line.baud = 10400;
    return i;
}

// A pcapng writer on a file, read back at any moment.
struct Recording {
    // Members are initialised in the order declared, and each one here needs those before it: the
    // folder gives the path, the path the descriptor, the descriptor the output and the output the
    // writer.
    rte::test::TempDir dir;
    std::string path = dir.file("r.pcapng");
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    taprec::Output out{fd};
    std::unique_ptr<taprec::Writer> writer = taprec::makeWriter("pcapng", out);
    ~Recording() { ::close(fd); }

    // Reads the file afresh by its path while the writer still has it open, so a test sees just
    // what has been written so far. A broken file fails the test, but the packets before the break
    // are still returned.
    std::vector<Packet> packetsNow() {
        std::vector<Block> blocks;
        EXPECT_TRUE(walk(rte::test::readWholeFile(path), blocks))
            << "the file is whole blocks at every moment";
        return packetsOf(blocks);
    }
};

TEST(PcapngWriter, OpensWithTheSectionAndAnInterfaceAPortNamedWithItsDevice) {
    Recording r;
    ASSERT_TRUE(r.writer);
    r.writer->begin(info());
    std::vector<Block> blocks;
    ASSERT_TRUE(walk(rte::test::readWholeFile(r.path), blocks));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].type, kSectionHeader);
    // Skips the magic, the version and the section length, 16 bytes in all; for an interface the
    // fixed part is 8.
    const std::string shbOptions = blocks[0].body.substr(16);
    EXPECT_EQ(optionOf(shbOptions, 4), "taprec");
    EXPECT_EQ(optionOf(shbOptions, 1),
              "taprec recording started 2025-12-22T11:48:02.123456Z; "
              "R: COM1 /dev/serial/by-id/usb-FTDI-port0, T: COM2 "
              "/dev/ttyUSB1; 10400 8N1");
    struct Case {
        const char* name;
        const char* device;
    } ports[] = {{"COM1", "/dev/serial/by-id/usb-FTDI-port0"},
                 {"COM2", "/dev/ttyUSB1"}};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(ports[k].name);
        // Block 0 is the section header, so interface k is block k + 1.
        const Block& idb = blocks[1 + static_cast<std::size_t>(k)];
        EXPECT_EQ(idb.type, kInterfaceDescription);
        EXPECT_EQ(le32(idb.body, 0), kLinkTypeUser0);
        const std::string options = idb.body.substr(8);
        EXPECT_EQ(optionOf(options, 2), ports[k].name);
        EXPECT_EQ(optionOf(options, 3), ports[k].device);
        // One byte of value 9: times count in units of 10^-9 second.
        EXPECT_EQ(optionOf(options, 9), "\x09");
        EXPECT_EQ(optionOf(options, 8), bytes({0xA0, 0x28, 0, 0, 0, 0, 0, 0}));
    }
    EXPECT_FALSE(r.out.failed());
}

// Each burst is in the file, whole, as soon as a later byte or the
// passing of time shows it is over, and not before.
TEST(PcapngWriter, EachBurstIsAPacketInTheFileOnceItIsFinal) {
    Recording r;
    r.writer->begin(info());
    const Byte request[] = {
        {1 * kMs, 1, 0x81}, {2 * kMs, 1, 0x10}, {3 * kMs, 1, 0xF1}};
    const Byte answer[] = {{30 * kMs, 2, 0xC1}, {31 * kMs, 2, 0xEF}};
    const Byte next[] = {{100 * kMs, 1, 0x3E}};
    // A packet carries the time of its burst's first byte, added to the wall clock at the start.
    const Packet p1{0, kWallStart + 1 * kMs, "\x81\x10\xF1"};
    const Packet p2{1, kWallStart + 30 * kMs, "\xC1\xEF"};
    const Packet p3{0, kWallStart + 100 * kMs, "\x3E"};

    r.writer->bytes(request);
    EXPECT_EQ(r.packetsNow(), (std::vector<Packet>{}));
    r.writer->bytes(answer);  // the other port: the request is over
    EXPECT_EQ(r.packetsNow(), (std::vector<Packet>{p1}));
    r.writer->idle(32 * kMs);  // within the gap limit: still open
    EXPECT_EQ(r.packetsNow(), (std::vector<Packet>{p1}));
    // Nine milliseconds after the last answer byte, where the call before came only one after it.
    r.writer->idle(40 * kMs);
    EXPECT_EQ(r.packetsNow(), (std::vector<Packet>{p1, p2}));
    r.writer->bytes(next);
    EXPECT_EQ(r.packetsNow(), (std::vector<Packet>{p1, p2}));
    // Just one millisecond after the last byte, so it is the end that closes this burst and not
    // the gap.
    r.writer->end(101 * kMs);
    EXPECT_EQ(r.packetsNow(), (std::vector<Packet>{p1, p2, p3}));
    EXPECT_FALSE(r.out.failed());
}

std::string epoch(std::uint64_t ns) {
    char text[32];
    // The fraction is padded to nine digits: 5 ns must print as .000000005, not as .5.
    std::snprintf(text, sizeof text, "%llu.%09llu",
                  static_cast<unsigned long long>(ns / 1'000'000'000),
                  static_cast<unsigned long long>(ns % 1'000'000'000));
    return text;
}

std::string hex(const std::string& data) {
    std::string out;
    char two[3];
    // Unsigned, so that 0xF1 prints as f1 and does not overflow the two digits through sign
    // extension.
    for (unsigned char c : data) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

TEST(PcapngWriter, TsharkListsTheBurstsInOrderWithTheirInterfaceAndTime) {
    if (!rte::test::haveTshark()) {
        GTEST_SKIP() << "tshark is not installed (make deps installs it)";
    }
    Recording r;
    r.writer->begin(info());
    // A K-line exchange, then a stream longer than a burst may be, cut in
    // two packets that follow on with no gap, then the other port again.
    const Byte request[] = {
        {1 * kMs, 1, 0x81}, {2 * kMs, 1, 0x10}, {3 * kMs, 1, 0xF1}};
    const Byte answer[] = {{30 * kMs, 2, 0xC1}, {31 * kMs, 2, 0xEF}};
    std::vector<Byte> stream;
    // 5000 bytes one millisecond apart, from 100 ms to 5099 ms, with no gap to split them: only
    // the size limit can, into 4096 and 904.
    for (int k = 0; k < 5000; ++k) {
        stream.push_back(
            {100 * kMs + k * kMs, 1, static_cast<std::uint8_t>(k)});
    }
    const Byte last[] = {{6 * 1000 * kMs, 2, 0x7E}};
    r.writer->bytes(request);
    r.writer->bytes(answer);
    r.writer->bytes(stream);
    r.writer->bytes(last);
    r.writer->end(6 * 1000 * kMs);
    ASSERT_FALSE(r.out.failed());

    std::string want;
    // The expected text comes from the file as walk() reads it, so comparing it shows only that
    // tshark agrees. The checks on count, size and time below pin the values themselves.
    for (const Packet& p : r.packetsNow()) {
        want += (p.interface == 0 ? "COM1\t" : "COM2\t") + epoch(p.time) +
                "\t" + hex(p.data) + "\n";
    }
    ASSERT_EQ(r.packetsNow().size(), 5u);
    EXPECT_EQ(r.packetsNow()[2].data.size(), 4096u);
    // The second piece starts with byte 4096 of the stream, counted from 0: 100 + 4096 ms.
    EXPECT_EQ(r.packetsNow()[3].time, kWallStart + 4196 * kMs);

    const auto run = rte::test::tsharkPackets(r.path);
    ASSERT_EQ(run.status, 0) << run.describe();
    EXPECT_EQ(run.out, want);
    EXPECT_EQ(run.out.substr(0, 48),
              "COM1\t1766404082.124456789\t8110f1\nCOM2\t1766404082");
}

// With the dissector the package installs (loaded from the source tree as
// Wireshark loads it from its plugin folder), tshark shows each packet's
// port, tag and bytes, and the K-line frames where the bytes are whole
// frames: two in one packet, a bad checksum or a cut frame are bytes only.
TEST(PcapngWriter, TsharkShowsPortTagBytesAndFramesWithTheDissector) {
    if (!rte::test::haveTshark()) {
        GTEST_SKIP() << "tshark is not installed (make deps installs it)";
    }
    Recording r;
    r.writer->begin(info());
    // Rows are filled up with zeros, so the sizes below say how much of each counts. A frame ends
    // with the low byte of its sum: the first adds up to 0x1A5, hence 0xA5. The third row holds
    // one good frame, then one ending in 0x3D where the sum gives 0x42; the last announces five
    // data bytes and stops after one.
    const std::uint8_t frames[][16] = {
        {0x82, 0x10, 0xF1, 0x21, 0x01, 0xA5},
        {0x83, 0xF1, 0x10, 0x7F, 0x21, 0x12, 0x36},
        {0x82, 0x10, 0xF1, 0x3E, 0x01, 0xC2, 0x02, 0x10, 0xF1, 0x3E, 0x01,
         0xC2 ^ 0xFF},
        {0x81, 0xF1, 0x10, 0x7E, 0x00, 0x81, 0xF1, 0x10, 0x7E, 0x00},
        {0x85, 0xF1, 0x10, 0x61},
    };
    const std::size_t sizes[] = {6, 7, 12, 10, 4};
    const int ports[] = {1, 2, 1, 2, 2};
    Nanos at = 10 * kMs;
    for (int k = 0; k < 5; ++k) {
        std::vector<Byte> burst;
        for (std::size_t j = 0; j < sizes[k]; ++j)
            burst.push_back({at + static_cast<Nanos>(j) * kMs,
                             static_cast<std::uint8_t>(ports[k]),
                             frames[k][j]});
        r.writer->bytes(burst);
        // Starts are 100 ms apart and the longest burst spans 11 ms, so the last two, both on port
        // 2, stay separate packets.
        at += 100 * kMs;
    }
    r.writer->end(at);
    ASSERT_FALSE(r.out.failed());
    rte::test::RunOptions o;
    o.program = "/usr/bin/tshark";
    // With all occurrences asked for and "|" between them, a packet of two frames gives both
    // values in one column, as the fourth line expects.
    o.args = {"-X",
              std::string("lua_script:") + RTE_SOURCE_DIR +
                  "/packaging/wireshark/taprec.lua",
              "-r",
              r.path,
              "-T",
              "fields",
              "-E",
              "occurrence=a",
              "-E",
              "aggregator=|",
              "-e",
              "taprec.port",
              "-e",
              "taprec.tag",
              "-e",
              "taprec.bytes",
              "-e",
              "taprec.kwp.service",
              "-e",
              "taprec.kwp.side"};
    o.trace = false;
    o.timeoutMs = 60000;
    const auto run = rte::test::runProgram(o);
    ASSERT_EQ(run.status, 0) << run.describe();
    // A packet not made of whole frames keeps its tabs with the last two columns empty, even when
    // its first frame is good.
    EXPECT_EQ(run.out,
              "COM1\tR (COM1)\t82 10 f1 21 01 a5\tReadDataByLocalIdentifier\t"
              "the tester (a request)\n"
              "COM2\tT (COM2)\t83 f1 10 7f 21 12 36\tNegativeResponse to "
              "ReadDataByLocalIdentifier, code 12\tthe unit (a response)\n"
              "COM1\tR (COM1)\t82 10 f1 3e 01 c2 02 10 f1 3e 01 3d\t\t\n"
              "COM2\tT (COM2)\t81 f1 10 7e 00 81 f1 10 7e 00\tTesterPresent "
              "positive response|TesterPresent positive response\tthe unit "
              "(a response)|the unit (a response)\n"
              "COM2\tT (COM2)\t85 f1 10 61\t\t\n");
}

}  // namespace

// taprec's pcapng blocks, byte for byte, and what a reader makes of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pcapng_blocks.h"

namespace {

using namespace taprec::pcapng;

// Takes ints so that character literals and values above 0x7F can stand in one list without
// narrowing errors. Zero bytes are kept, which a string built from a plain literal would stop at.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// Builds the value from its highest byte down. The cast to unsigned char keeps bytes above 0x7F
// from being sign-extended into the rest. All four bytes from at must lie inside s.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = v << 8 |
            static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
    }
    return v;
}

// The length 0x2C is 44 and counts the whole block: 24 bytes of fixed fields, 12 of option, 4 for
// the end of options and 4 for the repeated length. The option's own length stays 6, without its
// two padding bytes.
TEST(PcapngBlocks, ASectionHeaderIsLittleEndianWithUnknownLengthAndItsOptions) {
    std::string out;
    sectionHeader(out, {.userAppl = "taprec"});
    EXPECT_EQ(out,
              bytes(
                  {0x0A, 0x0D, 0x0D, 0x0A, 0x2C, 0,    0,    0,  // type, length
                   0x4D, 0x3C, 0x2B, 0x1A, 1,    0,    0,    0,  // magic, 1.0
                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4,
                   0,    6,    0,    't',  'a',  'p',  'r',  'e',  'c',
                   0,    0,    0,    0,    0,    0,  // end of options
                   0x2C, 0,    0,    0}));           // length again
}

// The speed is a 64-bit value, 0x28A0 being 10400, while the resolution is one byte padded with
// three.
TEST(PcapngBlocks, AnInterfaceHasItsNameDescriptionSpeedAndResolution) {
    std::string out;
    interfaceDescription(out, {.name = "COM1",
                               .description = "/dev/x",
                               .speed = 10400,
                               .tsresol = 9});
    EXPECT_EQ(
        out,
        bytes({1,    0,    0,   0,   0x40, 0,   0,   0,  // type, length
               147,  0,    0,   0,   0,    0,   0,   0,  // USER0, reserved,
                                                         // snaplen 0
               2,    0,    4,   0,   'C',  'O', 'M', '1', 3, 0, 6, 0,
               '/',  'd',  'e', 'v', '/',  'x', 0,   0,   8, 0, 8, 0,
               0xA0, 0x28, 0,   0,   0,    0,   0,   0,   9, 0, 1, 0,
               9,    0,    0,   0,   0,    0,   0,   0,  // end of options
               0x40, 0,    0,   0}));
}

TEST(PcapngBlocks, AnEmptyOptionIsLeftOutAndMicrosecondsAreStillSaid) {
    std::string out;
    interfaceDescription(out, {.name = "COM2", .tsresol = 6});
    EXPECT_EQ(out, bytes({1, 0, 0, 0, 0x28, 0, 0, 0, 147, 0,   0,   0,
                          0, 0, 0, 0, 2,    0, 4, 0, 'C', 'O', 'M', '2',  //
                          9, 0, 1, 0, 6,    0, 0, 0,                      //
                          0, 0, 0, 0, 0x28, 0, 0, 0}));
}

// The time goes as two 32-bit halves, the high one first, each little-endian. Padding and length
// count from the block's start: after "xy" the block is still 36 bytes with one byte of padding.
TEST(PcapngBlocks, APacketHasItsInterfaceSplitTimeAndLengthsAndIsPadded) {
    std::string out = "xy";  // a block goes after what the buffer holds
    const std::uint8_t data[] = {0xAA, 0xBB, 0xCC};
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
    // The total is 32 bytes plus the data rounded up to a multiple of four, so 5 bytes give 40.
    // The last case also requires kMaxPacket itself to be such a multiple.
    for (const Case c : {Case{0, 32}, Case{1, 36}, Case{3, 36}, Case{4, 36},
                         Case{5, 40}, Case{kMaxPacket, 32 + kMaxPacket}}) {
        SCOPED_TRACE(c.size);
        std::vector<std::uint8_t> data(c.size);
        for (std::size_t k = 0; k < c.size; ++k) {
            data[k] = static_cast<std::uint8_t>(k * 7 + 1);
        }
        std::string out;
        enhancedPacket(out, 0, 0, data);
        // Stops here on a wrong size, since the offsets below are worked out from it.
        ASSERT_EQ(out.size(), c.total);
        EXPECT_EQ(le32(out, 4), c.total);
        EXPECT_EQ(le32(out, out.size() - 4), c.total);
        EXPECT_EQ(le32(out, 20), c.size);
        EXPECT_EQ(out.substr(28, c.size),
                  std::string(data.begin(), data.end()));
        // What lies between the data and the closing length must be zeros: three of them for 5
        // bytes, none for 4.
        EXPECT_EQ(out.substr(28 + c.size, out.size() - 4 - 28 - c.size),
                  std::string(out.size() - 4 - 28 - c.size, '\0'));
    }
}

// The option's length field has 16 bits, so the text is cut to 0xFFFC, the largest multiple of
// four that fits, and needs no padding.
TEST(PcapngBlocks, AnOverlongOptionIsCutToWhatItsLengthFieldHolds) {
    std::string out;
    const std::string comment(70000, 'c');
    sectionHeader(out, {.comment = comment});
    ASSERT_EQ(out.size() % 4, 0u);
    EXPECT_EQ(le32(out, 4), out.size());
    EXPECT_EQ(out[24], 1);  // opt_comment
    EXPECT_EQ(static_cast<unsigned char>(out[26]) |
                  static_cast<unsigned char>(out[27]) << 8,
              0xFFFC);
    EXPECT_EQ(out.size(), 24 + 4 + 0xFFFCu + 4 + 4);
}

}  // namespace

// A serial line's settings as plain values: a parity however it is
// spelled, and the time a character takes on the wire.
#include "serial_line.h"

#include <gtest/gtest.h>

#include "record/record.h"

namespace {

using rte::LineSettings;
using rte::Parity;

TEST(SerialLine, AParityIsOneValueByItsCodeItsLetterOrItsName) {
    struct Case {
        Parity byCode;
        char letter;  // as a line's text has it, either case
        const char* name;
        int code;
    } cases[] = {
        {0, 'n', "none", 0}, {1, 'O', "odd", 1},   {2, 'e', "even", 2},
        {3, 'M', "mark", 3}, {4, 's', "space", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.byCode, Parity(c.letter));
        EXPECT_EQ(c.byCode, c.code);
        EXPECT_EQ(c.byCode.code(), c.code);
        EXPECT_EQ(c.byCode.letter(), "noems"[c.code]);
        EXPECT_EQ(rte::parityNamed(c.name), c.byCode);
    }
    EXPECT_EQ(Parity(), Parity::none);
    EXPECT_EQ(Parity('e'), Parity::even);
    EXPECT_NE(Parity('e'), Parity('o'));
    // What no port takes is kept, never made a parity it is not.
    EXPECT_EQ(Parity(5).code(), 5);
    EXPECT_EQ(Parity(5).letter(), '?');
    EXPECT_EQ(Parity('x').code(), -1);
    EXPECT_EQ(Parity(-1), Parity('x'));
    EXPECT_NE(Parity('x'), Parity::none);
    for (const char* name : {"NONE", "Even", "", "e", "odd "})
        EXPECT_FALSE(rte::parityNamed(name)) << name;
}

TEST(SerialLine, ACharactersTimeIsItsBitsAtTheRate) {
    struct Case {
        LineSettings line;
        int bits;
        std::int64_t nanos;
    } cases[] = {
        {{.baud = 10400}, 10, 961'538},
        {{.baud = 9600, .parity = Parity::even}, 11, 1'145'833},
        {{.baud = 9600, .stopBits = 2}, 11, 1'145'833},
        {{.baud = 300, .parity = 'm', .dataBits = 7, .stopBits = 2},
         11,
         36'666'666},
        {{.baud = 4'000'000, .dataBits = 5}, 7, 1750},
        {{.baud = 0}, 10, 0},
        {{.baud = -9600}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.baud);
        EXPECT_EQ(c.line.frameBits(), c.bits);
        EXPECT_EQ(c.line.byteTime(), c.nanos);
    }
}

// taprec's line is the ports' type with taprec's own default, a K-line's
// 10400 8N1, and reaches them field for field.
TEST(SerialLine, TheRecordersLineIsThePortsType) {
    const taprec::LineFormat k;
    EXPECT_EQ(static_cast<const LineSettings&>(k),
              (LineSettings{.baud = 10400}));
    const taprec::LineFormat given(19200, 'o', 7, 2);
    const LineSettings& port = given;
    EXPECT_EQ(port, (LineSettings{.baud = 19200,
                                  .parity = Parity::odd,
                                  .dataBits = 7,
                                  .stopBits = 2}));
    EXPECT_EQ(taprec::RecordingInfo{}.line.baud, 10400);
}

}  // namespace

// The words of KWP 2000 on the K-line: service names, negative response
// codes, the key bytes of the initialisation, and the default timing
// limits a tester and a unit keep to.
//
// Contract:
//  - serviceName() names a request's service id; a positive response
//    (the request's id plus 0x40) has the same name, asked for with
//    isResponse() true.  An id with no name gives "".
//  - responseCodeName() names a negative response's code, "" when unknown.
//  - keyWord() is the key bytes' number as the standard counts them
//    (2000 to 2031 for a KWP 2000 unit): the seven low bits of each byte,
//    the second byte high; bit 7 of each is their odd parity.
//  - kTimingLimits is the table of default limits; limit() finds one row.
//    Limits is a set of them in force on a line: normal() the defaults,
//    extended() the set a unit's key bytes may announce instead, and
//    fromAccessTiming() the set AccessTimingParameters' five bytes give.
//    Nothing here looks at time or bytes of its own.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

#include "record/record.h"

namespace taprec::kwp {

// Which way a frame goes, read from its service id: bit 6 set is a unit's
// answer (positive 0x50-0x7E and 0xC1-0xC3, negative 0x7F), clear a
// tester's request.
enum class Role { unknown, request, response };

inline Role roleOf(std::uint8_t sid) {
    return (sid & 0x40) ? Role::response : Role::request;
}

inline constexpr std::uint8_t kNegativeResponse = 0x7F;
inline constexpr std::uint8_t kStartCommunication = 0x81;
inline constexpr std::uint8_t kResponsePending = 0x78;

std::string serviceName(std::uint8_t sid);
std::string responseCodeName(std::uint8_t code);

int keyWord(std::uint8_t kb1, std::uint8_t kb2);
// What key byte 1 says the unit takes: header forms and timing set, as a
// short list ("length in format byte, length byte, ...").
std::string keyByteMeaning(std::uint8_t kb1);

// The ISO 14230-2 default ("normal") timing set, in which a tester and a
// unit talk after the initialisation until AccessTimingParameters changes
// it:
//   P1  0-20 ms    unit: between two bytes of its response
//   P2  25-50 ms   tester request end to unit response start
//   P2* 0-5000 ms  after a unit's "response pending" (7F xx 78), to its
//                  next response: the unit may take up to P3max
//   P3  55-5000 ms unit response end (or the last frame) to the next
//                  tester request
//   P4  5-20 ms    tester: between two bytes of its request.  The
//                  standard's limits table lets AccessTimingParameters
//                  bring it down to 0; the default set asks 5.
// And the 5-baud initialisation's, for the parts that show on the line:
//   W2  5-20 ms    sync byte 0x55 end to key byte 1 start
//   W3  0-20 ms    key byte 1 to key byte 2
//   W4  25-50 ms   key byte 2 to the tester's inverse, and that to the
//                  unit's inverted address
// A frame's bytes are cut at a gap longer than P1/P4 max: no byte of the
// same message comes later than that.
enum class Timing { P1, P2, P2ext, P3, P4, W2, W3, W4 };

struct TimingLimit {
    Timing which;
    const char* name;
    Nanos min;
    Nanos max;
};

inline constexpr Nanos kMilli = 1'000'000;

inline constexpr TimingLimit kTimingLimits[] = {
    {Timing::P1, "P1", 0, 20 * kMilli},
    {Timing::P2, "P2", 25 * kMilli, 50 * kMilli},
    {Timing::P2ext, "P2*", 0, 5000 * kMilli},
    {Timing::P3, "P3", 55 * kMilli, 5000 * kMilli},
    {Timing::P4, "P4", 5 * kMilli, 20 * kMilli},
    {Timing::W2, "W2", 5 * kMilli, 20 * kMilli},
    {Timing::W3, "W3", 0, 20 * kMilli},
    {Timing::W4, "W4", 25 * kMilli, 50 * kMilli},
};

const TimingLimit& limit(Timing which);

// The limits in force on a line, one row each Timing, with what put them
// in force ("normal", "extended (key bytes)", ...).  The extended set of
// the key bytes: P2 0-1000, P3 0-5000, P4 0-20 ms.
// AccessTimingParameters gives P2min, P2max, P3min, P3max and P4min: 0.5
// ms a step for the minima, P3max 250 ms a step, P2max 25 ms a step up to
// 0xF0 and, above it, its low four bits times 6400 ms.  P2* runs to P3max.
struct Limits {
    TimingLimit rows[std::size(kTimingLimits)];
    const TimingLimit& of(Timing which) const;
    TimingLimit& of(Timing which);
    bool operator==(const Limits& o) const;
    static Limits normal();
    static Limits extended();
    static Limits fromAccessTiming(std::uint8_t p2min, std::uint8_t p2max,
                                   std::uint8_t p3min, std::uint8_t p3max,
                                   std::uint8_t p4min);
};

// Whether key byte 1 announces the extended timing set (TP1 TP0 = 01).
inline bool extendedTiming(std::uint8_t kb1) {
    return ((kb1 >> 4) & 0x03) == 0x01;
}

inline constexpr std::uint8_t kAccessTimingParameters = 0x83;

// The longest silence inside one message (P1 max = P4 max).
inline constexpr Nanos kFrameCut = 20 * kMilli;

}  // namespace taprec::kwp

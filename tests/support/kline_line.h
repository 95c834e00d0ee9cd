// K-line traffic for the frame decoder's tests: KWP 2000 frames built
// byte by byte, and the bytes a recorder would stamp for them.
//
// Contract:
//  - kwp() builds a frame (format byte by address mode, addresses, a
//    length byte when asked or needed, data, the additive checksum);
//    request() and answer() a tester's and a unit's with physical
//    addressing (tester F1, unit 10).
//  - Line::send() appends bytes at 10400 baud, each stamped when it has
//    come whole: `gap` of silence after the last byte on either port,
//    `inner` between its own bytes.
//  - expectEveryByteOnce() fails the test unless the events' bytes, port
//    by port, are exactly the input's, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kline/kwp_decoder.h"
#include "record/record.h"
#include "support/frame_bytes.h"

namespace kline_test {

using taprec::Byte;
using taprec::Nanos;
using taprec::kwp::Addressing;
using taprec::kwp::Event;

// 10400 baud, 8N1: the K-line's rate.
inline const Nanos kByte = taprec::LineFormat{}.byteTime();
constexpr Nanos ms(double v) { return static_cast<Nanos>(v * 1e6); }

using Bytes = std::vector<std::uint8_t>;

// A frame as a tester or unit sends it: format byte by address mode, the
// addresses, the length byte when asked (or needed), data, checksum.
inline Bytes kwp(Addressing mode, Bytes data, bool lengthByte = false,
                 std::uint8_t target = 0x10, std::uint8_t source = 0xF1) {
    const bool sep = lengthByte || data.size() > 63;
    Bytes f{static_cast<std::uint8_t>(
        static_cast<unsigned>(mode) << 6 |
        (sep ? 0u : static_cast<unsigned>(data.size())))};
    if (mode != Addressing::none) {
        f.push_back(target);
        f.push_back(source);
    }
    if (sep) f.push_back(static_cast<std::uint8_t>(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : f) sum += b;
    f.push_back(static_cast<std::uint8_t>(sum));
    return f;
}

inline Bytes request(Bytes data) { return kwp(Addressing::physical, data); }
inline Bytes answer(Bytes data) {
    return kwp(Addressing::physical, data, false, 0xF1, 0x10);
}

// Bytes on the line as a recorder stamps them: each one when it has come
// whole.  `gap` is the silence before the first byte (from the end of the
// last byte on either port), `inner` the silence between its bytes.
struct Line {
    std::vector<Byte> bytes;
    Nanos last = 0;
    Line& send(int port, const Bytes& v, Nanos gap, Nanos inner = 0) {
        Nanos t = last + gap;
        for (std::size_t k = 0; k < v.size(); ++k) {
            t += (k ? inner : 0) + kByte;
            bytes.push_back({t, static_cast<std::uint8_t>(port), v[k]});
        }
        last = t;
        return *this;
    }
};

inline const Bytes kReadData = {0x21, 0x01};
inline const Bytes kReadDataAnswer = {0x61, 0x01, 0x03, 0x20, 0x5A};

// Per port, the events' bytes joined are the port's bytes: none dropped,
// none twice, none out of order.
inline void expectEveryByteOnce(const std::vector<Byte>& in,
                                const std::vector<Event>& events) {
    for (int port : {1, 2})
        EXPECT_EQ(eventBytesOfPort(events, port), bytesOfPort(in, port))
            << "port " << port;
}

}  // namespace kline_test

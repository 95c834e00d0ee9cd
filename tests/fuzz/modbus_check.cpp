// The Modbus RTU decoder and its lines on any recording.  The first byte
// chooses the mode (bit 0: one port, the roles guessed); then pairs:
//   control  bit 0      the port (0: COM1, 1: COM2; COM1 alone on one port)
//            bits 1-3   the silence before the byte, from a table that
//                       holds both sides of t1.5, t3.5 and the time-out at
//                       19200 8N1
//            bit 4      idle() is called halfway through that silence
//   value    the byte
// Properties: every byte comes out in exactly one frame, in its port's
// order, no frame over 256 bytes; a frame is a runt exactly when it has
// under 4 bytes, and its CRC verdict is what its bytes give; an answer is
// paired with a request before it and timed from its end; a time-out
// waited; every event makes one line of text, and the summary is lines
// too.
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "modbus/modbus_decoder.h"
#include "modbus/modbus_writer.h"

namespace rte::fuzz {

namespace {

using taprec::Byte;
using taprec::Nanos;
namespace mb = taprec::modbus;

constexpr Nanos kSilences[8] = {0,         500'000,   800'000,     1'500'000,
                                1'900'000, 5'000'000, 400'000'000, 500'000'000};

std::string checkEvent(const mb::Event& e) {
    const mb::Frame& f = e.frame;
    const std::size_t n = f.bytes.size();
    if (n == 0) return "an event of no bytes";
    // The longest frame there is: noise without a silence is cut there.
    if (n > 256) return "a frame of " + std::to_string(n) + " bytes";
    if (e.kind == mb::EventKind::timeout) {
        if (e.waited <= 0) return "a time-out that did not wait";
        if (e.role != mb::Role::request) return "a time-out of an answer";
    } else {
        if (f.runt != (n < 4)) return "a runt verdict its size does not give";
        if (!f.runt) {
            const std::uint16_t crc =
                mb::crc16(std::span<const std::uint8_t>(f.bytes).first(n - 2));
            const bool ok =
                (crc & 0xFF) == f.bytes[n - 2] && (crc >> 8) == f.bytes[n - 1];
            if (f.crcOk != ok) return "a CRC verdict its bytes do not give";
        }
        if (f.last < f.at) return "a frame that ends before it starts";
        if (e.answers >= 0) {
            if (e.role != mb::Role::answer) return "a request that answers";
            if (!e.request || e.request->at != e.answers)
                return "an answer without the request it names";
            if (e.answers > f.at) return "an answer before its request";
            if (e.responseTime < 0) return "a negative response time";
        }
    }
    const std::string line = mb::eventLine(e);
    if (line.empty() || line.find('\n') != std::string::npos)
        return "an event not one line: " + line;
    return {};
}

}  // namespace

std::string checkModbus(Bytes data) {
    if (data.empty()) return {};
    const bool bus = data[0] & 1;
    taprec::LineFormat line;
    line.baud = 19200;
    std::vector<Byte> in;
    std::vector<Byte> out;
    std::string why;
    mb::Summary summary;
    mb::Decoder d(line, 0, bus, [&](const mb::Event& e) {
        if (why.empty()) why = checkEvent(e);
        summary.add(e);
        if (e.kind == mb::EventKind::frame) {
            Nanos t = e.frame.at;
            for (std::uint8_t v : e.frame.bytes) {
                out.push_back({t, static_cast<std::uint8_t>(e.frame.port), v});
                t = -1;  // only the first byte's time is kept
            }
        }
    });
    const Nanos byteTime = line.byteTime();
    Nanos t = 0;
    for (std::size_t i = 1; i + 1 < data.size() && why.empty(); i += 2) {
        const unsigned ctl = data[i];
        const Nanos silence = kSilences[(ctl >> 1) & 7];
        if (ctl & 0x10) d.idle(t + silence / 2);
        t += silence + byteTime;
        const auto port = static_cast<std::uint8_t>(bus ? 1 : 1 + (ctl & 1));
        in.push_back({t, port, data[i + 1]});
        d.add(in.back());
    }
    d.end(t + byteTime);
    if (!why.empty()) return why;
    for (std::uint8_t port : {1, 2}) {
        std::vector<std::uint8_t> want, got;
        for (const Byte& b : in)
            if (b.port == port) want.push_back(b.value);
        for (const Byte& b : out)
            if (b.port == port) got.push_back(b.value);
        if (got != want)
            return "COM" + std::to_string(port) + ": " +
                   std::to_string(want.size()) + " bytes in, " +
                   std::to_string(got.size()) + " out or not in order";
    }
    for (const std::string& l : summary.lines())
        if (l.empty() || l.find('\n') != std::string::npos || l[0] != '#')
            return "a summary line that is not one comment line: " + l;
    return {};
}

}  // namespace rte::fuzz

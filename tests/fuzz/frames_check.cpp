// The K-line frame decoder on any recording.  The input is coded as pairs
// of bytes:
//   control  bit 0      the port (0: COM1, 1: COM2)
//            bits 1-3   the silence before the byte, from a table that
//                       holds both sides of every limit the decoder cuts
//                       or times by
//            bit 4      idle() is called halfway through that silence
//   value    the byte
// Properties: every byte comes out in exactly one event, in its port's
// order; each frame's size, checksum verdict and header agree with its
// bytes; a cut frame is shorter than its header asked; an unframed run
// holds at most kUnframedChunk bytes and a break only zeros; the decoder
// never holds more than two frames' worth of a port's bytes (and a slow
// init's pieces); every event makes one line of text.
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "kline/frames_writer.h"
#include "kline/kwp_decoder.h"
#include "support/frame_bytes.h"

namespace rte::fuzz {

namespace {

using taprec::Byte;
using taprec::Nanos;
using namespace taprec::kwp;

constexpr Nanos kSilences[8] = {0,          500'000,    5'000'000,
                                19'900'000, 20'100'000, 30'000'000,
                                60'000'000, 400'000'000};

std::string checkEvent(const Event& e) {
    if (e.bytes.empty() && e.kind != EventKind::fastInit &&
        e.kind != EventKind::limits)
        return "an event of no bytes";
    for (const Byte& b : e.bytes)
        if (b.port != e.port && e.kind != EventKind::slowInit)
            return "an event holds another port's byte";
    const Frame& f = e.frame;
    const std::size_t n = e.bytes.size();
    switch (e.kind) {
        case EventKind::frame: {
            unsigned sum = 0;
            for (std::size_t k = 0; k + 1 < n; ++k) sum += e.bytes[k].value;
            if (f.checksumOk != ((sum & 0xFF) == e.bytes[n - 1].value))
                return "a checksum verdict the bytes do not give";
            if (f.addressing != Addressing::carb &&
                n != f.headerSize + f.length + 1)
                return "a frame whose size is not its header's";
            if (f.addressing == Addressing::carb && (n < 5 || n > 11))
                return "a CARB frame of " + std::to_string(n) + " bytes";
            if (f.format != e.bytes[0].value) return "a wrong format byte";
            break;
        }
        case EventKind::cut:
            if (n < f.headerSize) return "a cut frame without its header";
            if (n == f.headerSize && f.target < 0)
                return "a cut frame of no addresses without its service";
            if (f.expectedSize && n >= f.expectedSize)
                return "a cut frame as long as its header asked";
            break;
        case EventKind::unframed:
            if (n > kUnframedChunk) return "an unframed run too long";
            break;
        case EventKind::lineBreak:
            for (const Byte& b : e.bytes)
                if (b.value != 0) return "a break of a byte not zero";
            break;
        case EventKind::slowInit:
            if (n != 5 || e.bytes[0].value != 0x55)
                return "a slow init not of its five pieces";
            break;
        case EventKind::fastInit:
        case EventKind::limits:
            if (n != 0) return "a fast init or limits holding bytes";
            break;
    }
    const std::string line = taprec::eventLine(e);
    if (line.empty() || line.find('\n') != std::string::npos)
        return "an event not one line: " + line;
    return {};
}

}  // namespace

std::string checkFrames(Bytes data) {
    std::vector<Byte> in;
    std::vector<Event> out;
    std::string why;
    std::size_t shown = 0;
    const Nanos byteTime = taprec::LineFormat{}.byteTime();
    Decoder d(byteTime, [&](const Event& e) {
        if (why.empty()) why = checkEvent(e);
        shown += e.bytes.size();
        out.push_back(e);
    });
    Nanos t = 0;
    for (std::size_t i = 0; i + 1 < data.size() && why.empty(); i += 2) {
        const unsigned ctl = data[i];
        const Nanos silence = kSilences[(ctl >> 1) & 7];
        if (ctl & 0x10) d.idle(t + silence / 2);
        t += silence + byteTime;
        in.push_back(
            {t, static_cast<std::uint8_t>(1 + (ctl & 1)), data[i + 1]});
        d.add(in.back());
        if (in.size() - shown > 2 * 520 + 5)
            why = "holds " + std::to_string(in.size() - shown) + " bytes";
    }
    d.end(t + byteTime);
    if (!why.empty()) return why;
    for (std::uint8_t port : {1, 2}) {
        const std::vector<Byte> want = kline_test::bytesOfPort(in, port),
                                got = kline_test::eventBytesOfPort(out, port);
        if (got != want)
            return "COM" + std::to_string(port) + ": " +
                   std::to_string(want.size()) + " bytes in, " +
                   std::to_string(got.size()) + " out or not in order";
    }
    return {};
}

}  // namespace rte::fuzz

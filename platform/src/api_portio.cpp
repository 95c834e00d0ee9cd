// The direct I/O-port operations of platform.h: argument checks, one
// trace line each (addresses and values in hex), then the I/O-port
// backend.  Values are cut to their width, as a byte or word port would.
#include "engine.h"
#include "platform.h"
#include "portio/port_io.h"

namespace {

using rte::codeName;
using rte::kBadAddress;
using rte::kNoEngine;

using rte::engine;
using rte::TraceHex;
using rte::TraceHex16;
using rte::TraceHex8;

}  // namespace

int inp(int port) {
    auto* e = engine();
    if (!e) return kNoEngine;
    int r = kBadAddress;
    if (port >= 0 && port <= 0xFFFF)
        r = e->portio().inp(static_cast<std::uint16_t>(port));
    if (auto& t = e->trace(); t.enabled()) {
        if (r < 0)
            t.call("inp", {TraceHex{port}}, r, codeName(r));
        else
            t.call("inp", {TraceHex{port}}, TraceHex8{r});
    }
    return r;
}

// Returns the byte written.  Traced as `outp(0x3fb, 0x83)`: the value
// written is the point of the line.
int outp(int port, int value) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int byte = value & 0xFF;
    int r = kBadAddress;
    if (port >= 0 && port <= 0xFFFF) {
        e->portio().outp(static_cast<std::uint16_t>(port),
                         static_cast<std::uint8_t>(byte));
        r = byte;
    }
    if (auto& t = e->trace(); t.enabled()) {
        if (r < 0)
            t.call("outp", {TraceHex{port}, TraceHex8{byte}}, r, codeName(r));
        else
            t.call("outp", {TraceHex{port}, TraceHex8{byte}});
    }
    return r;
}

// Returns the word written; low byte at `port`, high byte at `port + 1`.
int outpw(int port, int value) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int word = value & 0xFFFF;
    int r = kBadAddress;
    if (port >= 0 && port < 0xFFFF) {
        e->portio().outpw(static_cast<std::uint16_t>(port),
                          static_cast<std::uint16_t>(word));
        r = word;
    }
    if (auto& t = e->trace(); t.enabled()) {
        if (r < 0)
            t.call("outpw", {TraceHex{port}, TraceHex16{word}}, r, codeName(r));
        else
            t.call("outpw", {TraceHex{port}, TraceHex16{word}});
    }
    return r;
}

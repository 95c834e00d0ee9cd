// The direct I/O-port operations of platform.h: argument checks, one
// trace line each (addresses and values in hex), then the I/O-port
// backend.  Values are cut to their width, as a byte or word port would.
#include "engine/engine.h"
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

namespace {

// The two writes differ only in width: the value is cut to it, the last
// address is the one whose `width` bytes are all there, and the line
// shows the value as that many hex digits.  Returns the value written.
template <typename Hex, typename Write>
int writePort(const char* name, int port, int value, int mask, int lastPort,
              Write write) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int v = value & mask;
    int r = kBadAddress;
    if (port >= 0 && port <= lastPort) {
        write(e->portio(), static_cast<std::uint16_t>(port), v);
        r = v;
    }
    if (auto& t = e->trace(); t.enabled()) {
        if (r < 0)
            t.call(name, {TraceHex{port}, Hex{v}}, r, codeName(r));
        else
            t.call(name, {TraceHex{port}, Hex{v}});
    }
    return r;
}

}  // namespace

// Traced as `outp(0x3fb, 0x83)`: the value written is the point of the line.
int outp(int port, int value) {
    return writePort<TraceHex8>("outp", port, value, 0xFF, 0xFFFF,
                                [](auto& io, std::uint16_t at, int byte) {
                                    io.outp(at,
                                            static_cast<std::uint8_t>(byte));
                                });
}

// Low byte at `port`, high byte at `port + 1`.
int outpw(int port, int value) {
    return writePort<TraceHex16>("outpw", port, value, 0xFFFF, 0xFFFE,
                                 [](auto& io, std::uint16_t at, int word) {
                                     io.outpw(at,
                                              static_cast<std::uint16_t>(word));
                                 });
}

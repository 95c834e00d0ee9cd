// The serial-port operations of platform.h: argument checks, one trace
// line each, then the serial ports module does the work.
#include "engine.h"
#include "platform.h"
#include "serial/serial_ports.h"
#include "ui/services.h"

namespace {

using rte::kBadArgument;
using rte::kNoEngine;

using rte::engine;
using rte::TracePtr;

}  // namespace

int OpenComConfig(int port, const char* device, long baud, int parity,
                  int dataBits, int stopBits, int inputQueue, int outputQueue) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const rte::serial::LineSettings s{baud,     parity,     dataBits,
                                      stopBits, inputQueue, outputQueue};
    const int r = e->ports().open(port, s, device ? device : "");
    if (auto& t = e->trace(); t.enabled())
        t.call("OpenComConfig",
               {port, rte::traceStr(device), static_cast<long long>(baud),
                parity, dataBits, stopBits, inputQueue, outputQueue},
               r);
    return r;
}

int CloseCom(int port) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int r = e->ports().close(port);
    if (auto& t = e->trace(); t.enabled()) t.call("CloseCom", {port}, r);
    return r;
}

int ComRd(int port, void* buffer, int count) {
    auto* e = engine();
    if (!e) return kNoEngine;
    int r;
    if (count < 0 || (count > 0 && !buffer))
        r = kBadArgument;
    else
        r = e->ports().read(port, {static_cast<unsigned char*>(buffer),
                                   static_cast<std::size_t>(count)});
    // A capture loop lives in here: let the window repaint meanwhile.
    e->ui().pump();
    if (auto& t = e->trace(); t.enabled())
        t.call("ComRd", {port, TracePtr{}, count}, r);
    return r;
}

int FlushInQ(int port) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int r = e->ports().flushIn(port);
    if (auto& t = e->trace(); t.enabled()) t.call("FlushInQ", {port}, r);
    return r;
}

int FlushOutQ(int port) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int r = e->ports().flushOut(port);
    if (auto& t = e->trace(); t.enabled()) t.call("FlushOutQ", {port}, r);
    return r;
}

int SetComTime(int port, double seconds) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int r = e->ports().setTimeout(port, seconds);
    if (auto& t = e->trace(); t.enabled())
        t.call("SetComTime", {port, seconds}, r);
    return r;
}

int SetCTSMode(int port, int mode) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int r = (mode == 0 || mode == 1)
                      ? e->ports().setCtsMode(port, mode == 1)
                      : kBadArgument;
    if (auto& t = e->trace(); t.enabled())
        t.call("SetCTSMode", {port, mode}, r);
    return r;
}

int GetInQLen(int port) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int r = e->ports().inQueueLength(port);
    if (auto& t = e->trace(); t.enabled()) t.call("GetInQLen", {port}, r);
    return r;
}

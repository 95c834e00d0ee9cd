// The serial-port operations of platform.h: argument checks, one trace
// line each, then the serial ports module does the work.
#include "engine/engine.h"
#include "platform.h"
#include "serial/serial_ports.h"
#include "ui/port_text.h"
#include "ui/report_text.h"
#include "ui/services.h"
#include "util/c_string.h"

namespace {

using rte::kBadArgument;
using rte::kNoEngine;

using rte::engine;
using rte::traced;
using rte::TracePtr;

// A call that takes a port alone and is the ports module's to do: traced
// with the port.
int onPort(std::string_view name, int port,
           int (rte::serial::Ports::*op)(int)) {
    auto* e = engine();
    if (!e) return kNoEngine;
    return traced(e, name, (e->ports().*op)(port), port);
}

using Ports = rte::serial::Ports;

// A read that hands the program the failure of a port lost since (gone,
// hung up) leaves the telling to it: a program reads to know a port is
// still there, and says so in its own words ("No s'ha pogut llegir COM1").
// The window's status line does not tell it a second time.
int readResult(rte::Engine& e, int port, int r) {
    if (r == rte::kIoError || r == rte::kNotOpen)
        e.ui().toldInWindow([port](const rte::Report& x) {
            return x.where == rte::Place::com(port) && x.code == rte::kIoError;
        });
    return r;
}

}  // namespace

int OpenComConfig(int port, const char* device, long baud, int parity,
                  int dataBits, int stopBits, int inputQueue, int outputQueue) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const rte::serial::LineSettings s{baud,     parity,     dataBits,
                                      stopBits, inputQueue, outputQueue};
    // No device named: the platform's choice (chooser, option, variable,
    // saved choice, default), and the choice is then remembered.
    const bool unnamed = !device || !*device;
    const int r =
        e->ports().open(port, s, unnamed ? e->deviceFor(port) : device);
    if (unnamed) e->portApplied(port);
    return traced(e, "OpenComConfig", r, port, rte::traceStr(device),
                  static_cast<long long>(baud), parity, dataBits, stopBits,
                  inputQueue, outputQueue);
}

int CloseCom(int port) { return onPort("CloseCom", port, &Ports::close); }

int ComRd(int port, void* buffer, int count) {
    auto* e = engine();
    if (!e) return kNoEngine;
    int r;
    if (count < 0 || (count > 0 && !buffer))
        r = kBadArgument;
    else
        r = e->ports().read(port, {static_cast<unsigned char*>(buffer),
                                   static_cast<std::size_t>(count)});
    readResult(*e, port, r);
    // A capture loop lives in here: let the window repaint meanwhile.
    e->ui().pump();
    return traced(e, "ComRd", r, port, TracePtr{}, count);
}

int FlushInQ(int port) { return onPort("FlushInQ", port, &Ports::flushIn); }

int FlushOutQ(int port) { return onPort("FlushOutQ", port, &Ports::flushOut); }

int SetComTime(int port, double seconds) {
    auto* e = engine();
    if (!e) return kNoEngine;
    return traced(e, "SetComTime", e->ports().setTimeout(port, seconds), port,
                  seconds);
}

int SetCTSMode(int port, int mode) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int r = (mode == 0 || mode == 1)
                      ? e->ports().setCtsMode(port, mode == 1)
                      : kBadArgument;
    return traced(e, "SetCTSMode", r, port, mode);
}

int GetInQLen(int port) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int r = readResult(*e, port, e->ports().inQueueLength(port));
    // A queue asked for on a port whose open failed: the window says it is
    // not open, and why, each time (an empty queue and a port that never
    // opened look alike in what the program shows), until the next open.
    if (r == rte::kNotOpen) {
        const std::string why =
            rte::ui::openFailureText(port, e->ports().lastFailure(port));
        if (!why.empty()) e->ui().tellInWindow(rte::ui::notOpenText(port, why));
    }
    return traced(e, "GetInQLen", r, port);
}

int GetComErrorText(int port, std::span<char> text) {
    auto* e = engine();
    if (!e) return kNoEngine;
    int r = kBadArgument;
    // Why the last open failed or, after a good one, why the port was lost
    // since: kept until the next open, so a program asking after a capture
    // still has the cause the user has not acted on yet.
    std::string words =
        rte::ui::openFailureText(port, e->ports().lastFailure(port));
    const rte::serial::LineLoss& loss = e->ports().lastLoss(port);
    const bool lost = words.empty() && loss.lost;
    if (lost)
        words = rte::ui::lostPortText(port, loss.device, loss.hungUp, loss.err);
    if (!text.empty()) r = rte::util::copyCut(words, text);
    // The program tells the failure with these words: the window's status
    // line does not tell it again.
    if (r > 0)
        e->ui().toldInWindow([port, lost](const rte::Report& x) {
            if (x.where != rte::Place::com(port)) return false;
            return lost ? x.code == rte::kIoError
                        : x.code == rte::kOpenFailed ||
                              x.code == rte::kBadSetting;
        });
    return traced(e, "GetComErrorText", r, port, TracePtr{});
}

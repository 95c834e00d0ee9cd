#include "serial/serial_ports.h"

#include <unistd.h>

#include <cmath>

namespace rte::serial {

Ports::Ports(std::string com1Device, std::string com2Device,
             Diagnostics* diagnostics)
    : ports_{{{shared_, 1, std::move(com1Device)},
              {shared_, 2, std::move(com2Device)}}} {
    shared_.diagnostics = diagnostics;
}

Ports::~Ports() {
    for (OpenPort& p : ports_) p.close();
}

OpenPort* Ports::find(int port) {
    if (port < 1 || port > kPortCount) return nullptr;
    return &ports_[static_cast<std::size_t>(port - 1)];
}

const OpenPort* Ports::find(int port) const {
    if (port < 1 || port > kPortCount) return nullptr;
    return &ports_[static_cast<std::size_t>(port - 1)];
}

void Ports::say(Code code, int port, const std::string& device, int err,
                std::string cause) {
    tellPort(shared_.diagnostics, code, port, device, err, std::move(cause));
}

int Ports::open(int port, const LineSettings& s, std::string_view device) {
    OpenPort* p = find(port);
    if (!p) {
        say(kBadPort, port, {}, 0, "no such port (COM1 or COM2)");
        return kBadPort;
    }
    const int r = p->open(s, device, other(*p));
    if (r == 0) turns_.opened(p->slot());
    return r;
}

int Ports::close(int port) {
    OpenPort* p = find(port);
    if (!p) return kBadPort;
    p->close();
    return 0;
}

int Ports::flushIn(int port) {
    OpenPort* p = find(port);
    if (!p) return kBadPort;
    if (!p->isOpen()) return kNotOpen;
    p->dropAhead();
    // One start for both lines: the other port, flushed for this capture
    // and not read since, is flushed again beside this one, so both lines
    // are cut at one moment: the capture holds what both carried from
    // then on, not one line's bytes from a time the other's were dropped.
    OpenPort& o = other(*p);
    OpenPort* q = o.isOpen() && turns_.startDue(o.slot()) ? &o : nullptr;
    if (q) q->dropAhead();
    if (const int r = p->flushIn(); r != 0) return r;
    // That port's failure is its own to tell; this one's flush stands.
    if (q) q->flushIn();
    if (p->watch().start())
        say(kOk, port, p->openDevice(), 0,
            "settings changed by another program, put back");
    // A start counts as a turn: the first read of either port after it
    // gives way to input at the other, as every later read does, so the
    // first records are in arrival order like the rest.
    turns_.flushed(p->slot());
    return 0;
}

int Ports::flushOut(int port) {
    OpenPort* p = find(port);
    return p ? p->flushOut() : kBadPort;
}

int Ports::inQueueLength(int port) {
    OpenPort* p = find(port);
    return p ? p->inQueueLength() : kBadPort;
}

int Ports::setCtsMode(int port, bool on) {
    OpenPort* p = find(port);
    return p ? p->setCtsMode(on) : kBadPort;
}

int Ports::setTimeout(int port, double seconds) {
    OpenPort* p = find(port);
    if (!p) return kBadPort;
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxTimeout)
        return kBadSetting;
    timeouts_[static_cast<std::size_t>(p->slot())] = seconds;
    return 0;
}

double Ports::timeout(int port) const {
    if (port < 1 || port > kPortCount) return static_cast<double>(kBadPort);
    return timeouts_[static_cast<std::size_t>(port - 1)];
}

long Ports::lineRate(int port) const {
    const OpenPort* p = find(port);
    return p ? p->lineRate() : static_cast<long>(kBadPort);
}

PortState Ports::state(int port) const {
    const OpenPort* p = find(port);
    return p ? p->state() : PortState::closed;
}

std::optional<LineSettings> Ports::openSettings(int port) const {
    const OpenPort* p = find(port);
    return p ? p->openSettings() : std::nullopt;
}

const std::string& Ports::openDevice(int port) const {
    static const std::string none;
    const OpenPort* p = find(port);
    return p ? p->openDevice() : none;
}

const OpenFailure& Ports::lastFailure(int port) const {
    static const OpenFailure none;
    const OpenPort* p = find(port);
    return p ? p->lastFailure() : none;
}

const LineLoss& Ports::lastLoss(int port) const {
    static const LineLoss none;
    const OpenPort* p = find(port);
    return p ? p->lastLoss() : none;
}

const std::string& Ports::device(int port) const {
    static const std::string none;
    const OpenPort* p = find(port);
    return p ? p->device() : none;
}

}  // namespace rte::serial

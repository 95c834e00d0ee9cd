// Settings that hold: a capture starts from the settings of the open, a
// change another program makes meanwhile is told after it, and so are the
// line errors the driver counted and a rate the driver did not take.
#include <sys/ioctl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "serial/serial_ports.h"

namespace rte::serial {

namespace {

std::string portName(int port) { return "COM" + std::to_string(port); }

double secondsBetween(std::chrono::steady_clock::time_point a,
                      std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// "1,25 s", with the window's decimal comma.
std::string secondsText(double s, char point) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f s", s);
    if (char* dot = std::strchr(b, '.')) *dot = point;
    return b;
}

}  // namespace

int Ports::read(int port, std::span<unsigned char> buffer) {
    Port* p = find(port);
    const bool capturing = p && p->state == PortState::open && p->capturing;
    if (capturing) lookAtSettings(*p, false);
    const int n = readPort(port, buffer);
    if (capturing && n > 0) p->taken += static_cast<std::uint64_t>(n);
    return n;
}

void Ports::lookAtSettings(Port& p, bool atEnd) {
    const auto now = std::chrono::steady_clock::now();
    if (!atEnd && now - p.lastLook < lookEvery_) return;
    termios2::LineState held;
    if (!termios2::save(p.fd.get(), held)) return;
    const bool right = termios2::same(held, p.applied);
    if (!right) termios2::restore(p.fd.get(), p.applied);
    // What has come in by now: read, read ahead, or waiting in the driver,
    // which took each byte in under the settings it held then.
    int waiting = 0;
    if (::ioctl(p.fd.get(), FIONREAD, &waiting) != 0 || waiting < 0)
        waiting = 0;
    const std::uint64_t inNow =
        p.taken + p.ahead.size() + static_cast<std::uint64_t>(waiting);
    if (!right) {
        // Since the last look that found them right: the change came
        // somewhere after it.
        const ChangedPart part{p.inByLook + 1, inNow,
                               secondsBetween(p.captureStart, p.lastLook),
                               secondsBetween(p.captureStart, now)};
        if (!p.changed) {
            p.changed = part;
        } else {
            p.changed->last = std::max(p.changed->last, part.last);
            p.changed->to = part.to;
        }
    }
    p.lastLook = now;
    p.inByLook = inNow;
}

void Ports::startCapture(int port, Port& p) {
    termios2::LineState now;
    if (termios2::save(p.fd.get(), now) && !termios2::same(now, p.applied)) {
        if (termios2::restore(p.fd.get(), p.applied))
            say(kOk, port, p.openDevice, 0,
                "settings changed by another program, put back");
    }
    p.capturing = true;
    p.countsAtStart = lineCounts(p.fd.get());
    p.taken = 0;
    p.captureStart = p.lastLook = std::chrono::steady_clock::now();
    p.inByLook = 0;  // the flush emptied the queues
    p.changed.reset();
    openers_.forget(slotOf(p));
}

std::vector<std::string> Ports::takeNotices() {
    std::vector<std::string> out = std::move(notices_);
    notices_.clear();
    for (int port = 1; port <= kPortCount; ++port) {
        Port& p = *find(port);
        if (p.state != PortState::open || !p.capturing) continue;
        lookAtSettings(p, true);
        p.capturing = false;
        if (p.changed) {
            const ChangedPart& c = *p.changed;
            const std::string name = portName(port);
            const std::string en = " (" + secondsText(c.from, '.') + " to " +
                                   secondsText(c.to, '.') +
                                   " into the capture)";
            const std::string ca = " (de " + secondsText(c.from, ',') + " a " +
                                   secondsText(c.to, ',') + " de la captura)";
            std::string part, partCa;
            if (c.last < c.first) {
                part = "no byte of " + name + " came in under them" + en;
                partCa = "cap octet de " + name +
                         " no ha arribat amb la configuració canviada" + ca;
            } else if (c.last == c.first) {
                part = "byte " + std::to_string(c.first) + " of " + name + en +
                       " may have come in under them";
                partCa = "l'octet " + std::to_string(c.first) + " de " + name +
                         ca + " pot haver arribat amb la configuració canviada";
            } else {
                part = "bytes " + std::to_string(c.first) + " to " +
                       std::to_string(c.last) + " of " + name + en +
                       " may have come in under them";
                partCa = "els octets " + std::to_string(c.first) + " a " +
                         std::to_string(c.last) + " de " + name + ca +
                         " poden haver arribat amb la configuració canviada";
            }
            say(kOk, port, p.openDevice, 0,
                "settings changed by another program during the capture, "
                "put back; " +
                    part);
            out.push_back(name +
                          ": un altre programa ha canviat la configuració "
                          "durant la captura; s'ha restablert");
            out.push_back(name + ": " + partCa);
        }
        if (auto who = openers_.seen(slotOf(p))) {
            say(kOk, port, p.openDevice, 0,
                "opened by " + *who +
                    " during the capture: the bytes it read are missing");
            out.push_back(portName(port) + ": " + *who +
                          " ha obert el port durant la captura; els octets "
                          "que hagi llegit no hi són");
        }
        if (p.countsAtStart) {
            if (auto counts = lineCounts(p.fd.get())) {
                std::string text = countsText(port, *p.countsAtStart, *counts);
                if (!text.empty()) out.push_back(std::move(text));
            }
        }
    }
    return out;
}

std::optional<std::string> Ports::openedMeanwhile(int port) {
    Port* p = find(port);
    if (!p || p->state != PortState::open) return std::nullopt;
    return openers_.seen(slotOf(*p));
}

std::optional<LineCounts> Ports::errorCounts(int port) const {
    const Port* p = find(port);
    if (!p || p->state != PortState::open) return std::nullopt;
    return lineCounts(p->fd.get());
}

void Ports::useDriver(std::unique_ptr<LineDriver> driver) {
    if (driver) driver_ = std::move(driver);
}

int Ports::setLineRate(int port, long baud) {
    Port* p = find(port);
    if (!p) return kBadPort;
    if (p->state != PortState::open) return kNotOpen;
    if (baud < 1 || baud > static_cast<long>(UINT_MAX)) return kBadSetting;
    if (refusedByChip(port, *p, baud)) return kNotSupported;
    if (!driver_->setRate(p->fd.get(), static_cast<unsigned>(baud))) {
        const int err = errno;
        say(kIoError, port, p->openDevice, err,
            "cannot set " + std::to_string(baud) +
                " baud: " + std::string(errnoText(err)));
        return kIoError;
    }
    // Many USB adapters cannot go down to 5 baud and set what they can
    // without a word: the line runs at what the driver holds.
    const auto rate = termios2::readRate(p->fd.get());
    if (rate &&
        std::abs(static_cast<double>(*rate) - static_cast<double>(baud)) >
            0.03 * static_cast<double>(baud)) {
        say(kOk, port, p->openDevice, 0,
            "the driver does not take " + std::to_string(baud) +
                " baud; the line runs at " + std::to_string(*rate));
        notices_.push_back(portName(port) + ": el controlador no admet " +
                           std::to_string(baud) + " bauds; la línia va a " +
                           std::to_string(*rate) + " bauds");
    }
    termios2::save(p->fd.get(), p->applied);
    return 0;
}

}  // namespace rte::serial

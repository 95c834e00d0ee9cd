// Settings that hold: a capture starts from the settings of the open, a
// change another program makes meanwhile is told after it, and so are the
// line errors the driver counted and a rate the driver did not take.
#include <climits>
#include <cmath>

#include "serial/serial_ports.h"

namespace rte::serial {

namespace {

std::string portName(int port) { return "COM" + std::to_string(port); }

}  // namespace

void Ports::startCapture(int port, Port& p) {
    termios2::LineState now;
    if (termios2::save(p.fd.get(), now) && !termios2::same(now, p.applied)) {
        if (termios2::restore(p.fd.get(), p.applied))
            say(kOk, port, p.openDevice, 0,
                "settings changed by another program, put back");
    }
    p.capturing = true;
    p.countsAtStart = lineCounts(p.fd.get());
    openers_.forget(slotOf(p));
}

std::vector<std::string> Ports::takeNotices() {
    std::vector<std::string> out = std::move(notices_);
    notices_.clear();
    for (int port = 1; port <= kPortCount; ++port) {
        Port& p = *find(port);
        if (p.state != PortState::open || !p.capturing) continue;
        p.capturing = false;
        termios2::LineState now;
        if (termios2::save(p.fd.get(), now) &&
            !termios2::same(now, p.applied)) {
            termios2::restore(p.fd.get(), p.applied);
            say(kOk, port, p.openDevice, 0,
                "settings changed by another program during the capture, "
                "put back");
            out.push_back(portName(port) +
                          ": un altre programa ha canviat la configuració "
                          "durant la captura; s'ha restablert");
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

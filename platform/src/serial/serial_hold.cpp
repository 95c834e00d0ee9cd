// What the ports tell of a capture: a change of the settings another
// program made meanwhile, another opener, the line errors the driver
// counted (all as the capture's watch saw them, capture_watch.h), and a
// rate the driver did not take.
#include <climits>
#include <cmath>
#include <cstdio>

#include "serial/serial_ports.h"

namespace rte::serial {

namespace {

std::string portName(int port) { return "COM" + std::to_string(port); }

// "1.25 s".
std::string secondsText(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f s", s);
    return b;
}

}  // namespace

int Ports::read(int port, std::span<unsigned char> buffer) {
    OpenPort* p = find(port);
    if (!p || !p->isOpen() || !p->watch().capturing())
        return readPort(port, buffer);
    // Bytes served from the read-ahead came in before the last look at
    // the driver: only a read that goes past them looks again (and pays
    // for the clock).
    const std::size_t ahead = p->ahead().size();
    if (ahead < buffer.size()) p->watch().look(ahead);
    const int n = readPort(port, buffer);
    if (n > 0) p->watch().took(static_cast<std::size_t>(n));
    return n;
}

std::vector<Notice> Ports::takeNotices() {
    std::vector<Notice> out = std::move(notices_);
    notices_.clear();
    for (int port = 1; port <= kPortCount; ++port) {
        OpenPort& p = *find(port);
        if (!p.isOpen()) continue;
        const std::optional<CaptureEnd> end =
            p.watch().finish(p.ahead().size());
        if (!end) continue;
        if (end->changed) {
            const ChangedPart& c = *end->changed;
            const std::string name = portName(port);
            const std::string en = " (" + secondsText(c.from) + " to " +
                                   secondsText(c.to) + " into the capture)";
            std::string part;
            if (c.last < c.first)
                part = "no byte of " + name + " came in under them" + en;
            else if (c.last == c.first)
                part = "byte " + std::to_string(c.first) + " of " + name + en +
                       " may have come in under them";
            else
                part = "bytes " + std::to_string(c.first) + " to " +
                       std::to_string(c.last) + " of " + name + en +
                       " may have come in under them";
            say(kOk, port, p.openDevice(), 0,
                "settings changed by another program during the capture, "
                "put back; " +
                    part);
            out.push_back(
                notice::SettingsChanged{port, c.first, c.last, c.from, c.to});
        }
        if (const auto& who = end->openedBy) {
            say(kOk, port, p.openDevice(), 0,
                "opened by " + *who +
                    " during the capture: the bytes it read are missing");
            out.push_back(notice::OpenedMeanwhile{port, *who});
        }
        if (end->countsAtStart && end->countsAtEnd) {
            const notice::LineErrors grew =
                countsGrown(port, *end->countsAtStart, *end->countsAtEnd);
            if (grew.frame || grew.parity || grew.lost || grew.breaks)
                out.push_back(grew);
        }
    }
    return out;
}

std::optional<std::string> Ports::openedMeanwhile(int port) {
    OpenPort* p = find(port);
    return p ? p->watch().openedMeanwhile() : std::nullopt;
}

std::optional<LineCounts> Ports::errorCounts(int port) const {
    const OpenPort* p = find(port);
    return p ? p->errorCounts() : std::nullopt;
}

void Ports::useDriver(std::unique_ptr<LineDriver> driver) {
    if (driver) shared_.driver = std::move(driver);
}

int Ports::setLineRate(int port, long baud) {
    OpenPort* p = find(port);
    if (!p) return kBadPort;
    if (!p->isOpen()) return kNotOpen;
    if (baud < 1 || baud > static_cast<long>(UINT_MAX)) return kBadSetting;
    if (refusedByChip(port, *p, baud)) return kNotSupported;
    if (!shared_.driver->setRate(p->fd(), static_cast<unsigned>(baud))) {
        const int err = errno;
        say(kIoError, port, p->openDevice(), err,
            "cannot set " + std::to_string(baud) +
                " baud: " + std::string(errnoText(err)));
        return kIoError;
    }
    // Many USB adapters cannot go down to 5 baud and set what they can
    // without a word: the line runs at what the driver holds.
    const auto rate = termios2::readRate(p->fd());
    if (rate &&
        std::abs(static_cast<double>(*rate) - static_cast<double>(baud)) >
            0.03 * static_cast<double>(baud)) {
        say(kOk, port, p->openDevice(), 0,
            "the driver does not take " + std::to_string(baud) +
                " baud; the line runs at " + std::to_string(*rate));
        notices_.push_back(
            notice::RateNotTaken{port, baud, static_cast<long>(*rate)});
    }
    termios2::LineState now;
    if (termios2::save(p->fd(), now)) p->watch().hold(now);
    return 0;
}

}  // namespace rte::serial

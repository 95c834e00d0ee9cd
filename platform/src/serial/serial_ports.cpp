#include "serial/serial_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>

#include "serial/last_resort.h"
#include "serial/port_claim.h"
#include "serial/quiet.h"
#include "serial/termios2.h"
#include "util/diagnostics.h"

namespace rte::serial {

namespace {

std::string portName(int port) { return "COM" + std::to_string(port); }

// The cause of a failed open(), with a hint where one helps the user.
std::string openCause(int err) {
    return std::string(errnoText(err)) + std::string(hint(causeOf(err)));
}

std::string bauds(long baud) { return std::to_string(baud) + " bauds"; }

}  // namespace

Ports::Ports(std::string com1Device, std::string com2Device,
             Diagnostics* diagnostics)
    : diagnostics_(diagnostics) {
    ports_[0].device = std::move(com1Device);
    ports_[1].device = std::move(com2Device);
}

Ports::~Ports() {
    for (int i = 1; i <= kPortCount; ++i) close(i);
}

Ports::Port* Ports::find(int port) {
    if (port < 1 || port > kPortCount) return nullptr;
    return &ports_[static_cast<std::size_t>(port - 1)];
}

const Ports::Port* Ports::find(int port) const {
    if (port < 1 || port > kPortCount) return nullptr;
    return &ports_[static_cast<std::size_t>(port - 1)];
}

int Ports::slotOf(const Port& p) const {
    return static_cast<int>(&p - ports_.data());
}

void Ports::release(Port& p) {
    if (lastResort_) last_resort::forget(slotOf(p));
    waits_.unwatch(slotOf(p));
    p.watch.closed();
    if (p.fd.valid() && p.state == PortState::open) {
        // Give the line back as it was found, without waiting for output
        // to drain (nothing here writes) and with nothing of ours left to
        // be echoed; closing drops the lock.
        giveBackLatency(p.fd.get(), p.latency);
        giveBack(p.fd.get(), p.saved, true, p.exclusive);
    }
    p.fd.close();
    p.ahead.clear();
}

void Ports::say(Code code, int port, const std::string& device, int err,
                std::string cause) {
    tell(diagnostics_, {.code = code,
                        .where = portName(port),
                        .subject = device,
                        .err = err,
                        .cause = std::move(cause)});
}

void Ports::fail(int port, Port& p, std::string_view cause, int err) {
    p.loss = {.lost = true,
              .hungUp = cause == kHungUp,
              .device = p.openDevice,
              .err = err};
    say(kIoError, port, p.openDevice, err,
        std::string(cause) + " (port closed)");
    if (lastResort_) last_resort::forget(slotOf(p));
    waits_.unwatch(slotOf(p));
    p.watch.closed();
    p.fd.close();  // the device is gone or broken: nothing to restore
    p.ahead.clear();
    p.state = PortState::failed;
}

std::string lineCause(int fd, int err) {
    // A hung-up line fails a read with EIO and a control call with EIO or
    // ENXIO: whichever call meets it first, the user reads one cause.
    if (err == EIO || err == ENXIO || err == ENODEV) {
        pollfd pfd{fd, 0, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP) != 0)
            return std::string(kHungUp);
    }
    return std::string(errnoText(err));
}

int Ports::refused(int port, Port& p) {
    const int err = errno;
    // The device is gone: a pulled-out adapter, a hung-up line.
    if (err == EIO || err == ENXIO || err == ENODEV)
        fail(port, p, lineCause(p.fd.get(), err), err);
    return kIoError;
}

int Ports::open(int port, const LineSettings& s, std::string_view device) {
    Port* p = find(port);
    if (!p) {
        say(kBadPort, port, {}, 0, "no such port (COM1 or COM2)");
        return kBadPort;
    }
    close(port);
    p->openDevice = device.empty() ? p->device : std::string(device);
    const std::string& dev = p->openDevice;
    // Why the open failed, kept for the window (see lastFailure()).
    auto failed = [&](OpenCause cause, int err, std::string refused = {}) {
        p->failure = {cause, p->openDevice, std::move(refused), err};
    };
    p->failure = {};
    p->loss = {};

    if (auto bad = validate(s)) {
        say(kBadSetting, port, dev, 0, "bad setting: " + *bad);
        failed(OpenCause::BadSetting, 0, s.baud < 1 ? bauds(s.baud) : "");
        return kBadSetting;
    }
    if (p->openDevice.empty()) {
        say(kOpenFailed, port, {}, 0, "no device named");
        failed(OpenCause::NoDevice, 0);
        return kOpenFailed;
    }

    UniqueFd fd(::open(p->openDevice.c_str(),
                       O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        // A driver in exclusive mode refuses everyone but root: another
        // run of ours on a real port, or another program.  Named as the
        // lock's refusal names them.
        if (err == EBUSY) {
            if (auto who = holderOf(p->openDevice)) {
                say(kOpenFailed, port, dev, err, "in use by " + *who);
                failed(OpenCause::Busy, err);
                return kOpenFailed;
            }
        }
        say(kOpenFailed, port, dev, err, openCause(err));
        failed(causeOf(err), err);
        return kOpenFailed;
    }
    // Quiet before anything else: the driver may hold settings that echo
    // (a fresh port's do), and every check below takes time in which the
    // link goes on talking.  Reading the settings is also the check that
    // the device is a terminal at all.
    termios saved{};
    if (::tcgetattr(fd.get(), &saved) < 0) {
        const int err = errno;
        say(kOpenFailed, port, dev, err,
            "not a serial port (" + std::string(errnoText(err)) + ")");
        failed(OpenCause::NotSerial, err);
        return kOpenFailed;
    }
    termios hushed = saved;
    if (quiet(hushed) && ::tcsetattr(fd.get(), TCSANOW, &hushed) < 0) {
        const int err = errno;
        say(kOpenFailed, port, dev, err,
            "cannot quiet the line: " + std::string(errnoText(err)));
        failed(causeOf(err), err);
        return kOpenFailed;
    }
    // From here every way out but the last gives the settings back (before
    // the descriptor closes: declared after it).  What waits is dropped
    // with them only once the port is ours; another's bytes are theirs.
    bool owned = false, exclusive = false;
    struct GiveBack {
        int fd;
        const termios& found;
        const bool& owned;
        const bool& exclusive;
        bool keep = false;
        ~GiveBack() {
            if (!keep) giveBack(fd, found, owned, exclusive);
        }
    } undo{fd.get(), saved, owned, exclusive};

    struct stat st {};
    if (::fstat(fd.get(), &st) < 0) {
        const int err = errno;
        say(kOpenFailed, port, dev, err,
            "cannot look at the device: " + std::string(errnoText(err)));
        failed(causeOf(err), err);
        return kOpenFailed;
    }
    // COM1 and COM2 on one device would split each line between them.
    for (int other = 1; other <= kPortCount; ++other) {
        const Port* q = find(other);
        struct stat qs {};
        if (other != port && q->state == PortState::open &&
            ::fstat(q->fd.get(), &qs) == 0 && qs.st_rdev == st.st_rdev) {
            say(kOpenFailed, port, dev, 0,
                "the same device as " + portName(other));
            failed(OpenCause::SameDevice, 0, portName(other));
            return kOpenFailed;
        }
    }
    if (auto why = lock(fd.get())) {
        say(kOpenFailed, port, dev, EWOULDBLOCK, *why);
        failed(OpenCause::Busy, EWOULDBLOCK);
        return kOpenFailed;
    }
    if (auto who = otherOpener(st)) {
        say(kOpenFailed, port, dev, EBUSY, "in use by " + *who);
        failed(OpenCause::Busy, EBUSY);
        return kOpenFailed;
    }
    owned = true;
    // Beside the lock, the driver's exclusive mode keeps out any later
    // opener that is not root.  A pseudo-terminal keeps the flag as long
    // as its far end is open, past a holder that was killed, so there
    // only the lock and the watch hold.
    if (!isPseudoTerminal(st)) exclusive = ::ioctl(fd.get(), TIOCEXCL) == 0;
    // Some drivers set what their chip can make of a rate and hand the
    // asked one back (an FTDI chip asked 5 baud): refused before the rate
    // is set, with the chip's reach.
    if (const auto chip = chipOfDevice(p->openDevice, sysRoot_)) {
        if (auto no = refusal(*chip, s.baud)) {
            say(kOpenFailed, port, dev, 0,
                "the device does not take " + no->english);
            failed(OpenCause::Unsupported, 0, no->catalan);
            return kOpenFailed;
        }
    }
    // What the driver refuses from here on is a setting the device does
    // not take, unless the errno says the device itself went away or is
    // not ours.
    auto refuse = [&](std::string_view what, std::string refused = {}) {
        const int err = errno;
        say(kOpenFailed, port, dev, err,
            std::string(what) + ": " + std::string(errnoText(err)));
        const OpenCause c = causeOf(err);
        failed(c == OpenCause::Other ? OpenCause::Unsupported : c, err,
               std::move(refused));
        return kOpenFailed;
    };

    termios t = hushed;
    makeRaw(t, s);
    const auto speed = standardSpeed(s.baud);
    if (speed &&
        (::cfsetispeed(&t, *speed) < 0 || ::cfsetospeed(&t, *speed) < 0))
        return refuse("cannot set " + std::to_string(s.baud) + " baud",
                      bauds(s.baud));
    if (driver_->setAttr(fd.get(), t) < 0)
        return refuse("cannot apply settings");
    if (!speed && !driver_->setRate(fd.get(), static_cast<unsigned>(s.baud)))
        return refuse("cannot set " + std::to_string(s.baud) + " baud",
                      bauds(s.baud));
    // Drivers take what they can and may say nothing of the rest: what
    // they hold now is what the line runs with.
    termios got{};
    const auto rate = termios2::readRate(fd.get());
    if (::tcgetattr(fd.get(), &got) < 0 || !rate)
        return refuse("cannot read the settings back");
    if (auto no = notTaken(s, got, *rate, isPseudoTerminal(st))) {
        say(kOpenFailed, port, dev, 0,
            "the device does not take " + no->english);
        failed(OpenCause::Unsupported, 0, no->catalan);
        return kOpenFailed;
    }
    termios2::LineState applied;
    if (!termios2::save(fd.get(), applied))
        return refuse("cannot read the settings back");
    LatencyChange latency;
    if (auto note = lowerLatency(fd.get(), p->openDevice, sysRoot_, latency))
        say(kOk, port, dev, 0, std::move(*note));
    ::tcflush(fd.get(), TCIFLUSH);  // bytes from before the open are stale

    undo.keep = true;
    p->fd = std::move(fd);
    p->ahead.clear();
    p->foundEmpty = false;
    p->lastRead = 0;
    p->startDue = false;
    p->saved = saved;
    p->settings = s;
    p->state = PortState::open;
    waits_.watch(slotOf(*p), p->fd.get());
    p->exclusive = exclusive;
    p->latency = latency;
    p->watch.opened(p->fd.get(), applied, st);
    if (lastResort_)
        last_resort::keep(slotOf(*p), p->fd.get(), saved, exclusive, latency);
    return 0;
}

int Ports::close(int port) {
    Port* p = find(port);
    if (!p) return kBadPort;
    release(*p);
    p->state = PortState::closed;
    return 0;
}

int Ports::flushIn(int port) {
    Port* p = find(port);
    if (!p) return kBadPort;
    if (p->state != PortState::open) return kNotOpen;
    p->ahead.clear();
    p->foundEmpty = true;
    // One start for both lines: the other port, flushed for this capture
    // and not read since, is flushed again beside this one, so both lines
    // are cut at one moment: the capture holds what both carried from
    // then on, not one line's bytes from a time the other's were dropped.
    Port* q = nullptr;
    for (Port& other : ports_)
        if (&other != p && other.state == PortState::open && other.startDue)
            q = &other;
    if (q) {
        q->ahead.clear();
        q->foundEmpty = true;
    }
    if (::tcflush(p->fd.get(), TCIFLUSH) != 0) return refused(port, *p);
    // That port's failure is its own to tell; this one's flush stands.
    if (q && ::tcflush(q->fd.get(), TCIFLUSH) != 0) refused(slotOf(*q) + 1, *q);
    if (p->watch.start())
        say(kOk, port, p->openDevice, 0,
            "settings changed by another program, put back");
    // A start counts as a turn: the first read of either port after it
    // gives way to input at the other, as every later read does, so the
    // first records are in arrival order like the rest.
    p->startDue = true;
    p->lastRead = ++reads_;
    return 0;
}

int Ports::flushOut(int port) {
    Port* p = find(port);
    if (!p) return kBadPort;
    if (p->state != PortState::open) return kNotOpen;
    return ::tcflush(p->fd.get(), TCOFLUSH) == 0 ? 0 : refused(port, *p);
}

int Ports::inQueueLength(int port) {
    Port* p = find(port);
    if (!p) return kBadPort;
    if (p->state != PortState::open) return kNotOpen;
    int n = 0;
    if (::ioctl(p->fd.get(), FIONREAD, &n) < 0) return refused(port, *p);
    const std::size_t waiting = p->ahead.size() + static_cast<std::size_t>(n);
    return waiting > INT_MAX ? INT_MAX : static_cast<int>(waiting);
}

int Ports::setCtsMode(int port, bool on) {
    Port* p = find(port);
    if (!p) return kBadPort;
    if (p->state != PortState::open) return kNotOpen;
    // The open's settings, not whatever the line holds now: what another
    // program changed is put back with it.
    const termios2::LineState next =
        termios2::withHandshake(p->watch.held(), on);
    if (!termios2::restore(p->fd.get(), next)) return refused(port, *p);
    p->watch.hold(next);
    return 0;
}

int Ports::setTimeout(int port, double seconds) {
    Port* p = find(port);
    if (!p) return kBadPort;
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxTimeout)
        return kBadSetting;
    p->timeout = seconds;
    return 0;
}

double Ports::timeout(int port) const {
    const Port* p = find(port);
    return p ? p->timeout : static_cast<double>(kBadPort);
}

long Ports::lineRate(int port) const {
    const Port* p = find(port);
    if (!p) return kBadPort;
    if (p->state != PortState::open) return kNotOpen;
    auto rate = termios2::readRate(p->fd.get());
    if (!rate) return kIoError;
    return static_cast<long>(*rate);
}

PortState Ports::state(int port) const {
    const Port* p = find(port);
    return p ? p->state : PortState::closed;
}

std::optional<LineSettings> Ports::openSettings(int port) const {
    const Port* p = find(port);
    if (!p || p->state != PortState::open) return std::nullopt;
    return p->settings;
}

const std::string& Ports::openDevice(int port) const {
    static const std::string none;
    const Port* p = find(port);
    return p ? p->openDevice : none;
}

const OpenFailure& Ports::lastFailure(int port) const {
    static const OpenFailure none;
    const Port* p = find(port);
    return p ? p->failure : none;
}

const LineLoss& Ports::lastLoss(int port) const {
    static const LineLoss none;
    const Port* p = find(port);
    return p ? p->loss : none;
}

const std::string& Ports::device(int port) const {
    static const std::string none;
    const Port* p = find(port);
    return p ? p->device : none;
}

}  // namespace rte::serial

#include "serial/open_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "serial/chip_rates.h"
#include "serial/last_resort.h"
#include "serial/port_claim.h"
#include "serial/quiet.h"
#include "serial/termios2.h"

namespace rte::serial {

namespace {

std::string portName(int port) { return "COM" + std::to_string(port); }

// The cause of a failed open(), with a hint where one helps the user.
std::string openCause(int err) {
    return std::string(errnoText(err)) + std::string(hint(causeOf(err)));
}

}  // namespace

bool hungUp(int fd, int err) {
    // A hung-up line fails a read with EIO and a control call with EIO or
    // ENXIO: whichever call meets it first, it is the one fact.
    if (err != EIO && err != ENXIO && err != ENODEV) return false;
    pollfd pfd{fd, 0, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP) != 0;
}

void tellPort(Diagnostics* diagnostics, Code code, int port,
              const std::string& device, int err, std::string cause) {
    tell(diagnostics, {.code = code,
                       .where = Place::com(port),
                       .subject = device,
                       .err = err,
                       .cause = std::move(cause)});
}

OpenPort::OpenPort(PortShared& shared, int number, std::string device)
    : shared_(shared),
      number_(number),
      device_(std::move(device)),
      watch_(shared.openers, number - 1) {}

void OpenPort::say(Code code, int err, std::string cause) const {
    tellPort(shared_.diagnostics, code, number_, openDevice_, err,
             std::move(cause));
}

void OpenPort::close() {
    if (shared_.lastResort) last_resort::forget(slot());
    shared_.waits.unwatch(slot());
    watch_.closed();
    if (fd_.valid() && state_ == PortState::open) {
        // Give the line back as it was found, without waiting for output
        // to drain (nothing here writes) and with nothing of ours left to
        // be echoed; closing drops the lock.
        giveBackLatency(fd_.get(), latency_);
        giveBack(fd_.get(), saved_, true, exclusive_);
    }
    fd_.close();
    ahead_.clear();
    state_ = PortState::closed;
}

void OpenPort::fail(bool hungUp, int err) {
    loss_ = {.lost = true, .hungUp = hungUp, .device = openDevice_, .err = err};
    say(kIoError, err,
        std::string(hungUp ? kHungUp : errnoText(err)) + " (port closed)");
    if (shared_.lastResort) last_resort::forget(slot());
    shared_.waits.unwatch(slot());
    watch_.closed();
    fd_.close();  // the device is gone or broken: nothing to restore
    ahead_.clear();
    state_ = PortState::failed;
}

int OpenPort::refused() {
    const int err = errno;
    // The device is gone: a pulled-out adapter, a hung-up line.
    if (err == EIO || err == ENXIO || err == ENODEV)
        fail(hungUp(fd_.get(), err), err);
    return kIoError;
}

bool OpenPort::holds(dev_t rdev) const {
    struct stat st {};
    return isOpen() && ::fstat(fd_.get(), &st) == 0 && st.st_rdev == rdev;
}

int OpenPort::open(const LineSettings& s, std::string_view device,
                   const OpenPort& other) {
    close();
    openDevice_ = device.empty() ? device_ : std::string(device);
    // Each way out keeps the facts of why (see lastFailure()) and tells
    // one report of them, its cause in English; the code is the result.
    auto failed = [&](Code code, std::string cause, OpenFailure facts) {
        facts.device = openDevice_;
        failure_ = std::move(facts);
        say(code, failure_.err, std::move(cause));
        return code;
    };
    using What = RefusedSetting::What;
    failure_ = {};
    loss_ = {};

    if (auto bad = validate(s)) {
        return failed(
            kBadSetting, "bad setting: " + *bad,
            {.cause = OpenCause::BadSetting,
             .refused = s.baud < 1 ? RefusedSetting{What::rate, s.baud}
                                   : RefusedSetting{}});
    }
    if (openDevice_.empty()) {
        return failed(kOpenFailed, "no device named",
                      {.cause = OpenCause::NoDevice});
    }

    UniqueFd fd(::open(openDevice_.c_str(),
                       O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        // A driver in exclusive mode refuses everyone but root: another
        // run of ours on a real port, or another program.  Named as the
        // lock's refusal names them.
        if (err == EBUSY) {
            if (auto who = holderOf(openDevice_)) {
                return failed(kOpenFailed, "in use by " + *who,
                              {.cause = OpenCause::Busy, .err = err});
            }
        }
        return failed(kOpenFailed, openCause(err),
                      {.cause = causeOf(err), .err = err});
    }
    // Quiet before anything else: the driver may hold settings that echo
    // (a fresh port's do), and every check below takes time in which the
    // link goes on talking.  Reading the settings is also the check that
    // the device is a terminal at all.
    termios saved{};
    if (::tcgetattr(fd.get(), &saved) < 0) {
        const int err = errno;
        return failed(kOpenFailed,
                      "not a serial port (" + std::string(errnoText(err)) + ")",
                      {.cause = OpenCause::NotSerial, .err = err});
    }
    termios hushed = saved;
    if (quiet(hushed) && ::tcsetattr(fd.get(), TCSANOW, &hushed) < 0) {
        const int err = errno;
        return failed(kOpenFailed,
                      "cannot quiet the line: " + std::string(errnoText(err)),
                      {.cause = causeOf(err), .err = err});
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
        return failed(
            kOpenFailed,
            "cannot look at the device: " + std::string(errnoText(err)),
            {.cause = causeOf(err), .err = err});
    }
    // COM1 and COM2 on one device would split each line between them.
    if (&other != this && other.holds(st.st_rdev)) {
        return failed(
            kOpenFailed, "the same device as " + portName(other.number()),
            {.cause = OpenCause::SameDevice, .otherPort = other.number()});
    }
    if (auto why = lock(fd.get())) {
        return failed(kOpenFailed, *why,
                      {.cause = OpenCause::Busy, .err = EWOULDBLOCK});
    }
    if (auto who = otherOpener(st)) {
        return failed(kOpenFailed, "in use by " + *who,
                      {.cause = OpenCause::Busy, .err = EBUSY});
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
    if (const auto chip = chipOfDevice(openDevice_, shared_.sysRoot)) {
        if (auto no = refusal(*chip, s.baud)) {
            return failed(kOpenFailed,
                          "the device does not take " + refusalText(*no),
                          {.cause = OpenCause::Unsupported, .chip = *no});
        }
    }
    // What the driver refuses from here on is a setting the device does
    // not take, unless the errno says the device itself went away or is
    // not ours.
    auto refuse = [&](std::string_view what, RefusedSetting refused = {}) {
        const int err = errno;
        const OpenCause c = causeOf(err);
        return failed(
            kOpenFailed, std::string(what) + ": " + std::string(errnoText(err)),
            {.cause = c == OpenCause::Other ? OpenCause::Unsupported : c,
             .err = err,
             .refused = refused});
    };

    termios t = hushed;
    makeRaw(t, s);
    const auto speed = standardSpeed(s.baud);
    if (speed &&
        (::cfsetispeed(&t, *speed) < 0 || ::cfsetospeed(&t, *speed) < 0))
        return refuse("cannot set " + std::to_string(s.baud) + " baud",
                      {What::rate, s.baud});
    if (shared_.driver->setAttr(fd.get(), t) < 0)
        return refuse("cannot apply settings");
    if (!speed &&
        !shared_.driver->setRate(fd.get(), static_cast<unsigned>(s.baud)))
        return refuse("cannot set " + std::to_string(s.baud) + " baud",
                      {What::rate, s.baud});
    // Drivers take what they can and may say nothing of the rest: what
    // they hold now is what the line runs with.
    termios got{};
    const auto rate = termios2::readRate(fd.get());
    if (::tcgetattr(fd.get(), &got) < 0 || !rate)
        return refuse("cannot read the settings back");
    if (auto no = notTaken(s, got, *rate, isPseudoTerminal(st))) {
        return failed(kOpenFailed,
                      "the device does not take " + settingText(*no),
                      {.cause = OpenCause::Unsupported, .refused = *no});
    }
    termios2::LineState applied;
    if (!termios2::save(fd.get(), applied))
        return refuse("cannot read the settings back");
    LatencyChange latency;
    if (auto note =
            lowerLatency(fd.get(), openDevice_, shared_.sysRoot, latency))
        say(kOk, 0, std::move(*note));
    ::tcflush(fd.get(), TCIFLUSH);  // bytes from before the open are stale

    undo.keep = true;
    fd_ = std::move(fd);
    ahead_.clear();
    foundEmpty_ = false;
    saved_ = saved;
    settings_ = s;
    state_ = PortState::open;
    shared_.waits.watch(slot(), fd_.get());
    exclusive_ = exclusive;
    latency_ = latency;
    watch_.opened(fd_.get(), applied, st);
    if (shared_.lastResort)
        last_resort::keep(slot(), fd_.get(), saved, exclusive, latency);
    return 0;
}

int OpenPort::fill() {
    for (;;) {
        const auto room = ahead_.space();
        if (room.empty()) return 0;  // hand out what waits first
        const ssize_t n = ::read(fd_.get(), room.data(), room.size());
        if (n > 0) {
            ahead_.commit(static_cast<std::size_t>(n));
            foundEmpty_ = false;
            return 1;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            foundEmpty_ = true;
            return 0;
        }
        // A raw, non-blocking line only reads 0 bytes when it has hung up.
        const int err = n == 0 ? 0 : errno;
        fail(n == 0 || hungUp(fd_.get(), err), err);
        return -1;
    }
}

void OpenPort::dropAhead() {
    ahead_.clear();
    foundEmpty_ = true;
}

int OpenPort::flushIn() {
    if (!isOpen()) return kNotOpen;
    return ::tcflush(fd_.get(), TCIFLUSH) == 0 ? 0 : refused();
}

int OpenPort::flushOut() {
    if (!isOpen()) return kNotOpen;
    return ::tcflush(fd_.get(), TCOFLUSH) == 0 ? 0 : refused();
}

int OpenPort::inQueueLength() {
    if (!isOpen()) return kNotOpen;
    int n = 0;
    if (::ioctl(fd_.get(), FIONREAD, &n) < 0) return refused();
    const std::size_t waiting = ahead_.size() + static_cast<std::size_t>(n);
    return waiting > INT_MAX ? INT_MAX : static_cast<int>(waiting);
}

int OpenPort::setCtsMode(bool on) {
    if (!isOpen()) return kNotOpen;
    // The open's settings, not whatever the line holds now: what another
    // program changed is put back with it.
    const termios2::LineState next = termios2::withHandshake(watch_.held(), on);
    if (!termios2::restore(fd_.get(), next)) return refused();
    watch_.hold(next);
    return 0;
}

std::optional<LineSettings> OpenPort::openSettings() const {
    if (!isOpen()) return std::nullopt;
    return settings_;
}

long OpenPort::lineRate() const {
    if (!isOpen()) return kNotOpen;
    auto rate = termios2::readRate(fd_.get());
    if (!rate) return kIoError;
    return static_cast<long>(*rate);
}

std::optional<LineCounts> OpenPort::errorCounts() const {
    if (!isOpen()) return std::nullopt;
    return lineCounts(fd_.get());
}

std::optional<Chip> OpenPort::chip() const {
    if (!isOpen()) return std::nullopt;
    return chipOfDevice(openDevice_, shared_.sysRoot);
}

std::optional<UartPlace> OpenPort::uartPlace() const {
    if (!isOpen()) return std::nullopt;
    return serial::uartPlace(fd_.get());
}

}  // namespace rte::serial

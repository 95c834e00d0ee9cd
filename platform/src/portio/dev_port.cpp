#include "portio/dev_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "serial/serial_ports.h"
#include "util/diagnostics.h"

namespace rte::portio {

namespace {

constexpr std::uint16_t kCom1Base = EmulatedUarts::kCom1Base;
constexpr std::uint16_t kCom2Base = EmulatedUarts::kCom2Base;

std::string hex(std::uint16_t address) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(address));
    return b;
}

}  // namespace

// Open, read and write failures share the one flag, so whichever comes first is told and later
// ones pass silently. `what` may be empty, as for a failed open, and then the cause starts with
// the errno text.
void DevPort::reportOnce(Code code, const std::string& what, int err) {
    if (reported_) return;
    reported_ = true;
    std::string cause;
    if (!what.empty()) cause += what + ": ";
    cause += errnoText(err);
    if (err == EACCES || err == EPERM)
        cause += " (direct port access needs root)";
    tell(diagnostics_, {.code = code,
                        .where = Place::of(Place::Kind::ioPorts),
                        .subject = device_,
                        .err = err,
                        .cause = std::move(cause)});
}

DevPort::DevPort(std::string device, serial::Ports& ports,
                 Diagnostics* diagnostics, UartLocator where)
    : device_(std::move(device)),
      ports_(ports),
      diagnostics_(diagnostics),
      where_(std::move(where)),
      standIn_(ports, [this](int com) { return usbAdapter(com); }) {
    // The capture refers to the caller's Ports object, not to the parameter, so it stays valid
    // after the constructor returns; that object must outlive this one.
    if (!where_) where_ = [&ports](int com) { return ports.uartPlace(com); };
}

bool DevPort::ready() {
    if (!tried_) {
        // Set before the open, so that a failed attempt counts too and is not repeated at the next
        // access.
        tried_ = true;
        fd_ = UniqueFd(::open(device_.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd_.valid()) reportOnce(kOpenFailed, "", errno);
    }
    return fd_.valid();
}

// Each block is eight registers wide: 0x3FB gives 1, 0x2FF gives 2, 0x300 gives 0.
int DevPort::comOf(std::uint16_t address) {
    if (address >= kCom1Base && address < kCom1Base + 8) return 1;
    if (address >= kCom2Base && address < kCom2Base + 8) return 2;
    return 0;
}

// Asked afresh at each access to these registers, so closing COM1 or opening it on another device
// changes the route of the very next inp() or outp().
bool DevPort::reachable(int com) const {
    if (ports_.state(com) != serial::PortState::open) return false;
    const auto at = where_(com);
    return at && at->base == (com == 1 ? kCom1Base : kCom2Base);
}

bool DevPort::usbAdapter(int com) const { return ports_.chip(com).has_value(); }

void DevPort::tellNotWritten(int com) {
    using Why = notice::DivisorNotWritten::Why;
    const std::string port = "COM" + std::to_string(com);
    const std::uint16_t base = com == 1 ? kCom1Base : kCom2Base;
    const std::string at = hex(base);
    notice::DivisorNotWritten told{.port = com, .at = base};
    std::string english;
    if (ports_.state(com) != serial::PortState::open) {
        english = port + " is not open: nothing is known of the UART at " + at +
                  ", its divisor latch is not written";
    } else {
        told.device = ports_.openDevice(com);
        const std::string named = port + " (" + told.device + ")";
        // outp() calls here only when reachable() is false, so for an open port a place found at
        // this point has another base than `at`.
        if (const auto place = where_(com)) {
            told.why = Why::otherUart;
            // Named as a 16-bit I/O address, as the latch's own is.
            told.base = static_cast<std::uint16_t>(place->base);
            english = named + " is the UART at " + hex(place->base) +
                      ", not the one at " + at + ": the divisor latch at " +
                      at + " is not written";
        } else if (usbAdapter(com)) {
            told.why = Why::usbAdapter;
            told.chip = ports_.chip(com)->name;
            english = named + " is a USB adapter (" + told.chip +
                      "), not the UART at " + at +
                      ": no divisor latch is written; the rate is asked of "
                      "its driver";
        } else {
            told.why = Why::noUart;
            english = named +
                      " has no UART on I/O ports: the divisor latch "
                      "at " +
                      at + " is not written";
        }
    }
    tell(diagnostics_, {.code = kOk,
                        .where = Place::of(Place::Kind::ioPorts),
                        .subject = device_,
                        .err = 0,
                        .cause = std::move(english)});
    notices_.push_back(std::move(told));
}

std::vector<Notice> DevPort::takeNotices() {
    std::vector<Notice> out = std::move(notices_);
    notices_.clear();
    return out;
}

std::uint8_t DevPort::inp(std::uint16_t address) {
    // A device that cannot be opened reads as an empty bus everywhere;
    // a port that is not the UART there reads its stand-in.
    if (!ready()) return 0xFF;
    // Decided before the file is read: reading a real UART register can have side effects, such as
    // taking a received byte.
    if (const int com = comOf(address); com != 0 && !reachable(com))
        return standIn_.inp(address);
    unsigned char b = 0xFF;
    ssize_t n;
    do {
        n = ::pread(fd_.get(), &b, 1, address);
    } while (n < 0 && errno == EINTR);
    // Zero bytes, as at the end of a plain file, is no error here: nothing is reported and 0xFF is
    // returned.
    if (n < 0) {
        const int err = errno;
        reportOnce(kIoError, "read at " + hex(address), err);
    }
    return n == 1 ? b : 0xFF;
}

void DevPort::outp(std::uint16_t address, std::uint8_t value) {
    // A port that is not the UART there needs no device: an adapter's
    // rate goes to its driver all the same (a device that cannot be
    // opened is still told, once).
    if (const int com = comOf(address); com != 0 && !reachable(com)) {
        // Telling as the program opens the divisor latch, once a sequence;
        // without the device, only where the driver is asked instead (the
        // device's failure tells the rest).
        const bool opened = ready();
        if ((opened || usbAdapter(com)) &&
            address == (com == 1 ? kCom1Base : kCom2Base) + 3 &&
            (value & 0x80) != 0 && (standIn_.inp(address) & 0x80) == 0)
            tellNotWritten(com);
        standIn_.outp(address, value);
        return;
    }
    if (!ready()) return;
    ssize_t n;
    do {
        n = ::pwrite(fd_.get(), &value, 1, address);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
        const int err = n < 0 ? errno : EIO;
        reportOnce(kIoError, "write at " + hex(address), err);
    }
}

}  // namespace rte::portio

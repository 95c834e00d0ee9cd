// One port of the pair, over POSIX termios: its device opened, quieted,
// claimed, set and read back; its read-ahead; its release.
//
// Contract:
//  - A port is closed, open or failed.  A failed port was open until a
//    driver call broke (device unplugged, line hung up); its descriptor is
//    already released and every call but close()/open() treats it as not
//    open.  The failure is reported once (kIoError, with the errno; see
//    util/diagnostics.h).
//  - open() always starts by closing the port.  It then opens the device
//    (O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC), checks that it is a terminal
//    and, before anything else, quiets it (quiet.h: no echo, no canonical
//    input, no output processing, no XON/XOFF), so that nothing the link
//    sends during the checks that follow is answered.  It then
//    refuses the device the other port has open, takes the device's lock
//    (a second run, root or not, is refused and told who holds it) and
//    refuses it when another program visibly has it open (port_claim.h),
//    makes it raw (see line_settings.h), sets the rate (standard rates
//    through the speed constants, any other through termios2) and
//    discards stale input.
//    On any failure the port stays closed, one report names the port
//    (`where`), the device (`subject`), the errno and the cause in
//    English, lastFailure() keeps the same facts (util/port_facts.h), and
//    the result is the report's code (util/result.h):
//    kBadSetting for settings that validate() refuses, kOpenFailed for a
//    device that is missing, not permitted, busy, not a terminal, or that
//    refuses the settings.
//    The queue sizes are checked but not applied:
//    both queues belong to the driver.
//  - Before the rate is set (the line only quieted, and given back), a
//    rate the port's chip cannot make
//    (chip_rates.h: the driver sysfs names for the device, under the
//    folder PortShared::sysRoot names) fails the open with kOpenFailed,
//    the cause Unsupported and the chip's refusal (its name and reach,
//    what it would make of the rate): some drivers set what they can and
//    hand the asked rate back, so the read-back below would not see it.
//  - After applying the settings the open reads back what the driver
//    holds: data bits, parity, stop bits or a rate it did not take fail
//    the open with that cause and the setting as asked (stderr: "the
//    device does not take mark parity").
//  - Once the port is its own (the lock taken, no other opener seen), the
//    open takes the driver's exclusive mode (TIOCEXCL: any later open by a
//    process that is not root fails with EBUSY) except on a
//    pseudo-terminal, where the flag would outlive a holder that was
//    killed; the close gives it up.  An open refused with EBUSY names the
//    holder where it can ("in use by duotap (pid 4242)").  While the port
//    is open its capture's watch (capture_watch.h) looks for other
//    openers.
//    It then asks the driver for low latency where it has such a mode
//    (adapter.h), and lowers a USB adapter's latency timer (its sysfs
//    file under the folder PortShared::sysRoot names); the close gives
//    both back as they were found.
//  - A hang-up reads "line hung up" whichever call meets it first;
//    lastLoss() keeps the facts of the failure until the next open.
//  - close() gives back the lock and the terminal settings the device had
//    before the open, dropping what waits first so that nothing the link
//    sent while the port was ours is echoed under settings that echo
//    (quiet.h); closing a closed port does nothing.  A failed open gives
//    the settings back the same way, and drops nothing when the port was
//    never its own (the lock or another program had it).
//  - fill() makes one read() of all the driver holds into the read-ahead
//    (read_ahead.h): 1 when bytes came, 0 when none waited or the
//    read-ahead is full, -1 after the port failed.  foundEmpty() says the
//    last look at the driver found nothing (a flush counts as one).
//  - flushOut(), inQueueLength() (the bytes waiting, read ahead or not)
//    and setCtsMode() (the open's whole settings with the handshake as
//    asked, so whatever another program changed is put back) return 0 (or
//    the count), kNotOpen when the port is not open, kIoError when the
//    driver refuses.  A refusal saying the device is gone (EIO, ENXIO,
//    ENODEV: unplugged, hung up) fails the port as a read would.
//  - lineRate() reads back the rate the driver holds; openSettings() the
//    settings the last good open applied; chip() the chip behind the
//    port, uartPlace() where its UART's registers are (adapter_info.h);
//    errorCounts() the driver's error counts (TIOCGICOUNT).  Each gives
//    nothing (or kNotOpen) while the port is not open.
//  - With PortShared::lastResort every open port is also recorded in
//    serial/last_resort.h, so that a second quit signal gives it back as
//    close() does.
//  - Nothing here blocks or writes to a port.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "serial/adapter.h"
#include "serial/adapter_info.h"
#include "serial/capture_watch.h"
#include "serial/line_driver.h"
#include "serial/line_settings.h"
#include "serial/open_failure.h"
#include "serial/opener_watch.h"
#include "serial/port_wait.h"
#include "serial/read_ahead.h"
#include "util/diagnostics.h"
#include "util/unique_fd.h"

namespace rte::serial {

enum class PortState { closed, open, failed };

// Why an open port failed since, as facts (the window puts them in its
// own words): the device, whether the line hung up, the errno (0: none).
struct LineLoss {
    bool lost = false;  // the port failed since its last open
    bool hungUp = false;
    std::string device;
    int err = 0;
};

// The cause a hang-up is told by, whichever call meets it.
inline constexpr std::string_view kHungUp = "line hung up";

// Whether a driver call on `fd` that failed with `err` met a hung-up line:
// the one fact whichever call meets it first.
bool hungUp(int fd, int err);

// One report about port `port` ("COM1") and `device`.
void tellPort(Diagnostics* diagnostics, Code code, int port,
              const std::string& device, int err, std::string cause);

// What the two ports of a pair share: where they report, the driver they
// set lines through, the folder standing in for / where sysfs is read,
// whether they are kept for the last resort, their waits and the watch
// for other openers.
struct PortShared {
    Diagnostics* diagnostics = nullptr;
    std::unique_ptr<LineDriver> driver = std::make_unique<LineDriver>();
    std::string sysRoot;
    bool lastResort = false;
    PortWait waits;
    OpenerWatch openers;
};

class OpenPort {
public:
    // Bytes read ahead: more than a driver's queue and the buffers in
    // front of it hold, so one count sees all that waits.
    static constexpr std::size_t kReadAhead = 65536;

    // Port `number` (1 or 2) on `device`, sharing `shared` with the other.
    OpenPort(PortShared& shared, int number, std::string device);
    ~OpenPort() { close(); }
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;

    // `device` names another device for this open; empty: the port's own.
    // `other` is the pair's other port.
    int open(const LineSettings& settings, std::string_view device,
             const OpenPort& other);
    void close();
    // Reported as kIoError, with the errno behind it (0: none): "line hung
    // up" for a hang-up, else the errno's words.
    void fail(bool hungUp, int err = 0);
    // After a driver call failed (errno): fails the port when the device
    // is gone; kIoError.
    int refused();

    int fill();
    ReadAhead& ahead() { return ahead_; }
    bool foundEmpty() const { return foundEmpty_; }
    // Drops the read-ahead (a flush); the driver's queue is flushIn()'s.
    void dropAhead();
    int flushIn();
    int flushOut();
    int inQueueLength();
    int setCtsMode(bool on);

    int number() const { return number_; }
    int slot() const { return number_ - 1; }
    bool isOpen() const { return state_ == PortState::open; }
    PortState state() const { return state_; }
    int fd() const { return fd_.get(); }
    const std::string& device() const { return device_; }
    const std::string& openDevice() const { return openDevice_; }
    const OpenFailure& lastFailure() const { return failure_; }
    const LineLoss& lastLoss() const { return loss_; }
    std::optional<LineSettings> openSettings() const;
    long lineRate() const;
    std::optional<LineCounts> errorCounts() const;
    std::optional<Chip> chip() const;
    std::optional<UartPlace> uartPlace() const;
    CaptureWatch& watch() { return watch_; }

private:
    void say(Code code, int err, std::string cause) const;
    // The other port holds the device `dev` names.
    bool holds(dev_t rdev) const;

    PortShared& shared_;
    const int number_;
    std::string device_;      // the port's own device
    std::string openDevice_;  // the device of the current open
    UniqueFd fd_;
    PortState state_ = PortState::closed;
    LineSettings settings_;
    termios saved_{};         // what the device had before the open
    bool exclusive_ = false;  // the open took the driver's exclusive mode
    LatencyChange latency_;   // what the open's lowerLatency() changed
    OpenFailure failure_;
    LineLoss loss_;
    ReadAhead ahead_{kReadAhead};
    bool foundEmpty_ = false;  // the last look at the driver found nothing
    CaptureWatch watch_;       // the settings held, counts, other openers
};

}  // namespace rte::serial

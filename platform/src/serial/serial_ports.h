// COM 1 and COM 2: the two serial ports of the run, over POSIX termios.
// This module is the only place that makes termios calls.
//
// Contract:
//  - Ports are numbered 1 and 2; any other number gives kBadPort and
//    touches nothing (read() then returns at once, there is no time-out
//    to wait for).
//  - Each port is closed, open or failed.  A failed port was open until a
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
//    (`where`), the device (`subject`), the errno and the cause, and the
//    result is the report's code (util/result.h):
//    kBadSetting for settings that validate() refuses, kOpenFailed for a
//    device that is missing, not permitted, busy, not a terminal, or that
//    refuses the settings; lastFailure() keeps the cause for the window.
//    The queue sizes are checked but not applied:
//    both queues belong to the driver.
//  - Before the rate is set (the line only quieted, and given back), a
//    rate the port's chip cannot make
//    (chip_rates.h: the driver sysfs names for the device, under the
//    folder setSysRoot() gave) fails the open with kOpenFailed, the cause
//    Unsupported and the chip's reach ("5 bauds (FTDI FT232R: de 184 a
//    3000000 bauds)"): some drivers set what they can and hand the asked
//    rate back, so the read-back below would not see it.
//  - After applying the settings the open reads back what the driver
//    holds: data bits, parity, stop bits or a rate it did not take fail
//    the open with that cause ("the device does not take mark parity").
//  - Once the port is its own (the lock taken, no other opener seen), the
//    open takes the driver's exclusive mode (TIOCEXCL: any later open by a
//    process that is not root fails with EBUSY) except on a
//    pseudo-terminal, where the flag would outlive a holder that was
//    killed; the close gives it up.  An open refused with EBUSY names the
//    holder where it can ("in use by duotap (pid 4242)").  While the port
//    is open, other openers are looked for again about once a second, off
//    the read path (opener_watch.h); openedMeanwhile() names the first one
//    seen since the open or the capture's start, and takeNotices() tells
//    it after a capture ("COM1: cat (pid 77) ha obert el port durant la
//    captura; els octets que hagi llegit no hi són").
//    It then asks the driver for low latency where it has such a mode
//    (adapter.h), and lowers a USB adapter's latency timer (its sysfs
//    file under the folder setSysRoot() gave); the close gives both back
//    as they were found.
//  - Settings hold: setCtsMode() applies the open's whole settings with
//    the handshake as asked, so whatever another program changed is put
//    back, and flushIn() starts a capture: the settings of the open put
//    back, the driver's error counts taken (capture_watch.h).  During a
//    capture, a read() that goes past the bytes already read ahead looks
//    at the settings, at most every 20 ms: a change another program
//    made is put back at once, and the bytes it may have touched are
//    noted (from the last byte in before the last look that found the
//    settings right to the last byte in when they were put back, those
//    still waiting included).  takeNotices() then tells, per port, such a
//    change (put back too if it is there still) with the part of the
//    capture it may have touched, by the port's byte numbers and by the
//    seconds into the capture, and what the error counts grew by, and
//    ends the capture.  A rate
//    setLineRate() asked for and the driver did not take is told there
//    too, with the rate the line really runs at.
//  - A hang-up reads "line hung up" whichever call meets it first;
//    lastLoss() keeps the facts of the failure until the next open.
//  - close() gives back the lock and the terminal settings the device had
//    before the open, dropping what waits first, all but the echo and the
//    driver's own XON/XOFF, which stay off so that the port's next open is
//    quiet from its first instant (quiet.h); closing a closed port does
//    nothing and returns 0.  A failed open gives the settings back the
//    same way, and exactly as found, dropping nothing, when the port was
//    never its own (the lock or another program had it).
//  - read() reads up to buffer.size() bytes and waits at most the port's
//    time-out in all; it returns the number of bytes read (0 when nothing
//    came).  What is already waiting is taken without waiting.  Each open
//    port reads ahead: one read() of the driver takes all it holds, and
//    later reads are served from that (read_ahead.h) until it runs dry.
//    A port whose driver was found empty goes straight to the wait next
//    time, without a read() that would only fail with EAGAIN.
//  - Arrival order: a read that has found nothing and waits ends at once,
//    with nothing read, while input waits at the other open port or as
//    soon as input (or a hang-up) reaches it, provided that port has been
//    read (or flushed by flushIn()) since this port's previous read: two
//    ports read in turn never hold each other up, from the first read of
//    a capture on, while a port nobody reads never cuts another's wait
//    short more than once (so such a loop cannot spin).  A read that has
//    bytes waits for the rest as usual.  The waits are port_wait.h's.
//  - On a port that is not open read() sleeps the whole time-out, then
//    returns kNotOpen, so a loop polling a dead port never spins.  When
//    the driver fails in the middle of a read the bytes read so far are
//    returned (kIoError when there were none) and the port is failed from
//    then on.  The waiting is on CLOCK_MONOTONIC with one deadline per
//    call; signals do not shorten or lengthen it.  A wait that ends well
//    past its deadline (the thread stopped, or held off its CPU) looks
//    at the ports once more before it gives nothing, so what came
//    meanwhile is not left for after the other port's.  The first wait of a
//    thread lowers that thread's timer slack, so that a 1 ms time-out ends
//    close to 1 ms and not 50 us later.
//  - Time-outs belong to the COM number, open or not: 10 s until set;
//    setTimeout() takes 0 .. 1e6 seconds (0: take what waits, never wait).
//  - flushIn()/flushOut() discard what waits to be read / to be sent (they
//    do not send anything); flushIn() drops the read-ahead too.  A
//    flushIn() of one port while the other has been flushed by one and not
//    read since discards the other's input again beside this port's: a
//    capture that flushes both ports starts both lines at one moment.
//    inQueueLength() counts the bytes waiting, read ahead or not, once
//    decoded (it takes what the driver holds into the read-ahead).
//    setCtsMode() turns CTS/RTS handshake on or off.  They return 0 (or
//    the count), kNotOpen when the port is not open, kIoError when the
//    driver refuses.  A refusal saying the device is gone (EIO, ENXIO,
//    ENODEV: unplugged, hung up) fails the port as a read would, so the
//    user hears of it even from a program that never reads the port.
//  - setLineRate() changes the rate of an open port to any positive rate
//    through termios2 and leaves the other settings alone (this is what an
//    emulated UART's divisor latch drives); lineRate() reads back the rate
//    the driver holds.  A rate the port's chip cannot make is refused
//    (kNotSupported, reported, and told with the notices), the line
//    left as it was.  chip() is the chip behind an open port, uartPlace()
//    where its UART's registers are (adapter_info.h).  This module never calls
//    into the I/O-port module.
//  - openSettings() gives the settings the last successful open applied,
//    while the port is open.
//  - waitForInput() waits, at most `seconds` (one deadline on
//    CLOCK_MONOTONIC, resumed after signals; a zero wait, or one a signal
//    or a stop held past its deadline, still looks once), until input or
//    a hang-up
//    waits at either open port or `wake` (a descriptor, -1 for none) is
//    readable, for a reader that takes each port's bytes as they come
//    with a zero time-out.  It returns a mask, bit 0 for COM1 and bit 1
//    for COM2, of the ports whose next read has something to tell (bytes
//    read ahead at once, without a wait); 0 when the time passed or only
//    `wake` woke it; kNotOpen, after sleeping the time, when neither port
//    is open and there is no `wake`.  It reads nothing.  It waits in
//    port_wait.h's sets as read() does: `wake` is registered by the first
//    wait that names it and stays so until a wait names another
//    descriptor, or -1; close it only after that (or after the Ports).
//  - errorCounts() gives the driver's error counts of an open port
//    (TIOCGICOUNT), nothing where its driver keeps none or the port is not
//    open.
//  - Nothing here blocks except read() and waitForInput(); nothing here
//    writes to a port.
//  - keepForLastResort(): from then on every open port is also recorded in
//    serial/last_resort.h, so that a second quit signal gives it back as
//    close() does.  The engine sets it for its own ports.
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/adapter.h"
#include "serial/adapter_info.h"
#include "serial/capture_watch.h"
#include "serial/line_driver.h"
#include "serial/line_settings.h"
#include "serial/open_failure.h"
#include "serial/opener_watch.h"
#include "serial/port_wait.h"
#include "serial/read_ahead.h"
#include "serial/termios2.h"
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

// Why a driver call on `fd` failed with `err`, as the user reads it: the
// same words ("line hung up") whichever call meets a hang-up first.
std::string lineCause(int fd, int err);

class Ports {
public:
    static constexpr int kPortCount = 2;
    static constexpr double kDefaultTimeout = 10.0;
    static constexpr double kMaxTimeout = 1e6;

    // Failures are reported to `diagnostics` (null: stderr).
    Ports(std::string com1Device, std::string com2Device,
          Diagnostics* diagnostics = nullptr);
    ~Ports();
    Ports(const Ports&) = delete;
    Ports& operator=(const Ports&) = delete;

    // `device` names another device for this open; empty: the port's own.
    int open(int port, const LineSettings& settings,
             std::string_view device = {});
    int close(int port);
    int read(int port, std::span<unsigned char> buffer);
    int flushIn(int port);
    int flushOut(int port);
    int inQueueLength(int port);
    int setCtsMode(int port, bool on);
    int setTimeout(int port, double seconds);
    int setLineRate(int port, long baud);
    int waitForInput(double seconds, int wake = -1);
    std::optional<LineCounts> errorCounts(int port) const;
    // Another program seen with the port open since the open, or since the
    // capture's start: nothing when none, or the port is not open.
    std::optional<std::string> openedMeanwhile(int port);
    void keepForLastResort() { lastResort_ = true; }
    // The folder standing in for / where the adapters' sysfs is read.
    void setSysRoot(std::string root) { sysRoot_ = std::move(root); }
    std::optional<Chip> chip(int port) const;            // adapter_ports.cpp
    std::optional<UartPlace> uartPlace(int port) const;  // adapter_ports.cpp

    double timeout(int port) const;   // kBadPort for a bad number
    long lineRate(int port) const;    // negative when not open
    PortState state(int port) const;  // closed for a bad number
    std::optional<LineSettings> openSettings(int port) const;
    const std::string& device(int port) const;  // "" for a bad number
    // The device the port was last opened on (or tried); "" for a bad
    // number.
    const std::string& openDevice(int port) const;
    // Why the port's last open failed; cause None after a good one.
    const OpenFailure& lastFailure(int port) const;
    // Why the port failed after its last open (lost false while it is
    // open, closed, or its open failed); kept until the next open.
    const LineLoss& lastLoss(int port) const;

    // What the window should be told since the last call, in Catalan, one
    // line each; ends the capture each port was in.
    std::vector<std::string> takeNotices();
    // Tests: a stand-in for the terminal driver (see line_driver.h).
    void useDriver(std::unique_ptr<LineDriver> driver);
    // Tests: how often a capture's reads look at the settings (20 ms).
    void lookAtSettingsEvery(std::chrono::steady_clock::duration d) {
        for (Port& p : ports_) p.watch.lookEvery(d);
    }

private:
    // Bytes read ahead per port: more than a driver's queue and the
    // buffers in front of it hold, so one count sees all that waits.
    static constexpr std::size_t kReadAhead = 65536;

    struct Port {
        Port(OpenerWatch& openers, int slot) : watch(openers, slot) {}
        std::string device;      // the port's own device
        std::string openDevice;  // the device of the current open
        UniqueFd fd;
        PortState state = PortState::closed;
        LineSettings settings;
        termios saved{};         // what the device had before the open
        bool exclusive = false;  // the open took the driver's exclusive mode
        LatencyChange latency;   // what the open's lowerLatency() changed
        double timeout = kDefaultTimeout;
        OpenFailure failure;
        LineLoss loss;
        ReadAhead ahead{kReadAhead};
        CaptureWatch watch;       // the settings held, counts, other openers
        bool foundEmpty = false;  // the last look at the driver found nothing
        std::uint64_t lastRead = 0;  // read or flushed last, in reads_ order
        bool startDue = false;       // flushed by flushIn(), not read since
    };

    int slotOf(const Port& p) const;
    Port* find(int port);
    const Port* find(int port) const;
    void say(Code code, int port, const std::string& device, int err,
             std::string cause);
    // Reported as kIoError, with the errno behind it (0: none).
    void fail(int port, Port& p, std::string_view cause, int err = 0);
    void release(Port& p);
    // After a driver call failed (errno): fails the port when the device
    // is gone; kIoError.
    int refused(int port, Port& p);
    // One read() of what the driver holds into the read-ahead: 1 when
    // bytes came, 0 when none waited, -1 after fail().
    int fill(int port, Port& p);
    // The other open port when it has been read since `previousRead`.
    Port* partner(const Port& p, std::uint64_t previousRead);

    // A rate the port's chip cannot make, told (adapter_ports.cpp).
    bool refusedByChip(int port, const Port& p, long baud);

    // read()'s work; read() itself counts what a capture took and lets
    // the capture's watch look at the settings first.
    int readPort(int port, std::span<unsigned char> buffer);
    std::uint64_t reads_ = 0;
    std::unique_ptr<LineDriver> driver_ = std::make_unique<LineDriver>();
    PortWait waits_;
    OpenerWatch openers_;
    std::vector<std::string> notices_;
    std::array<Port, kPortCount> ports_{{{openers_, 0}, {openers_, 1}}};
    bool lastResort_ = false;
    std::string sysRoot_;
    Diagnostics* diagnostics_;
};

}  // namespace rte::serial

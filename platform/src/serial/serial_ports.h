// COM 1 and COM 2: the pair of serial ports of the run.  Each port is an
// OpenPort (open_port.h: the open sequence, the read-ahead, the release)
// with its capture's watch (capture_watch.h); the pair numbers them,
// keeps their time-outs, waits on both, and gives way between them so
// that two lines read in turn keep their arrival order.  These three
// (serial_ports*, open_port*, capture_watch*) are the only place that
// makes termios calls.
//
// Contract:
//  - Ports are numbered 1 and 2; any other number gives kBadPort and
//    touches nothing (read() then returns at once, there is no time-out
//    to wait for).
//  - open(), close(), flushOut(), inQueueLength(), setCtsMode(),
//    lineRate(), openSettings(), chip(), uartPlace(), errorCounts(),
//    state(), device(), openDevice(), lastFailure() and lastLoss() are
//    the numbered port's (open_port.h), the open refusing the device the
//    other port has open; close() returns 0.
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
//  - While a port is open, other openers are looked for again about once
//    a second, off the read path (opener_watch.h); openedMeanwhile()
//    names the first one seen since the open or the capture's start, and
//    takeNotices() tells it after a capture (the program and its pid:
//    "cat (pid 77)").
//  - takeNotices() hands what it tells as facts (util/port_facts.h), each
//    also told to the diagnostics in English as it is found; the window
//    words them (ui/port_text.h).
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
//    They return 0, kNotOpen when the port is not open, kIoError when the
//    driver refuses; a refusal saying the device is gone fails the port
//    as a read would, so the user hears of it even from a program that
//    never reads the port.
//  - setLineRate() changes the rate of an open port to any positive rate
//    through termios2 and leaves the other settings alone (this is what an
//    emulated UART's divisor latch drives).  A rate the port's chip cannot
//    make is refused (kNotSupported, reported, and told with the notices),
//    the line left as it was.  This module never calls into the I/O-port
//    module.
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
//    The turns are port_turns.h's.
//  - Nothing here blocks except read() and waitForInput(); nothing here
//    writes to a port.
//  - keepForLastResort(): from then on every open port is also recorded in
//    serial/last_resort.h, so that a second quit signal gives it back as
//    close() does.  The engine sets it for its own ports.
#pragma once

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
#include "serial/line_driver.h"
#include "serial/line_settings.h"
#include "serial/open_failure.h"
#include "serial/open_port.h"
#include "serial/port_turns.h"
#include "util/diagnostics.h"

namespace rte::serial {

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
    void keepForLastResort() { shared_.lastResort = true; }
    // The folder standing in for / where the adapters' sysfs is read.
    void setSysRoot(std::string root) { shared_.sysRoot = std::move(root); }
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

    // What is to be told since the last call, as facts; ends the capture
    // each port was in.
    std::vector<Notice> takeNotices();
    // Tests: a stand-in for the terminal driver (see line_driver.h).
    void useDriver(std::unique_ptr<LineDriver> driver);
    // Tests: how often a capture's reads look at the settings (20 ms).
    void lookAtSettingsEvery(std::chrono::steady_clock::duration d) {
        for (OpenPort& p : ports_) p.watch().lookEvery(d);
    }

private:
    OpenPort* find(int port);
    const OpenPort* find(int port) const;
    OpenPort& other(const OpenPort& p) { return ports_[1 - p.slot()]; }
    void say(Code code, int port, const std::string& device, int err,
             std::string cause);
    // The other open port when it has been read since `previousRead`.
    OpenPort* partner(const OpenPort& p, std::uint64_t previousRead);

    // A rate the port's chip cannot make, told (adapter_ports.cpp).
    bool refusedByChip(int port, const OpenPort& p, long baud);

    // read()'s work; read() itself counts what a capture took and lets
    // the capture's watch look at the settings first.
    int readPort(int port, std::span<unsigned char> buffer);

    PortShared shared_;
    std::array<OpenPort, kPortCount> ports_;
    PortTurns turns_;
    // Each COM number's time-out, open or not.
    std::array<double, kPortCount> timeouts_{kDefaultTimeout, kDefaultTimeout};
    std::vector<Notice> notices_;
};

}  // namespace rte::serial

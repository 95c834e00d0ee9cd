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
//    open.  The failure is reported once on stderr.
//  - open() always starts by closing the port.  It then opens the device
//    (O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC), checks that it is a terminal,
//    takes it exclusively (TIOCEXCL: a second opener is refused), makes it
//    raw (see line_settings.h), sets the rate (standard rates through the
//    speed constants, any other through termios2) and discards stale input.
//    On any failure the port stays closed, one line naming the port, the
//    device and the cause goes to stderr, and the result is negative:
//    kBadSetting for settings that validate() refuses, kOpenFailed for a
//    device that is missing, not permitted, busy, not a terminal, or that
//    refuses the settings; lastFailure() keeps the cause for the window.
//    The queue sizes are checked but not applied:
//    both queues belong to the driver.
//  - close() gives back the exclusive hold and the terminal settings the
//    device had before the open; closing a closed port does nothing and
//    returns 0.
//  - read() reads up to buffer.size() bytes and waits at most the port's
//    time-out in all; it returns the number of bytes read (0 when nothing
//    came).  What is already waiting is taken without waiting.  On a port
//    that is not open it sleeps the whole time-out, then returns kNotOpen,
//    so a loop polling a dead port never spins.  When the driver fails in
//    the middle of a read the bytes read so far are returned (kIoError
//    when there were none) and the port is failed from then on.  The
//    waiting is on CLOCK_MONOTONIC with one deadline per call; signals do
//    not shorten or lengthen it.  The first wait of a thread lowers that
//    thread's timer slack, so that a 1 ms time-out ends close to 1 ms and
//    not 50 us later.
//  - Time-outs belong to the COM number, open or not: 10 s until set;
//    setTimeout() takes 0 .. 1e6 seconds (0: take what waits, never wait).
//  - flushIn()/flushOut() discard what waits to be read / to be sent (they
//    do not send anything).  inQueueLength() counts the bytes waiting.
//    setCtsMode() turns CTS/RTS handshake on or off.  They return 0 (or
//    the count), kNotOpen when the port is not open, kIoError when the
//    driver refuses.  A refusal saying the device is gone (EIO, ENXIO,
//    ENODEV: unplugged, hung up) fails the port as a read would, so the
//    user hears of it even from a program that never reads the port.
//  - setLineRate() changes the rate of an open port to any positive rate
//    through termios2 and leaves the other settings alone (this is what an
//    emulated UART's divisor latch drives); lineRate() reads back the rate
//    the driver holds.  This module never calls into the I/O-port module.
//  - openSettings() gives the settings the last successful open applied,
//    while the port is open.
//  - Nothing here blocks except read(); nothing here writes to a port.
#pragma once

#include <termios.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "serial/line_settings.h"
#include "serial/open_failure.h"
#include "util/unique_fd.h"

namespace rte::serial {

// Results; a port that is not open gives -1, as ComRd promises.
inline constexpr int kNotOpen = -1;
inline constexpr int kBadPort = -2;
inline constexpr int kBadSetting = -3;
inline constexpr int kOpenFailed = -4;
inline constexpr int kIoError = -5;

enum class PortState { closed, open, failed };

class Ports {
public:
    static constexpr int kPortCount = 2;
    static constexpr double kDefaultTimeout = 10.0;
    static constexpr double kMaxTimeout = 1e6;

    Ports(std::string com1Device, std::string com2Device);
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

    double timeout(int port) const;   // kBadPort for a bad number
    long lineRate(int port) const;    // negative when not open
    PortState state(int port) const;  // closed for a bad number
    std::optional<LineSettings> openSettings(int port) const;
    const std::string& device(int port) const;  // "" for a bad number
    // Why the port's last open failed; cause None after a good one.
    const OpenFailure& lastFailure(int port) const;

private:
    struct Port {
        std::string device;      // the port's own device
        std::string openDevice;  // the device of the current open
        UniqueFd fd;
        PortState state = PortState::closed;
        LineSettings settings;
        termios saved{};  // what the device had before the open
        double timeout = kDefaultTimeout;
        OpenFailure failure;
    };

    Port* find(int port);
    const Port* find(int port) const;
    void fail(int port, Port& p, std::string_view cause);
    void release(Port& p);
    // After a driver call failed (errno): fails the port when the device
    // is gone; kIoError.
    int refused(int port, Port& p);
    // Reads what waits without waiting: bytes read, or -1 after fail().
    int readWaiting(int port, Port& p, std::span<unsigned char> buffer);

    std::array<Port, kPortCount> ports_;
};

}  // namespace rte::serial

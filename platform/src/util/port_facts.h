// What the serial ports and the I/O ports know, as plain facts: why an
// open failed (the kind of cause, the device, the errno, the setting or
// the rate that was not taken), and the notices told after a capture.
// The modules below the UI fill them in and word them in English for
// stderr; each other reader (the window: ui/port_text.h) puts them in its
// own words, so no module below the UI holds a sentence of the window's.
//
// Contract:
//  - Plain data, no behaviour: nothing here touches a device or prints.
//  - An OpenFailure with cause None says the last open succeeded (or none
//    was made); its other fields are then empty.
//  - `refused` names the setting behind a BadSetting or Unsupported cause
//    (What::nothing when no one setting is to blame); `chip` is set
//    instead when the port's USB adapter cannot make the rate; `otherPort`
//    is the COM number that has the device open, for SameDevice.
//  - A Notice is one thing told after something that went well, by kind:
//    another program's change of the settings during a capture (put back)
//    and the part of the capture it may have touched; another program that
//    opened the port during it; what the driver's error counts grew by; a
//    rate the driver did not take, or the chip cannot make; a divisor latch
//    the I/O ports did not write, and why.  `port` is the COM number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace rte {

enum class OpenCause {
    None,         // the last open succeeded (or none was made)
    NoDevice,     // no device named for the port
    BadSetting,   // a setting the port open does not take (0 baud)
    Denied,       // no permission on the device
    Missing,      // no such device
    Busy,         // another program holds it
    SameDevice,   // the other port has it open
    NotSerial,    // not a terminal at all
    Unsupported,  // the device refuses the settings
    Other,
};

// A setting a port did not take, as asked.
struct RefusedSetting {
    enum class What { nothing, rate, dataBits, parity, stopBits };
    What what = What::nothing;
    long asked = 0;  // the rate, the data bits, the parity code (0 none,
                     // 1 odd, 2 even, 3 mark, 4 space), the stop bits
    // What::rate read back from the driver: what the line runs at
    // instead; nothing when the driver refused the rate outright.
    std::optional<long> runs{};
};

// A rate the chip of a port's USB adapter cannot make, and why: outside
// its reach, not one it makes at all, or made too far off.
struct ChipRefusal {
    enum class Why { outOfReach, cannotMake, tooFarOff };
    Why why = Why::outOfReach;
    std::string chip{};  // as the user reads it: "FTDI FT232R"
    long asked = 0;
    long lowest = 0, highest = 0;  // the chip's reach
    double made = 0;               // tooFarOff: what it would run at
};

struct OpenFailure {
    OpenCause cause = OpenCause::None;
    std::string device{};
    int err = 0;  // errno behind it; 0 when none
    RefusedSetting refused{};
    std::optional<ChipRefusal> chip{};
    int otherPort = 0;
};

namespace notice {

// The bytes of a capture (by the port's numbers, from 1) that may have come
// in under another program's settings, and when; none when last < first.
struct SettingsChanged {
    int port = 0;
    std::uint64_t first = 0, last = 0;
    double from = 0, to = 0;  // seconds into the capture
};
struct OpenedMeanwhile {
    int port = 0;
    std::string who{};  // "cat (pid 77)"
};
// What the driver's error counts grew by during a capture; lost bytes are
// its overruns and buffer overruns together.
struct LineErrors {
    int port = 0;
    unsigned long frame = 0, parity = 0, lost = 0, breaks = 0;
};
struct RateNotTaken {
    int port = 0;
    long asked = 0;
    long runs = 0;  // what the driver holds
};
struct RateRefused {
    int port = 0;
    ChipRefusal why{};
};
// A divisor latch not written at `at`: the port is not open, is the UART
// at `base` instead, is a USB adapter (`chip`), or has no UART on I/O
// ports.
struct DivisorNotWritten {
    enum class Why { notOpen, otherUart, usbAdapter, noUart };
    int port = 0;
    Why why = Why::notOpen;
    unsigned at = 0;
    std::string device{};  // the port's open device
    unsigned base = 0;     // otherUart
    std::string chip{};    // usbAdapter
};

}  // namespace notice

using Notice = std::variant<notice::SettingsChanged, notice::OpenedMeanwhile,
                            notice::LineErrors, notice::RateNotTaken,
                            notice::RateRefused, notice::DivisorNotWritten>;

}  // namespace rte

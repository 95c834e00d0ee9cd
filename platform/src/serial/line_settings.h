// The settings of one serial line (serial_line.h: the values, in the
// coding of OpenComConfig) and their translation into a termios record.
//
// Contract:
//  - validate() accepts baud 1..4294967295, parity 0 none, 1 odd, 2 even,
//    3 mark, 4 space, data bits 5..8, stop bits 1 or 2 and queue sizes
//    1..65536; anything else is refused with a reason naming the setting.
//  - makeRaw() turns a termios record into the raw line the ports use:
//    no echo, no line discipline, no character translation, CLOCAL|CREAD,
//    bytes with line errors passed as they came (no IGNPAR, INPCK, PARMRK)
//    and a break as 0x00,
//    no flow control (neither CTS/RTS nor XON/XOFF), byte-wise reads
//    (VMIN 1, VTIME 0: on the non-blocking descriptor the ports use, an
//    empty line reads EAGAIN and the waiting is done by ppoll), and the
//    character format of the settings.  The rate is set apart:
//    standardSpeed() gives the speed constant of a standard rate, or
//    nothing for a rate that needs termios2 (see termios2.h).
//  - notTaken() tells what of the settings a driver's record does not hold,
//    as facts; settingText() names it in English.
//  - Nothing here touches a device.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "serial_line.h"
#include "util/port_facts.h"

namespace rte::serial {

using rte::LineSettings;
using rte::Parity;

// Empty when the settings are valid, else why not (e.g. "parity 5").
std::optional<std::string> validate(const LineSettings& s);

// The speed constant (B9600 ...) of a standard rate.
std::optional<speed_t> standardSpeed(long baud);

// Raw mode and the character format of `s` (data bits, parity, stop bits);
// the rate fields are left alone.  `s` must be valid.
void makeRaw(termios& t, const LineSettings& s);

// Hardware handshake (CTS/RTS) on or off.
void setHardwareHandshake(termios& t, bool on);

// What of `s` the driver's record `got` (read back after applying) and its
// `rate` do not hold: data bits, parity, stop bits, then the rate (which
// may be off by up to 3 %, what a UART's divisor makes of it; `runs` then
// holds the rate read back).  A
// pseudo-terminal has no wire and always reads back 8 bits without parity
// (it keeps the parity kind and the stop bits), so `pty` leaves those two
// out.  Nothing when everything was taken.
std::optional<RefusedSetting> notTaken(const LineSettings& s,
                                       const termios& got, unsigned rate,
                                       bool pty);
// The setting as stderr names it: "8 data bits", "mark parity", "2 stop
// bits", "10400 baud (it runs at 9600)"; "" for What::nothing.
std::string settingText(const RefusedSetting& r);

}  // namespace rte::serial

// A tap never transmits: what keeps a port quiet from the first moment of
// its open, and the one way a port is given back.
//
// A terminal driver answers a line by itself: it echoes what it receives
// (the fresh settings of most drivers have ECHO on), sends STOP when its
// input fills under IXOFF, and turns a received newline into two bytes of
// echo.  On a K-line interface TX and RX share one wire, on a Y-cable the
// adapter's TX may be wired: any such byte lands on the link under test.
//
// Contract:
//  - quiet() clears, in a termios record, everything that makes the driver
//    put a byte on the line of its own accord: every kind of echo,
//    canonical input with its edit and signal characters, output
//    processing, XON/XOFF in both directions.  The character format, the
//    rate and the modem flags (HUPCL, CLOCAL) stay as they were; VMIN/VTIME
//    are those of the ports' reads (line_settings.h).  It returns whether
//    anything changed.
//  - giveBack() puts the settings found at the open back with one
//    tcsetattr(TCSANOW).  With `ours` (the port was this open's), what
//    waits in both directions is dropped first, and the settings go back
//    without the bits with which the driver or its chip speaks on its own:
//    every kind of echo (ECHO, ECHOE, ECHOK, ECHONL, ECHOCTL, ECHOKE,
//    ECHOPRT), IXOFF (a STOP sent when input fills) and IXON (which
//    ftdi_sio and pl2303 hand to the chip's own XON/XOFF handshake, whose
//    XOFF goes out when nobody reads a closed port).  Everything else
//    found goes back as it was.  Why: the 8250 and usb-serial drivers
//    keep a closed port's settings and hand them to its next open, whose
//    first bytes come in before any program can make the line raw; left
//    quiet, every later open is quiet from its first instant.  A
//    pseudo-terminal keeps them likewise while its far end is open.
//    Dropping what waits matters too: bytes the link sent while the port
//    was ours that the driver has not yet handed to its line discipline
//    would otherwise be taken in under the settings given back.  Without
//    `ours` (an open that never owned the port: another holds it) the
//    found settings go back exactly and nothing of the holder's is
//    dropped.  With `exclusive` the driver's exclusive mode this open
//    took (TIOCEXCL) is given up first.  It makes only async-signal-safe
//    calls.
//  - Neither waits for the line to drain, and neither writes to it.
#pragma once

#include <termios.h>

namespace rte::serial {

bool quiet(termios& t);
void giveBack(int fd, const termios& found, bool ours, bool exclusive);

}  // namespace rte::serial

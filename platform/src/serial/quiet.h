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
//    tcsetattr(TCSANOW).  With `discard`, what waits in both directions is
//    dropped first: bytes the link sent while the port was ours that the
//    driver has not yet handed to its line discipline would otherwise be
//    taken in under the found settings, and echoed if those echo.  Without
//    it (an open that never owned the port: another holds it) nothing of
//    the holder's is dropped.  With `exclusive` the driver's exclusive
//    mode this open took (TIOCEXCL) is given up first.  It makes only
//    async-signal-safe calls.
//  - Neither waits for the line to drain, and neither writes to it.
#pragma once

#include <termios.h>

namespace rte::serial {

bool quiet(termios& t);
void giveBack(int fd, const termios& found, bool discard, bool exclusive);

}  // namespace rte::serial

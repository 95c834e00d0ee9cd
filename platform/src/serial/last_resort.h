// The serial ports given back from a signal handler: when a second quit
// signal ends the process where it stands, the lines must still get their
// settings back, as a close gives them.
//
// Contract:
//  - keep(slot, fd, saved, exclusive, latency) records the descriptor of
//    an open port, the settings it had before the open, whether the open
//    took the driver's exclusive mode and what it changed of its latency
//    (adapter.h); forget(slot) drops the record, and
//    must come before the descriptor is closed.  Slots are 0 and 1.
//  - giveBackAll() restores each kept port's settings as close() does
//    (quiet.h: what waits dropped first, so none of it is echoed), closes the
//    descriptor (which gives up the port's lock) and forgets it.  It makes only
//    async-signal-safe calls on data set up beforehand, so a signal
//    handler may run it.  A port forgotten meanwhile is left alone.
//  - Only the engine's own ports are kept (serial_ports.h, lastResort),
//    so the ports of a test's second engine never take a slot.
#pragma once

#include <termios.h>

#include "serial/adapter.h"

namespace rte::serial::last_resort {

void keep(int slot, int fd, const termios& saved, bool exclusive,
          const LatencyChange& latency);
void forget(int slot);
void giveBackAll();

}  // namespace rte::serial::last_resort

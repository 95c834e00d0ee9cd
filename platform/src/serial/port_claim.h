// One owner per port: who else has a serial device.
//
// Our own runs arbitrate a device with flock(): the kernel drops the lock
// when its holder dies, however it dies, and it binds root as well, so two
// runs never share a port and a crash never locks one out.  The exclusive
// terminal flag, TIOCEXCL, is taken beside it where the driver drops it at
// the last close (serial_ports.h): it keeps out other programs that are not
// root, but it outlives a killed holder on a pseudo-terminal whose far end
// stays open, so it is never taken there.  Other programs take no lock;
// where /proc lets us see their descriptors, they are found by looking, at
// the open and again while the port is ours (opener_watch.h).
//
// Contract:
//  - lock() takes the device open on `fd` for this open file
//    (LOCK_EX|LOCK_NB); nothing when taken, else why not, naming the
//    holder where /proc/locks shows it ("in use by duotap (pid 4242)").
//  - otherOpener() names a process other than this one that has the
//    device `dev` (an fstat of it) open ("cat (pid 77)"), or nothing.  The
//    far end of a pseudo-terminal (a process holding its master, which
//    may keep the port end open to keep the line up) is not another
//    opener.  Processes whose descriptors we may not read are not seen.
//    A process that has the device open only for a moment (a second run
//    that lost the lock and is closing it) is waited for briefly, so two
//    runs started together do not both give up.
//  - Neither call changes the device; only otherOpener() may wait (at
//    most a few tens of milliseconds, when it finds an opener).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace rte::serial {

std::optional<std::string> lock(int fd);
// True for a pseudo-terminal's port end (`dev` an fstat of it).
bool isPseudoTerminal(const struct stat& dev);
std::optional<std::string> otherOpener(const struct stat& dev);
// Who holds the device `path` names, for an open() refused as busy (the
// driver's exclusive mode): the holder of its lock, else another program
// that has it open; nothing when neither is seen.
std::optional<std::string> holderOf(const std::string& path);

}  // namespace rte::serial

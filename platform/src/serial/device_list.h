// The serial devices present on the machine, as the device chooser and
// --list-ports offer them.
//
// Contract:
//  - Nothing here opens a device: what is present is read from the file
//    system alone (the names under /dev/serial/by-id and the tty classes
//    under /sys/class/tty), so listing never disturbs a line in use and
//    never waits.
//  - USB adapters come under their stable /dev/serial/by-id names, each
//    with the adapter's product name (from sysfs, else from the by-id name)
//    and the kernel name it stands for: "FT232R USB UART (ttyUSB0)".  An
//    adapter without a by-id name comes under /dev/<name>.
//  - On-board ports (ttyS*) come only where the kernel found a UART behind
//    them (sysfs `type` not 0): the thirty-two placeholders of a PC kernel
//    are left out.
//  - `root` stands in for "/" (tests hand in a folder built like /dev and
//    /sys); "" means the real one.  A folder that is missing gives no
//    entries, never an error.
//  - The order is stable: by-id names sorted, then the other devices
//    sorted by kernel name.
//  - describeDevice() gives the short name of a device for a window title,
//    "ttyUSB0 (FT232R USB UART)" or "pts/3": the kernel name under /dev of
//    what `path` resolves to, and the product name when sysfs has one; a
//    path outside /dev (a virtual line's link) by its own folder and name,
//    as the user chose it ("line1/com1").
#pragma once

#include <string>
#include <vector>

namespace rte::serial {

struct DeviceEntry {
    std::string path;  // what to open: /dev/serial/by-id/... or /dev/ttyS0
    std::string description;  // "FT232R USB UART (ttyUSB0)", "ttyS0 (16550A)"
};

std::vector<DeviceEntry> listDevices(const std::string& root = {});

std::string describeDevice(const std::string& path,
                           const std::string& root = {});

}  // namespace rte::serial

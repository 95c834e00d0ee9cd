// Which chip and which driver stand behind a serial device, as the kernel
// tells it in sysfs, and where a UART's registers sit, as its driver tells
// it (TIOCGSERIAL).
//
// Contract:
//  - adapterOf() reads, without opening the device: the kernel name of
//    what `device` resolves to (its path under /dev, a '/' written '!' as
//    sysfs writes it: /dev/pts/3 is "pts!3"), the driver bound to it
//    (/sys/class/tty/NAME/device/driver: "ftdi_sio"), and from the USB
//    device above it its release number (bcdDevice, hex: which FTDI chip)
//    and product name.  `root` stands in for "/" for the sysfs part only
//    (tests); "" is the real one.  What sysfs does not have is left empty
//    (0 for bcdDevice): a pseudo-terminal has no driver there.
//  - chipOfDevice() is chipFor() (chip_rates.h) of what adapterOf() found.
//  - uartPlace() asks the driver of an open descriptor where its UART's
//    registers are: the I/O port base and the UART type, only for a port
//    on I/O ports with a UART found behind it (type not 0); nothing for a
//    USB adapter (no I/O base), a pseudo-terminal (no such request) or a
//    memory-mapped UART.
//  - Nothing here writes anything.
#pragma once

#include <optional>
#include <string>

#include "serial/chip_rates.h"

namespace rte::serial {

struct AdapterInfo {
    std::string name;    // "ttyUSB0", "pts!3"
    std::string driver;  // "ftdi_sio", "" when sysfs names none
    unsigned bcdDevice = 0;
    std::string product;  // "FT232R USB UART", ""
};

AdapterInfo adapterOf(const std::string& device, const std::string& root = {});
std::optional<Chip> chipOfDevice(const std::string& device,
                                 const std::string& root = {});

struct UartPlace {
    unsigned long base;  // I/O port of its first register (0x3f8)
    int type;            // the serial core's UART type (4: 16550A)
};
std::optional<UartPlace> uartPlace(int fd);

}  // namespace rte::serial

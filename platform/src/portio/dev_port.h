// The machine's I/O ports through a device file: byte `address` of the
// file is I/O port `address` (/dev/port on Linux; needs root).
//
// Contract:
//  - The device is opened at the first access, not before, so nothing
//    touches hardware unless a program really makes an I/O-port call.
//  - When it cannot be opened, one report (kOpenFailed, where "I/O ports")
//    names the device, the errno and the cause; from then on reads give 0xFF
//    and writes are dropped (it is not opened again).  A read or write that
//    fails later is reported once in the same way and behaves the same.
//  - Each access is one pread()/pwrite() of one byte at offset `address`.
//  - The eight registers at 0x3F8 (COM1's UART) and 0x2F8 (COM2's) are
//    reached only while that COM port is open on the UART whose registers
//    are there, as its driver says (serial::uartPlace: I/O base and a
//    UART type); a port on a USB adapter, a pseudo-terminal, a UART
//    elsewhere or a port not open leaves them untouched, whatever sits at
//    that address (the console, a modem).  Accesses there go to a stand-in
//    register file instead (emulated_uart.h), so a program's sequence runs
//    as written; on a USB adapter (a chip of chip_rates.h) the
//    divisor written there is asked of the adapter's driver as a rate,
//    which refuses what the chip cannot make.  Each time a program sets
//    the divisor-latch bit of such a port, why nothing is written is told:
//    on stderr (a kOk report about the I/O ports) and as a
//    DivisorNotWritten notice through takeNotices().  Writing there needs no
//    device: it is opened (and a failure told) at the first access all the
//    same, and reads give 0xFF without it, but an adapter's rate goes to its
//    driver whether it opened or not (and only that is told then).
//  - `where` stands in for the driver's answer (tests); by default the
//    serial ports are asked.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "portio/emulated_uart.h"
#include "portio/port_io.h"
#include "serial/adapter_info.h"
#include "util/diagnostics.h"
#include "util/unique_fd.h"

namespace rte::portio {

class DevPort final : public PortIo {
public:
    using UartLocator =
        std::function<std::optional<serial::UartPlace>(int com)>;

    DevPort(std::string device, serial::Ports& ports,
            Diagnostics* diagnostics = nullptr, UartLocator where = {});

    std::uint8_t inp(std::uint16_t address) override;
    void outp(std::uint16_t address, std::uint8_t value) override;
    std::vector<Notice> takeNotices() override;

private:
    bool ready();
    void reportOnce(Code code, const std::string& what, int err);
    // The COM (1, 2) whose UART registers `address` is one of, else 0.
    static int comOf(std::uint16_t address);
    // True when the registers of `com` are the open port's own UART.
    bool reachable(int com) const;
    // A USB adapter's chip: the divisor goes to the driver as a rate.
    bool usbAdapter(int com) const;
    void tellNotWritten(int com);

    std::string device_;
    serial::Ports& ports_;
    Diagnostics* diagnostics_;
    UartLocator where_;
    EmulatedUarts standIn_;
    std::vector<Notice> notices_;
    UniqueFd fd_;
    bool tried_ = false;
    bool reported_ = false;
};

}  // namespace rte::portio

// Direct I/O-port access (inp/outp/outpw), by one of two backends.
//
// Contract:
//  - create("emulate", ...) gives the emulated 16550 pair of COM1 (0x3F8)
//    and COM2 (0x2F8), see emulated_uart.h; it never touches hardware.
//    create("hw", device, ...) reaches the machine's I/O ports through
//    `device` (/dev/port, or a plain file in tests): address = offset;
//    the registers of COM1's and COM2's UARTs only where those ports are
//    the UARTs at 0x3F8 and 0x2F8 (see dev_port.h).
//    Any other mode gives null with `why` set.  create() opens nothing.
//  - Addresses are 0 .. 0xFFFF and values bytes; inp() returns 0 .. 255.
//    An address without a register behind it reads 0xFF (as an empty bus
//    does) and ignores writes.
//  - outpw() writes the low byte at `address` and the high byte at
//    `address + 1`, in that order (the API refuses 0xFFFF, which has no
//    address + 1).
//  - None of these calls waits or fails: what cannot be done is reported
//    once to `diagnostics` (null: stderr) and then behaves as an empty bus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/port_facts.h"

namespace rte {
class Diagnostics;
}
namespace rte::serial {
class Ports;
}

namespace rte::portio {

class PortIo {
public:
    static std::unique_ptr<PortIo> create(const std::string& mode,
                                          const std::string& device,
                                          serial::Ports& ports,
                                          std::string& why,
                                          Diagnostics* diagnostics = nullptr);
    virtual ~PortIo() = default;

    virtual std::uint8_t inp(std::uint16_t address) = 0;
    virtual void outp(std::uint16_t address, std::uint8_t value) = 0;
    void outpw(std::uint16_t address, std::uint16_t value);
    // What is to be told since the last call, as facts (the hardware
    // backend's latches it did not write, util/port_facts.h).
    virtual std::vector<Notice> takeNotices() { return {}; }
};

}  // namespace rte::portio

// The emulated I/O ports: the register files of the two 16550 UARTs of
// COM1 (base 0x3F8) and COM2 (base 0x2F8), tied to the serial ports.
//
// Contract:
//  - The line control register (base + 3) reads as the open of that COM
//    port set it: bits 0-1 word length (data bits - 5), bit 2 two stop
//    bits, bits 3-5 parity (none 0, odd 0x08, even 0x18, mark 0x28, space
//    0x38); bits 6 (break) and 7 (divisor latch access, DLAB) read as last
//    written.  While the port is not open it reads as last written (0 at
//    the start).
//  - With DLAB set, base + 0 and base + 1 are the divisor latch (low and
//    high byte), read and written.  When a write clears DLAB after a
//    divisor d != 0 was written, the port's line rate becomes 115200 / d
//    baud (rounded to the nearest: 115200 / 11 gives 10473) through the
//    serial ports' rate setter, if the port is open (and `takesRate`,
//    when given, says yes for that COM); otherwise the latch is only kept.
//  - With DLAB clear: base + 0 reads 0 and drops writes (the data path
//    belongs to the serial ports), base + 1 is the interrupt enable
//    register (stored), base + 2 reads 0x01 (no interrupt pending), base
//    + 4 is the modem control register (stored), base + 5 the line status
//    (0x60, transmitter empty, plus 0x01 while input waits), base + 6 reads
//    0 and base + 7 is the scratch register.  Every other address is an
//    empty bus.
//  - The emulation never touches hardware and never writes to a line.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "portio/port_io.h"
#include "serial/line_settings.h"

namespace rte::portio {

class EmulatedUarts final : public PortIo {
public:
    static constexpr std::uint16_t kCom1Base = 0x3F8;
    static constexpr std::uint16_t kCom2Base = 0x2F8;
    static constexpr long kUartClock = 115200;  // 1.8432 MHz / 16

    // Whether a divisor written for COM `com` goes to its line's rate.
    using RateTaker = std::function<bool(int com)>;

    explicit EmulatedUarts(serial::Ports& ports, RateTaker takesRate = {})
        : ports_(ports), takesRate_(std::move(takesRate)) {}

    std::uint8_t inp(std::uint16_t address) override;
    void outp(std::uint16_t address, std::uint8_t value) override;

private:
    // The line control bits 0-5 that settings give.
    static std::uint8_t lineControlBits(const serial::LineSettings& s);

    struct Uart {
        std::uint8_t lcr = 0;
        std::uint8_t dll = 0;
        std::uint8_t dlm = 0;
        std::uint8_t ier = 0;
        std::uint8_t mcr = 0;
        std::uint8_t scr = 0;
        bool divisorWritten = false;
    };

    // The COM number (1, 2) and register offset of an address.
    struct Register {
        int com;
        int offset;
    };
    static std::optional<Register> decode(std::uint16_t address);
    void writeLineControl(int com, Uart& u, std::uint8_t value);

    serial::Ports& ports_;
    RateTaker takesRate_;
    std::array<Uart, 2> uarts_{};
};

}  // namespace rte::portio

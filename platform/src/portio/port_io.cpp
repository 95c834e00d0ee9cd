/*
 * Picks the port backend from a mode string and builds the 16-bit write out of two byte writes.
 */
#include "portio/port_io.h"

#include "portio/dev_port.h"
#include "portio/emulated_uart.h"

namespace rte::portio {

std::unique_ptr<PortIo> PortIo::create(const std::string& mode,
                                       const std::string& device,
                                       serial::Ports& ports, std::string& why,
                                       Diagnostics* diagnostics) {
    if (mode == "emulate") return std::make_unique<EmulatedUarts>(ports);
    if (mode == "hw")
        return std::make_unique<DevPort>(device, ports, diagnostics);
    why = "RTE_PORTIO: unknown mode \"" + mode + "\" (emulate or hw)";
    return nullptr;
}

// Goes through the virtual outp() twice, so either backend routes each byte by its own address.
// With DLAB set, 0x000C at 0x3F8 puts 0x0C in the low latch and 0 in the high one.
void PortIo::outpw(std::uint16_t address, std::uint16_t value) {
    outp(address, static_cast<std::uint8_t>(value & 0xFF));
    outp(static_cast<std::uint16_t>(address + 1),
         static_cast<std::uint8_t>(value >> 8));
}

}  // namespace rte::portio

// What the ports know of the chip and the UART behind each open port.
#include "serial/adapter_info.h"
#include "serial/serial_ports.h"

namespace rte::serial {

std::optional<Chip> Ports::chip(int port) const {
    const Port* p = find(port);
    if (!p || p->state != PortState::open) return std::nullopt;
    return chipOfDevice(p->openDevice, sysRoot_);
}

std::optional<UartPlace> Ports::uartPlace(int port) const {
    const Port* p = find(port);
    if (!p || p->state != PortState::open) return std::nullopt;
    return serial::uartPlace(p->fd.get());
}

bool Ports::refusedByChip(int port, const Port& p, long baud) {
    const auto c = chipOfDevice(p.openDevice, sysRoot_);
    if (!c) return false;
    const auto no = refusal(*c, baud);
    if (!no) return false;
    say(kNotSupported, port, p.openDevice, 0,
        "cannot set " + no->english + "; the line stays as it was");
    notices_.push_back("COM" + std::to_string(port) + ": no es pot posar a " +
                       no->catalan + "; la línia es queda com estava");
    return true;
}

}  // namespace rte::serial

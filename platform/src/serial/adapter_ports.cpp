// What the ports know of the chip and the UART behind each open port.
#include "serial/adapter_info.h"
#include "serial/serial_ports.h"

namespace rte::serial {

std::optional<Chip> Ports::chip(int port) const {
    const OpenPort* p = find(port);
    return p ? p->chip() : std::nullopt;
}

std::optional<UartPlace> Ports::uartPlace(int port) const {
    const OpenPort* p = find(port);
    return p ? p->uartPlace() : std::nullopt;
}

bool Ports::refusedByChip(int port, const OpenPort& p, long baud) {
    const auto c = p.chip();
    if (!c) return false;
    const auto no = refusal(*c, baud);
    if (!no) return false;
    say(kNotSupported, port, p.openDevice(), 0,
        "cannot set " + refusalText(*no) + "; the line stays as it was");
    notices_.push_back(notice::RateRefused{port, *no});
    return true;
}

}  // namespace rte::serial

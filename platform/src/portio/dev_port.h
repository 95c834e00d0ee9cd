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
#pragma once

#include "portio/port_io.h"
#include "util/diagnostics.h"
#include "util/unique_fd.h"

namespace rte::portio {

class DevPort final : public PortIo {
public:
    explicit DevPort(std::string device, Diagnostics* diagnostics = nullptr)
        : device_(std::move(device)), diagnostics_(diagnostics) {}

    std::uint8_t inp(std::uint16_t address) override;
    void outp(std::uint16_t address, std::uint8_t value) override;

private:
    bool ready();
    void reportOnce(Code code, const std::string& what, int err);

    std::string device_;
    Diagnostics* diagnostics_;
    UniqueFd fd_;
    bool tried_ = false;
    bool reported_ = false;
};

}  // namespace rte::portio

#include "portio/dev_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/report.h"

namespace rte::portio {

namespace {

std::string hex(std::uint16_t address) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(address));
    return b;
}

}  // namespace

void DevPort::reportOnce(const std::string& what, int err) {
    if (reported_) return;
    reported_ = true;
    std::string line = "I/O ports: " + device_ + ": ";
    if (!what.empty()) line += what + ": ";
    line += errnoText(err);
    if (err == EACCES || err == EPERM)
        line += " (direct port access needs root)";
    reportLine(line);
}

bool DevPort::ready() {
    if (!tried_) {
        tried_ = true;
        fd_ = UniqueFd(::open(device_.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd_.valid()) reportOnce("", errno);
    }
    return fd_.valid();
}

std::uint8_t DevPort::inp(std::uint16_t address) {
    if (!ready()) return 0xFF;
    unsigned char b = 0xFF;
    ssize_t n;
    do {
        n = ::pread(fd_.get(), &b, 1, address);
    } while (n < 0 && errno == EINTR);
    if (n < 0) reportOnce("read at " + hex(address), errno);
    return n == 1 ? b : 0xFF;
}

void DevPort::outp(std::uint16_t address, std::uint8_t value) {
    if (!ready()) return;
    ssize_t n;
    do {
        n = ::pwrite(fd_.get(), &value, 1, address);
    } while (n < 0 && errno == EINTR);
    if (n != 1) reportOnce("write at " + hex(address), n < 0 ? errno : EIO);
}

}  // namespace rte::portio

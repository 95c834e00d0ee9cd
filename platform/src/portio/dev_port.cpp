/*
 * Reads and writes single bytes of the device file, each access first passing ready(), which tries
 * the open only once; open, read and write failures share one flag, so only the first is reported.
 */
#include "portio/dev_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/diagnostics.h"

namespace rte::portio {

namespace {

std::string hex(std::uint16_t address) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(address));
    return b;
}

}  // namespace

void DevPort::reportOnce(Code code, const std::string& what, int err) {
    if (reported_) return;
    reported_ = true;
    std::string cause;
    if (!what.empty()) cause += what + ": ";
    cause += errnoText(err);
    if (err == EACCES || err == EPERM)
        cause += " (direct port access needs root)";
    tell(diagnostics_, {.code = code,
                        .where = "I/O ports",
                        .subject = device_,
                        .err = err,
                        .cause = std::move(cause)});
}

bool DevPort::ready() {
    if (!tried_) {
        tried_ = true;
        fd_ = UniqueFd(::open(device_.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd_.valid()) reportOnce(kOpenFailed, "", errno);
    }
    return fd_.valid();
}

std::uint8_t DevPort::inp(std::uint16_t address) {
    if (!ready()) return 0xFF;
    unsigned char b = 0xFF;
    ssize_t n;
    do {
        // A signal can interrupt the call before it moves the byte, so EINTR repeats it and is not
        // treated as a failure.
        n = ::pread(fd_.get(), &b, 1, address);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Saved first, because building the message may change errno.
        const int err = errno;
        reportOnce(kIoError, "read at " + hex(address), err);
    }
    return n == 1 ? b : 0xFF;
}

void DevPort::outp(std::uint16_t address, std::uint8_t value) {
    if (!ready()) return;
    ssize_t n;
    do {
        n = ::pwrite(fd_.get(), &value, 1, address);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
        // A write that moves 0 bytes sets no errno, so EIO stands in for the cause.
        const int err = n < 0 ? errno : EIO;
        reportOnce(kIoError, "write at " + hex(address), err);
    }
}

}  // namespace rte::portio

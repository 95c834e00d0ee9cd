/*
 * Traces a device path to its kernel tty name, then through sysfs links to its driver and USB
 * device, and separately asks an open descriptor's driver for the UART's I/O base. adapterOf()
 * fills its result step by step and returns what it has when a step fails, so callers must expect
 * empty fields; chipOfDevice() gives up without a driver name. A failed lookup shows as an empty
 * value and is not reported.
 */
#include "serial/adapter_info.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "util/text_file.h"

namespace rte::serial {

namespace fs = std::filesystem;

namespace {

fs::path sysfs(const std::string& root, const std::string& rest) {
    const fs::path p = fs::path("/sys") / rest;
    // Joining an absolute path would discard `root`, so the leading slash is dropped first: root
    // /tmp/t gives /tmp/t/sys/class/tty.
    return root.empty() ? p : fs::path(root) / p.relative_path();
}

std::string firstLine(const fs::path& file) {
    std::string cause;
    const auto text = util::readWhole(file.string(), cause);
    if (!text) return {};
    std::string s = text->substr(0, text->find('\n'));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

// The kernel's name of the tty `device` resolves to: its path under /dev,
// each '/' written '!' as in sysfs's names.
std::string kernelName(const std::string& device) {
    std::error_code ec;
    // Follows symbolic links, so a link to /dev/ttyUSB0 gives ttyUSB0; a path that does not exist
    // gives an empty name.
    const fs::path real = fs::canonical(device, ec);
    if (ec) return {};
    const std::string s = real.string();
    if (s.rfind("/dev/", 0) != 0) return real.filename().string();
    std::string name = s.substr(5);
    std::replace(name.begin(), name.end(), '/', '!');
    return name;
}

}  // namespace

AdapterInfo adapterOf(const std::string& device, const std::string& root) {
    AdapterInfo a;
    a.name = kernelName(device);
    if (a.name.empty()) return a;
    std::error_code ec;
    const fs::path tty = sysfs(root, "class/tty/" + a.name + "/device");
    const fs::path driver = fs::read_symlink(tty / "driver", ec);
    if (!ec) a.driver = driver.filename().string();
    // The USB device sits a few levels above the tty: port, interface,
    // device.  Its release number tells the FTDI chips apart.
    fs::path dev = fs::canonical(tty, ec);
    if (ec) return a;
    // Looks at no more than five directories, starting with the tty's own device directory, and
    // stops at the root.
    for (int up = 0; up < 5 && !dev.empty() && dev != dev.root_path(); ++up) {
        if (fs::exists(dev / "bcdDevice", ec)) {
            const std::string bcd = firstLine(dev / "bcdDevice");
            a.bcdDevice =
                static_cast<unsigned>(std::strtoul(bcd.c_str(), nullptr, 16));
            a.product = firstLine(dev / "product");
            break;
        }
        dev = dev.parent_path();
    }
    return a;
}

std::optional<Chip> chipOfDevice(const std::string& device,
                                 const std::string& root) {
    const AdapterInfo a = adapterOf(device, root);
    if (a.driver.empty()) return std::nullopt;
    return chipFor(a.driver, a.bcdDevice, a.product);
}

std::optional<UartPlace> uartPlace(int fd) {
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return std::nullopt;
    if (ss.type == PORT_UNKNOWN || ss.io_type != SERIAL_IO_PORT)
        return std::nullopt;
    // The driver gives the base in two halves: where long is 64 bits, port_high supplies bits 32
    // to 63. The size test keeps a 32-bit long from being shifted by its full width, which is
    // undefined.
    unsigned long base = static_cast<unsigned int>(ss.port);
    if (sizeof(long) > sizeof(int))
        base |=
            static_cast<unsigned long>(static_cast<unsigned int>(ss.port_high))
            << (8 * sizeof(int));
    if (base == 0) return std::nullopt;
    return UartPlace{base, ss.type};
}

}  // namespace rte::serial

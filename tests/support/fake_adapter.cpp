/*
 * Builds a small sysfs tree in a temporary folder, so that code looking up a device there finds a
 * USB serial adapter. Each dress() call adds one adapter, numbered by count_.
 */
#include "support/fake_adapter.h"

#include <algorithm>
#include <filesystem>

namespace rte::test {

namespace fs = std::filesystem;

bool FakeAdapters::dress(const std::string& device, const std::string& driver,
                         const std::string& bcdDevice,
                         const std::string& product) {
    if (!tmp_.ok()) {
        why_ = tmp_.why();
        return false;
    }
    std::error_code ec;
    // Links are resolved first, since the tty entry is named after the real device: /dev/pts/3
    // becomes pts!3.
    const fs::path real = fs::canonical(device, ec);
    if (ec) {
        why_ = device + ": " + ec.message();
        return false;
    }
    std::string name = real.string();
    if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
    std::replace(name.begin(), name.end(), '/', '!');
    // The first adapter gets USB device 1-1 and port ttyUSB0, the second 1-2 and ttyUSB1.
    const int n = ++count_;
    const std::string usb = "/sys/devices/pci0/usb1/1-" + std::to_string(n);
    const std::string port =
        usb + "/1-" + std::to_string(n) + ":1.0/ttyUSB" + std::to_string(n - 1);
    const std::string r = root();
    fs::create_directories(r + port, ec);
    fs::create_directories(r + "/sys/bus/usb-serial/drivers/" + driver, ec);
    fs::create_directories(r + "/sys/class/tty/" + name, ec);
    if (ec) {
        why_ = r + ": " + ec.message();
        return false;
    }
    // Both links are relative, so they stay inside the folder and never reach the real /sys. Four
    // steps up from the tty entry lead to the folder's root.
    fs::create_symlink("../../../.." + port,
                       r + "/sys/class/tty/" + name + "/device", ec);
    if (!ec)
        fs::create_symlink("../../../../../../bus/usb-serial/drivers/" + driver,
                           r + port + "/driver", ec);
    if (ec) {
        why_ = r + ": " + ec.message();
        return false;
    }
    if ((!bcdDevice.empty() &&
         !writeWholeFile(r + usb + "/bcdDevice", bcdDevice + "\n")) ||
        (!product.empty() &&
         !writeWholeFile(r + usb + "/product", product + "\n"))) {
        why_ = r + usb + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace rte::test

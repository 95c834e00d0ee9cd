// A folder standing in for / (RTE_SYSROOT) whose sysfs dresses a device,
// a pseudo-terminal in the tests, as a USB adapter behind a given driver:
// the tty class entry of the device's kernel name ("pts!3"), the port
// device with its driver link, and the USB device above it with its
// release number (bcdDevice) and product name, laid out as the kernel
// lays them out.
//
// Contract: dress() returns false (why() says) when the folder or an
// entry cannot be made; root() is the folder to hand in.
#pragma once

#include <string>

#include "support/files.h"

namespace rte::test {

class FakeAdapters {
public:
    const std::string& root() const { return tmp_.path; }
    const std::string& why() const { return why_; }
    // `bcdDevice` as sysfs writes it ("0600"); "" leaves it out, and so
    // does an empty product.
    bool dress(const std::string& device, const std::string& driver,
               const std::string& bcdDevice = {},
               const std::string& product = {});

private:
    TempDir tmp_{"fake-sysfs"};
    std::string why_;
    int count_ = 0;
};

}  // namespace rte::test

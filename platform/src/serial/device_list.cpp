#include "serial/device_list.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "util/text_file.h"

namespace rte::serial {

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs attribute, without its line end.
std::string attribute(const fs::path& file) {
    std::string cause;
    const auto text = util::readWhole(file.string(), cause);
    if (!text) return {};
    std::string s = text->substr(0, text->find('\n'));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

fs::path under(const std::string& root, const fs::path& p) {
    return root.empty() ? p : fs::path(root) / p.relative_path();
}

// The USB product name of a tty, found on the USB device above it in the
// sysfs tree (a few levels up: port, interface, device).
std::string productOf(const std::string& root, const std::string& name) {
    std::error_code ec;
    fs::path dev =
        fs::canonical(under(root, "/sys/class/tty") / name / "device", ec);
    if (ec) return {};
    for (int up = 0; up < 5 && !dev.empty() && dev != dev.root_path(); ++up) {
        if (fs::exists(dev / "product", ec)) return attribute(dev / "product");
        dev = dev.parent_path();
    }
    return {};
}

// What the serial core says sits behind an on-board port: 0 is no UART.
std::string uartType(int type) {
    switch (type) {
        case 1:
            return "UART 8250";
        case 2:
            return "UART 16450";
        case 3:
            return "UART 16550";
        case 4:
            return "UART 16550A";
        case 8:
            return "UART 16750";
        default:
            return "UART (type " + std::to_string(type) + ")";
    }
}

// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" -> "FTDI FT232R USB UART
// A50285BI": what a by-id name says when sysfs has no product.
std::string nameFromById(std::string id) {
    if (id.rfind("usb-", 0) == 0) id.erase(0, 4);
    if (auto k = id.rfind("-if"); k != std::string::npos && k > 0) id.erase(k);
    std::replace(id.begin(), id.end(), '_', ' ');
    return id;
}

std::string described(const std::string& product, const std::string& name) {
    return product.empty() ? name : product + " (" + name + ")";
}

// Kernel name of a tty that the by-id link `link` points to.
std::string linkTarget(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

}  // namespace

std::vector<DeviceEntry> listDevices(const std::string& root) {
    std::vector<DeviceEntry> out;
    std::set<std::string> named;  // kernel names a by-id link stands for
    std::error_code ec;

    const fs::path byId = under(root, "/dev/serial/by-id");
    std::vector<DeviceEntry> ids;
    for (fs::directory_iterator it(byId, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = linkTarget(it->path());
        if (name.empty()) continue;
        named.insert(name);
        std::string product = productOf(root, name);
        if (product.empty()) product = nameFromById(it->path().filename());
        ids.push_back({"/dev/serial/by-id/" + it->path().filename().string(),
                       described(product, name)});
    }
    std::sort(ids.begin(), ids.end(),
              [](auto& a, auto& b) { return a.path < b.path; });
    out.insert(out.end(), ids.begin(), ids.end());

    std::vector<std::string> ttys;
    ec.clear();
    const fs::path cls = under(root, "/sys/class/tty");
    for (fs::directory_iterator it(cls, ec), end; !ec && it != end;
         it.increment(ec))
        ttys.push_back(it->path().filename().string());
    std::sort(ttys.begin(), ttys.end());
    for (const std::string& name : ttys) {
        std::error_code e2;
        const fs::path entry = cls / name;
        if (named.count(name) || !fs::exists(entry / "device", e2)) continue;
        std::string what;
        if (fs::exists(entry / "type", e2)) {
            // A serial-core port: only a real UART counts.
            const std::string t = attribute(entry / "type");
            const int type = t.empty() ? 0 : std::atoi(t.c_str());
            if (type == 0) continue;
            what = uartType(type);
        } else {
            what = productOf(root, name);
        }
        out.push_back(
            {"/dev/" + name, what.empty() ? name : described(what, name)});
    }
    return out;
}

std::string describeDevice(const std::string& path, const std::string& root) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(under(root, path), ec);
    if (ec) real = under(root, path);
    std::string s = real.string();
    const std::string dev = under(root, "/dev").string() + "/";
    if (s.rfind(dev, 0) == 0) s.erase(0, dev.size());
    // A name chosen outside /dev (a virtual line's link, "/tmp/line1/com1")
    // is the user's own: its folder and name, not the pts it stands for.
    const fs::path chosen = fs::path(path).lexically_normal();
    if (chosen.is_absolute() && chosen.string().rfind("/dev/", 0) != 0) {
        const fs::path folder = chosen.parent_path().filename();
        s = (folder.empty() ? chosen.filename() : folder / chosen.filename())
                .string();
    }
    const std::string product = productOf(root, real.filename().string());
    return product.empty() ? s : s + " (" + product + ")";
}

}  // namespace rte::serial

// The engine's glue between the panels and the ports: device choosers,
// remembered control values, and window titles naming the devices.
#include <linux/magic.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "serial/device_list.h"
#include "serial/serial_ports.h"
#include "ui/services.h"

namespace rte {

namespace {

ui::Control* chooserFor(ui::Model& model, int port) {
    for (auto& [h, p] : model.panels())
        for (auto& [id, c] : p.controls)
            if (c.def.kind == ui::ControlKind::Device && c.def.port == port)
                return model.control(h, id);
    return nullptr;
}

// Whether the settings file may give `def` the value `v`.  A ring the user
// may type into whose items are all positive numbers (a rate) holds a
// count of something: 0 or less was typed by mistake (the open refuses
// it), so it is neither kept for the next start nor taken from the file.
bool remembers(const ui::ControlDef& def, int v) {
    const bool counts =
        def.kind == ui::ControlKind::Ring && def.editable &&
        std::all_of(def.items.begin(), def.items.end(),
                    [](const ui::RingItem& i) { return i.value > 0; });
    return !counts || v > 0;
}

}  // namespace

void Engine::preparePanel(int handle) {
    ui::Model& model = ui().model();
    ui::Panel* panel = model.panel(handle);
    if (!panel) return;
    std::vector<ui::DeviceChoice> present;
    bool listed = false;
    for (auto& [id, c] : panel->controls) {
        if (c.def.kind == ui::ControlKind::Device) {
            if (!listed) {
                for (auto& d : serial::listDevices(config_.sysRoot))
                    present.push_back({d.path, d.description});
                listed = true;
            }
            c.offered = present;
            const int i = c.def.port - 1;
            if (shownFirst_[i].empty()) shownFirst_[i] = config_.com[i];
            model.setText(handle, id, config_.com[i]);
        } else if (c.def.remember) {
            auto it = config_.saved.values.find({panel->def.resource, id});
            if (it == config_.saved.values.end()) continue;
            if (!remembers(c.def, it->second)) {
                tell(&diagnostics_,
                     {.code = kBadSetting,
                      .subject = config_.settingsPath,
                      .cause = "values." + std::to_string(panel->def.resource) +
                               "." + std::to_string(id) + " = " +
                               std::to_string(it->second) +
                               " is not a value of control " +
                               std::to_string(id) + "; it keeps " +
                               std::to_string(c.value)});
                settings_.values.erase(it->first);  // nor saved again
                continue;
            }
            // A value the control no longer takes keeps the file's own.
            (void)model.setValue(handle, id, it->second);
        }
    }
}

std::string Engine::deviceFor(int port) {
    if (port < 1 || port > 2) return {};
    const ui::Control* c = chooserFor(ui().model(), port);
    if (c && !c->text.empty()) return c->text;
    return config_.com[port - 1];
}

void Engine::portApplied(int port) {
    ui::Model& model = ui().model();
    // Only a device the user chose is remembered: one given by an option
    // or a variable for this run stays this run's.
    if (port >= 1 && port <= 2) {
        const ui::Control* c = chooserFor(model, port);
        if (c && !c->text.empty() && c->text != shownFirst_[port - 1])
            settings_.com[port - 1] = c->text;
    }
    for (const auto& [h, p] : model.panels())
        for (const auto& [id, c] : p.controls)
            if (c.def.remember && remembers(c.def, c.value))
                settings_.values[{p.def.resource, id}] = c.value;
    saveSettings();

    std::string devices;
    for (int n = 1; n <= serial::Ports::kPortCount; ++n) {
        if (ports().state(n) != serial::PortState::open) continue;
        devices +=
            (devices.empty() ? "COM" : ", COM") + std::to_string(n) + ": " +
            serial::describeDevice(ports().openDevice(n), config_.sysRoot);
    }
    for (const auto& [h, p] : model.panels())
        if (p.def.portsInTitle)
            model.setTitle(h, devices.empty() ? p.def.title
                                              : p.def.title + " — " + devices);
}

namespace {

// A folder of the kernel's (/proc, /sys) holds no file a user keeps: a
// capture loaded from /proc/self/status must not move every later dialog
// (and a relative answer) there, nor into the next run's settings, where
// /proc/self is another process.
bool keepsFiles(const std::string& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return true;
    return fs.f_type != PROC_SUPER_MAGIC && fs.f_type != SYSFS_MAGIC;
}

}  // namespace

std::string Engine::dialogFolder(const std::string& asked) const {
    namespace fs = std::filesystem;
    // No folder asked for is the program's own: a program whose folder's
    // name did not fit its buffer (GetProjectDir refused it) would else
    // have its dialogs, and a script's relative answers, in whatever the
    // working directory is.
    if (!asked.empty() && asked != config_.exeDir) return asked;
    std::error_code ec;
    if (!settings_.folder.empty() && fs::is_directory(settings_.folder, ec) &&
        keepsFiles(settings_.folder))
        return settings_.folder;
    if (config_.installed()) {
        const char* home = std::getenv("HOME");
        if (home && *home && fs::is_directory(home, ec)) return home;
    }
    return config_.exeDir;
}

void Engine::dialogChose(const std::string& path) {
    const std::string folder =
        std::filesystem::path(path).parent_path().string();
    if (folder.empty() || folder == settings_.folder || !keepsFiles(folder))
        return;
    settings_.folder = folder;
    saveSettings();
}

}  // namespace rte

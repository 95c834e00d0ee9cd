// The user's remembered settings for one program: the devices chosen for
// COM1 and COM2, the values of the controls a resource file marks
// `remember`, and the last folder a file dialog was left in.
//
// Contract:
//  - settingsPath() is $XDG_CONFIG_HOME/duotap/PROGRAM.toml, with
//    ~/.config standing in for an unset XDG_CONFIG_HOME; "" when neither
//    that nor HOME is set (nothing is then remembered).
//  - load() of a file that does not exist gives the defaults, silently.  A
//    file that cannot be read, is not TOML or holds a value of the wrong
//    type gives the defaults and one report naming the file and the cause:
//    a damaged file never stops a start.  Only a regular file of at most
//    kMostBytes is read, opened without waiting: anything else there (a
//    FIFO, a device, a link to one, a folder, a bigger file) is refused so
//    unread, never waited on and never read into memory.  Unknown keys are
//    passed over, so a later version's file still loads.
//  - save() writes the whole file atomically (an earlier file stays as it
//    was on failure), making the folder when it is missing.  It returns
//    false after one report naming the file and the cause.
//  - Values are keyed by panel resource and control number, as the
//    resource file numbers them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace rte {

class Diagnostics;

struct Settings {
    std::string com[2];  // "" when none was chosen
    std::string folder;  // "" when no dialog was used yet
    std::map<std::pair<int, int>, int> values;  // (panel, control) -> value
    // load() found the file damaged: before the first save puts new
    // settings in its place, the file is kept beside it as PATH.damaged.
    bool damaged = false;

    bool operator==(const Settings&) const = default;

    // Far above any file save() writes (a few hundred bytes).
    static constexpr std::size_t kMostBytes = std::size_t{64} << 10;

    static std::string path(const std::string& program);
    // Failures are reported to `d` (null: stderr), code kFileError.
    static Settings load(const std::string& path, Diagnostics* d = nullptr);
    bool save(const std::string& path, Diagnostics* d = nullptr) const;
};

}  // namespace rte

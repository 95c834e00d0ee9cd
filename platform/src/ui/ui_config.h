// What the UI services take from the engine's configuration, and no more:
// the UI room does not see the engine's settings for ports, I/O ports or
// the trace.
//
// Contract: plain values; the member defaults are what an unset (or
// empty) environment variable gives.
#pragma once

#include <span>
#include <string>

#include "platform_types.h"

namespace rte::ui {

struct Config {
    std::string uiMode;     // RTE_UI: "", "headless", "qt"
    std::string script;     // RTE_SCRIPT: "", "-" or a file
    std::string tracePath;  // RTE_TRACE: the trace a script\'s `wait` reads
    std::string exeDir;     // folder of the executable
    std::string dataDir;    // data folder (resource files)
    std::span<const CallbackEntry> callbacks;  // the program's table
};

}  // namespace rte::ui

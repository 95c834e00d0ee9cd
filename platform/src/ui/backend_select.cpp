// Which backend shows the panels: RTE_UI decides when set; otherwise the
// window backend when there is a display to show it on, else headless.
#include <cstdlib>
#include <string_view>

#include "ui/backend.h"

namespace rte::ui {

bool hasDisplay() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* s = std::getenv(v);
        if (s && *s) return true;
    }
    return false;
}

std::unique_ptr<Backend> makeBackend(const char* rteUi, int& argc, char** argv,
                                     std::string& why,
                                     Diagnostics* diagnostics) {
    const std::string_view mode = rteUi ? rteUi : "";
    if (mode == "headless") return makeHeadlessBackend();
    if (mode == "qt") return makeQtBackend(argc, argv, why, diagnostics);
    if (!mode.empty()) {
        why =
            "RTE_UI: \"" + std::string(mode) + "\" is neither headless nor qt";
        return nullptr;
    }
    if (hasDisplay()) return makeQtBackend(argc, argv, why, diagnostics);
    return makeHeadlessBackend();
}

}  // namespace rte::ui

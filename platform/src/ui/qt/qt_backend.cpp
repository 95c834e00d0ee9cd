// Qt6 Widgets backend: entry point.  The window code follows.
#include "ui/backend.h"

namespace rte::ui {

std::unique_ptr<Backend> makeQtBackend(int& /*argc*/, char** /*argv*/,
                                       std::string& why) {
    why = "the window backend is not built yet";
    return nullptr;
}

}  // namespace rte::ui

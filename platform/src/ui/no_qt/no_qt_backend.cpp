// The window backend's place in a build without Qt (RTE_QT=OFF): asking
// for it says why there is none.  Nothing falls back on headless behind
// the user's back: RTE_UI=qt, or an unset RTE_UI with a display, fails to
// start with this reason (see backend_select.cpp).
#include "ui/backend.h"

namespace rte::ui {

std::unique_ptr<Backend> makeQtBackend(int&, char**, std::string& why,
                                       Diagnostics*) {
    why = "the window backend is not built in (configured with RTE_QT=OFF)";
    return nullptr;
}

}  // namespace rte::ui

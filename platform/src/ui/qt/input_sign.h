// Whether a panel window takes user input now, told to programs outside
// the process: a window property that a test driving the desktop reads
// before a keystroke or click, so none is sent while the input guard would
// drop it.  Only a program that looks for the property sees it: no title,
// no drawing, nothing in the trace.
//
// Contract:
//  - On an X11 display, mark() writes the property `_RTE_TAKES_INPUT`
//    (CARDINAL, 32 bits) on a window: 1 when input reaches the panels, 0
//    while a callback runs and during the guard's grace time after it.  It
//    returns once the X server has applied it, so a window this process
//    maps or changes afterwards is seen only after the property.
//  - markIfCreated() writes it only on a window that has an X window already;
//    one that has none yet gets it from mark() before it is shown.
//  - Elsewhere (offscreen, minimal, Wayland) both do nothing.
#pragma once

#include <cstdint>

class QWidget;
struct xcb_connection_t;

namespace rte::ui::qt {

class InputSign {
public:
    // Looks up the QApplication's X connection, if it has one.
    InputSign();

    void mark(QWidget& window, bool takesInput);
    void markIfCreated(const QWidget& window, bool takesInput);
    bool active() const { return connection_ != nullptr; }

    static constexpr const char* kProperty = "_RTE_TAKES_INPUT";

private:
    void write(std::uint32_t window, bool takesInput);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t atom_ = 0;
};

}  // namespace rte::ui::qt

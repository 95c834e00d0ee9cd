#include "ui/qt/input_sign.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace rte::ui::qt {

InputSign::InputSign() {
    auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(
        c, 0, static_cast<std::uint16_t>(std::strlen(kProperty)), kProperty);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return;  // the sign is left out; the windows work as ever
    atom_ = reply->atom;
    std::free(reply);
    connection_ = c;
}

void InputSign::mark(QWidget& window, bool takesInput) {
    if (connection_)
        write(static_cast<std::uint32_t>(window.winId()), takesInput);
}

void InputSign::markIfCreated(const QWidget& window, bool takesInput) {
    if (connection_ && window.internalWinId())
        write(static_cast<std::uint32_t>(window.internalWinId()), takesInput);
}

void InputSign::write(std::uint32_t window, bool takesInput) {
    const std::uint32_t value = takesInput ? 1 : 0;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom_,
                        XCB_ATOM_CARDINAL, 32, 1, &value);
    // A round trip, not a flush only: once the server has answered, it has
    // applied the property, before anything this process does next on the
    // screen (a popup mapped by the callback, say) and before a reader on a
    // connection of its own asks.
    std::free(xcb_get_input_focus_reply(
        connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace rte::ui::qt

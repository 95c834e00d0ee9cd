// Whether Qt shows its windows on a real window system.
//
// Contract: windowSystem() is false on Qt's offscreen and minimal
// platforms (scripted runs, screenshots), where raising and activating a
// window mean nothing, and true everywhere else.  Call it once the
// QApplication exists.
#pragma once

#include <QGuiApplication>

namespace rte::ui::qt {

inline bool windowSystem() {
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

}  // namespace rte::ui::qt

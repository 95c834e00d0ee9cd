#include "ui/qt/panel_picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include "ui/qt/panel_window.h"
#include "ui/qt/window_system.h"
#include "util/result.h"
#include "util/write_all.h"

namespace rte::ui::qt {

namespace {

// On a window system a shown panel is taken from the screen with the
// frame its window manager drew round it, as the user sees it: once the
// window is exposed and framed (a fail-safe second at most), the loop
// turned a little longer so the frame is painted.
QPixmap fromScreen(PanelWindow& window) {
    QElapsedTimer waited;
    waited.start();
    auto framed = [&] {
        return window.windowHandle() && window.windowHandle()->isExposed() &&
               window.frameGeometry() != window.geometry();
    };
    while (!framed() && waited.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    const QRect r = window.frameGeometry();
    QScreen* screen = window.screen();
    return screen ? screen->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                  : QPixmap();
}

}  // namespace

int writePicture(PanelWindow& window, const std::string& name,
                 const std::string& file, std::string& why) {
    QCoreApplication::sendPostedEvents();
    window.relayout();
    QPixmap picture;
    if (windowSystem() && window.isVisible()) picture = fromScreen(window);
    if (picture.isNull()) picture = window.grab();
    if (picture.isNull()) {
        why = name + " cannot be drawn";
        return kNotSupported;
    }
    // Made in memory, then written only into a regular file of that name:
    // never through a link, never into a FIFO (whose open would wait).
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture.toImage())) {
        why = file + ": " + writer.errorString().toStdString();
        return kFileError;
    }
    std::string cause;
    if (!util::writeRegularFile(
            file, {png.constData(), static_cast<std::size_t>(png.size())},
            cause)) {
        why = file + ": " + cause;
        return kFileError;
    }
    return 0;
}

}  // namespace rte::ui::qt

#include "ui/qt/key_capture.h"

#include <QWindow>

#include "ui/qt/stdio_window.h"

namespace rte::ui::qt {

KeyCapture::KeyCapture() : stdio_(std::make_unique<StdioWindow>()) {}

KeyCapture::~KeyCapture() = default;

bool KeyCapture::visible() const { return stdio_->isVisible(); }

void KeyCapture::show(const QWidget* over) {
    if (!stdio_->isVisible()) {
        stdio_->adjustSize();
        stdio_->winId();  // a native window now, so it can name its owner
        QWindow* owner = over ? over->windowHandle() : nullptr;
        stdio_->windowHandle()->setTransientParent(owner);
        if (over) {
            QRect r(QPoint(0, 0), stdio_->size());
            r.moveCenter(over->geometry().center());
            stdio_->setGeometry(r);
        }
        stdio_->show();
    }
}

void KeyCapture::hide() {
    stdio_->hide();
    // The owner may be a panel that goes away before the next capture.
    if (QWindow* w = stdio_->windowHandle()) w->setTransientParent(nullptr);
}

void KeyCapture::type(int count) { stdio_->postKeys(count); }

void KeyCapture::press() { stdio_->count(); }

bool KeyCapture::hit() const { return stdio_->waiting() > 0; }

void KeyCapture::take() { stdio_->take(); }

}  // namespace rte::ui::qt

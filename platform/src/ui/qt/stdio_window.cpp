/*
 * Counts key presses in keys_, typed or posted by postKeys() alike, since both arrive through
 * keyPressEvent(). Showing the window sets the count back to zero and asks for the focus, so keys
 * meant for a capture must be delivered after the show. A close request is refused, which leaves
 * the window up until the program hides it.
 */
#include "ui/qt/stdio_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/platform_texts.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/window_system.h"

namespace rte::ui::qt {

StdioWindow::StdioWindow() {
    setWindowTitle(text(texts::kStdioTitle));
    // A dialog to the window system: only then does it name its owner
    // panel (KeyCapture sets it), so the window manager keeps it above.
    setWindowFlag(Qt::Dialog);
    setFocusPolicy(Qt::StrongFocus);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(24, 18, 24, 18);
    prompt_ = new QLabel(this);
    prompt_->setAlignment(Qt::AlignCenter);
    QFont f = prompt_->font();
    // A font of 10 points becomes 11.5.
    f.setPointSizeF(f.pointSizeF() * 1.15);
    prompt_->setFont(f);
    box->addWidget(prompt_);
    setPrompt(text(texts::kStdioPrompt));
}

void StdioWindow::setPrompt(const QString& prompt) {
    if (prompt_->text() == prompt) return;
    prompt_->setText(prompt);
    setMinimumSize(0, 0);
    setMinimumSize(sizeHint());
}

void StdioWindow::postKeys(int count) {
    for (int i = 0; i < count; ++i) {
        // Posted events wait for the event loop, so waiting() has not risen yet when this returns.
        // Qt owns each event once it is posted and deletes it after delivery.
        QCoreApplication::postEvent(
            this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier,
                                QStringLiteral(" ")));
        QCoreApplication::postEvent(
            this, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space,
                                Qt::NoModifier, QStringLiteral(" ")));
    }
}

// Shift and then A count as one keystroke: the Shift press gives false here, and the A press falls
// to the default.
bool StdioWindow::isKeystroke(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_unknown:
            return false;
        default:
            return true;
    }
}

void StdioWindow::keyPressEvent(QKeyEvent* e) {
    if (!isKeystroke(e->key())) {
        e->ignore();
        return;
    }
    ++keys_;
    e->accept();
}

void StdioWindow::showEvent(QShowEvent* e) {
    keys_ = 0;
    QWidget::showEvent(e);
    if (windowSystem()) {
        raise();
        activateWindow();
    }
    setFocus(Qt::OtherFocusReason);
}

void StdioWindow::closeEvent(QCloseEvent* e) { e->ignore(); }

}  // namespace rte::ui::qt

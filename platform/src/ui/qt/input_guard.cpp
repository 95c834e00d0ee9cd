#include "ui/qt/input_guard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace rte::ui::qt {

namespace {

// Input that could operate a control, or close a panel.
bool isUserInput(QEvent::Type t) {
    switch (t) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
    }
}

// How long input stays dropped after a callback: enough for the window
// system to hand over what it queued meanwhile, too short for a person.
constexpr int kGraceMs = 40;

}  // namespace

InputGuard::InputGuard(Hooks hooks) : hooks_(std::move(hooks)) {
    grace_.setSingleShot(true);
    grace_.setInterval(kGraceMs);
    connect(&grace_, &QTimer::timeout, this, [this] { set(false); });
}

void InputGuard::set(bool engaged) {
    if (engaged == engaged_) return;
    engaged_ = engaged;
    if (hooks_.changed) hooks_.changed(!engaged);
}

void InputGuard::engage() {
    grace_.stop();
    set(true);
}

void InputGuard::release() {
    if (engaged_) grace_.start();
}

bool InputGuard::eventFilter(QObject* target, QEvent* event) {
    if (!engaged_ || !isUserInput(event->type()) || !target->isWidgetType())
        return false;
    const auto* widget = static_cast<QWidget*>(target);
    const QWidget* top = widget->window();
    if (!top || !hooks_.isPanel || !hooks_.isPanel(top)) return false;
    if (hooks_.operable && hooks_.operable(widget)) return false;
    // A key press reaches a panel once per widget on its way up: take the
    // one meant for the window's focus (or the window itself) only.
    if (event->type() == QEvent::KeyPress &&
        (target == top->focusWidget() ||
         (!top->focusWidget() && target == top))) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (hooks_.strayKey) hooks_.strayKey(key->key());
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() &&
            hooks_.escape)
            hooks_.escape(top);
    }
    event->ignore();
    return true;
}

}  // namespace rte::ui::qt

// Keeps user input away from the panels while a callback runs.
//
// Contract:
//  - While engaged, mouse, keyboard, wheel, context-menu, drag-and-drop and
//    touch events meant for a widget of a panel window are dropped, never
//    queued: a click made during a capture is gone, not replayed once it
//    ends.  Input for a widget that `operable` names (a stop command,
//    operable while busy) goes through.
//  - A key pressed in a panel while engaged goes to `strayKey` (when one
//    is given) before it is dropped: the key capture counts it.  Escape
//    goes to `escape` too, with the panel window: it operates the panel's
//    stop command.  Each once per key press.
//  - Close events always go through: the panel window refuses them itself
//    and tells its owner, who decides what a close box does while busy.
//  - Windows that are not panels (the stdio window, popups and file
//    dialogs opened by the callback) get their input as usual.
//  - release() keeps dropping for a short grace time, so input the window
//    system had already queued during the callback is dropped too; engage()
//    during the grace time cancels the release.
//  - `changed` (when given) is told each time engaged() changes: on the
//    engage() that starts dropping, and when the grace time ends.  Not on
//    an engage() during the grace time, nor on a release().
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace rte::ui::qt {

class InputGuard : public QObject {
public:
    struct Hooks {
        // Whether a top-level widget is a panel window.
        std::function<bool(const QWidget*)> isPanel;
        // Whether a widget belongs to a control operable while busy.
        std::function<bool(const QWidget*)> operable;
        // A key pressed in a panel while engaged.
        std::function<void(int key)> strayKey;
        // Escape pressed in this panel window while engaged.
        std::function<void(const QWidget*)> escape;
        // Input is taken again (true), or dropped from now on (false).
        std::function<void(bool takesInput)> changed;
    };
    explicit InputGuard(Hooks hooks);

    void engage();
    void release();
    // Whether input is dropped now (a callback runs, or its grace time).
    bool engaged() const { return engaged_; }

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    void set(bool engaged);

    Hooks hooks_;
    QTimer grace_;
    bool engaged_ = false;
};

}  // namespace rte::ui::qt

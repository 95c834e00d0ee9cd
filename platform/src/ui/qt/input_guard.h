// Keeps user input away from the panels while a callback runs.
//
// Contract:
//  - While engaged, mouse, keyboard, wheel, context-menu, drag-and-drop,
//    touch and close events meant for a widget of a panel window are
//    dropped (a close is refused), never queued: a click made during a
//    capture is gone, not replayed once it ends.
//  - A key pressed in a panel while engaged goes to `strayKey` (when one
//    is given) before it is dropped: the key capture counts it.
//  - Windows that are not panels (the stdio window, popups and file
//    dialogs opened by the callback) get their input as usual.
//  - release() keeps dropping for a short grace time, so input the window
//    system had already queued during the callback is dropped too; engage()
//    during the grace time cancels the release.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace rte::ui::qt {

class InputGuard : public QObject {
public:
    // `isPanel` tells whether a top-level widget is a panel window.
    explicit InputGuard(std::function<bool(const QWidget*)> isPanel,
                        std::function<void(int key)> strayKey = {});

    void engage();
    void release();

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    std::function<bool(const QWidget*)> isPanel_;
    std::function<void(int key)> strayKey_;
    QTimer grace_;
    bool engaged_ = false;
};

}  // namespace rte::ui::qt

#include "ui/qt/panel_windows.h"

#include <QScreen>
#include <QTimer>

#include "ui/qt/window_system.h"

namespace rte::ui::qt {

PanelWindows::~PanelWindows() {
    graveyard_.clear();
    windows_.clear();
}

void PanelWindows::add(const Panel& p, PanelWindow::Hooks hooks) {
    if (windows_.count(p.handle)) return;
    windows_[p.handle] = std::make_unique<PanelWindow>(p, std::move(hooks));
}

void PanelWindows::remove(int handle) {
    auto it = windows_.find(handle);
    if (it == windows_.end()) return;
    it->second->hide();
    graveyard_.push_back(std::move(it->second));
    windows_.erase(it);
    bury();
}

void PanelWindows::bury() {
    if (buryPosted_ || graveyard_.empty()) return;
    buryPosted_ = true;
    QTimer::singleShot(0, &context_, [this] {
        buryPosted_ = false;
        if (settled_()) graveyard_.clear();  // else retried after the commit
    });
}

QWidget* PanelWindows::shown() const {
    for (const auto& [h, w] : windows_)
        if (w->isVisible()) return w.get();
    return nullptr;
}

bool PanelWindows::isPanel(const QWidget* top) const {
    for (const auto& [h, w] : windows_)
        if (w.get() == top) return true;
    return false;
}

PanelWindow* PanelWindows::window(int handle) const {
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second.get();
}

void PanelWindows::forEach(const std::function<void(PanelWindow&)>& f) const {
    for (const auto& [h, w] : windows_) f(*w);
}

void PanelWindows::hide(int handle) {
    PanelWindow* w = window(handle);
    if (!w) return;
    if (w->isVisible()) {
        lastCentre_ = w->geometry().center();
        haveLastCentre_ = true;
    }
    w->hide();
}

namespace {

// A bigger panel centred on a smaller one near the screen's edge would
// stand partly off the screen, its title bar out of reach: keep it inside
// the screen's free area, with room above for a window manager's title.
QRect onScreen(QRect r, const QScreen* screen) {
    if (!screen) return r;
    constexpr int kTitleRoom = 32;
    const QRect free = screen->availableGeometry();
    if (r.right() > free.right()) r.moveRight(free.right());
    if (r.bottom() > free.bottom()) r.moveBottom(free.bottom());
    if (r.left() < free.left()) r.moveLeft(free.left());
    if (r.top() < free.top() + kTitleRoom) r.moveTop(free.top() + kTitleRoom);
    return r;
}

}  // namespace

void PanelWindows::show(const Panel& p) {
    PanelWindow* w = window(p.handle);
    if (!w || w->isVisible()) return;
    const QWidget* other = shown();
    if (other || haveLastCentre_) {
        // The window's own area, not its frame: a window manager adds a
        // frame of its own around it, and placing the area where the frame
        // was measured would move it by the frame's size at every swap.
        QRect r(QPoint(0, 0), w->size());
        r.moveCenter(other ? other->geometry().center() : lastCentre_);
        w->setGeometry(onScreen(r, w->screen()));
    }
    w->sync(p);
    if (beforeShow_) beforeShow_(*w);
    w->show();
    w->focusFirst();
    if (windowSystem()) {
        w->raise();
        w->activateWindow();
    }
}

void PanelWindows::markLines(int handle, int id) {
    if (PanelWindow* w = window(handle)) {
        w->markLines(id);
        scheduleSync();
    }
}

void PanelWindows::scheduleSync() {
    if (syncPosted_) return;
    syncPosted_ = true;
    QTimer::singleShot(0, &context_, [this] {
        syncPosted_ = false;
        syncAll();
    });
}

void PanelWindows::syncAll() {
    if (!model_) return;
    for (const auto& [h, w] : windows_)
        if (w->hasPendingLines())
            if (const Panel* p = model_->panel(h)) w->sync(*p);
}

}  // namespace rte::ui::qt

// The windows of the model's panels: one PanelWindow per panel, where each
// opens on screen, the batching of text-box lines, and the deletion of a
// discarded panel's window once no callback of it runs.
//
// Contract:
//  - show() opens a panel's window centred where the panel it takes over
//    from stands (or stood, when that one was hidden first), measured on
//    the windows' own areas, not their frames: under a window manager a
//    panel swapped away and back lands where it was, and so does one that
//    is hidden and shown again; never partly off the screen (with room
//    above for a title bar).  hide() notes where the window stood.
//    A window shown gets the focus on its first control (focusFirst).
//  - markLines() notes a text box and syncs every noted box at the next
//    turn of the loop; syncAll() does it now.  One widget update per box.
//  - remove() hides the window at once and deletes it at a later turn of
//    the loop once `settled` is true (its own button may be running the
//    callback that discarded it); bury() tries again.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/model.h"
#include "ui/qt/panel_window.h"

class QWidget;

namespace rte::ui::qt {

class PanelWindows {
public:
    // `beforeShow` (when given) sees each window show() is about to put
    // on screen, placed and synced, before Qt creates or maps it there.
    explicit PanelWindows(std::function<bool()> settled,
                          std::function<void(PanelWindow&)> beforeShow = {})
        : settled_(std::move(settled)), beforeShow_(std::move(beforeShow)) {}
    ~PanelWindows();

    void setModel(const Model* model) { model_ = model; }

    void add(const Panel& p, PanelWindow::Hooks hooks);
    void remove(int handle);
    void show(const Panel& p);
    void hide(int handle);

    void markLines(int handle, int id);
    void syncAll();
    void bury();

    PanelWindow* window(int handle) const;
    // Each panel's window, removed ones waiting for deletion left out.
    void forEach(const std::function<void(PanelWindow&)>& f) const;
    // The panel window on screen, if any (popups are placed over it).
    QWidget* shown() const;
    bool isPanel(const QWidget* top) const;

private:
    void scheduleSync();

    std::function<bool()> settled_;
    std::function<void(PanelWindow&)> beforeShow_;
    const Model* model_ = nullptr;
    QObject context_;  // the timers' receiver: gone with the windows
    std::map<int, std::unique_ptr<PanelWindow>> windows_;
    std::vector<std::unique_ptr<PanelWindow>> graveyard_;  // to delete
    bool syncPosted_ = false;
    bool buryPosted_ = false;
    QPoint lastCentre_;  // of the window hidden last
    bool haveLastCentre_ = false;
};

}  // namespace rte::ui::qt

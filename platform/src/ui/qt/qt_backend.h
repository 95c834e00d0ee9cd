// The Qt6 Widgets backend: one window per panel, a stdio window, modal
// popups and file dialogs, all in Catalan (Qt's own texts included).
//
// Contract (beyond Backend's):
//  - create() returns null with `why` set when no display can be reached
//    (nothing is shown and Qt is not started then) or signal handling is
//    taken; otherwise it owns the QApplication for its whole life.
//  - Model changes reach the widgets in batches: values and dimmed states
//    at once, text-box lines when the callback returns, at the next turn
//    of the loop, or in pump() -- never a widget call per inserted line.
//  - While a callback runs the cursor shows busy and user input to panels
//    is dropped (InputGuard); pump() repaints at most every 30 ms.
//  - Closing the panel of resource 2 (the main panel) quits the loop as
//    QuitUserInterface does; closing any other panel hides it and shows
//    the main panel again, applying nothing.  Both are refused while a
//    callback runs.  SIGINT and SIGTERM quit the loop too, and end a key
//    capture that is waiting in the stdio window.
//  - RTE_BENCH_MAPPED_EXIT=1: when a panel is first painted, prints
//    `mapped_ms=T` (T since RTE_BENCH_T0, nanoseconds of CLOCK_REALTIME,
//    else since the backend was made) on stderr, then one second later
//    `rss_kib=N` and quits the loop.
#pragma once

#include <QPoint>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "ui/backend.h"

class QApplication;
class QEventLoop;
class QObject;
class QTranslator;
class QWidget;

namespace rte::ui::qt {

class InputGuard;
class PanelWindow;
class QuitSignals;
class StdioWindow;

class QtBackend final : public Backend, public ModelObserver {
public:
    static std::unique_ptr<QtBackend> create(int& argc, char** argv,
                                             std::string& why);
    ~QtBackend() override;

    const char* name() const override { return "qt"; }
    void attach(Model& model) override;
    int run() override;
    void quit() override;
    void post(std::function<void()> task) override;
    void postDelayed(int ms, std::function<void()> task) override;
    void messagePopup(const std::string& title, const std::string& message,
                      bool autoDismiss) override;
    std::optional<std::string> fileSelect(
        const FileRequest& request, const ScriptedAnswer* scripted) override;
    void setStdioVisible(bool visible) override;
    bool keyHit() override;
    void getKey() override;
    void scheduleKeys(int ms, int count) override;
    void pump() override;
    int snap(const Panel& panel, const std::string& file,
             std::string& why) override;

    void panelAdded(const Panel& p) override;
    void panelRemoved(int handle) override;
    void panelVisibility(const Panel& p) override;
    void controlChanged(const Panel& p, const Control& c, Change what) override;
    void busyChanged(bool busy) override;

    // Takes every window down and ends Qt; the backend does nothing after.
    void shutdown();

    // For tests and benchmarks.
    PanelWindow* window(int handle) const;
    StdioWindow& stdioWindow() { return *stdio_; }
    void syncNow() { syncAll(); }

private:
    QtBackend() = default;
    bool start(int& argc, char** argv, std::string& why);
    void loadTranslations();

    void runTask(std::function<void()> task);
    void flushDeferred();
    void scheduleSync();
    void syncAll();
    void bury();

    void userCommit(int handle, int id);
    void userEdited(int handle, int id, int value);
    void userRefresh(int handle, int id);
    void userClose(int handle);
    void firstPaint();
    void onSignal();
    QWidget* shownPanel() const;

    // Owned Qt objects, in creation order; released in reverse.
    int argc_ = 0;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QTranslator> translator_;  // null when none could load
    std::unique_ptr<QObject> context_;         // parent of our timers' work
    std::unique_ptr<InputGuard> guard_;
    std::unique_ptr<QuitSignals> signals_;
    std::unique_ptr<StdioWindow> stdio_;
    std::map<int, std::unique_ptr<PanelWindow>> windows_;
    std::vector<std::unique_ptr<PanelWindow>>
        graveyard_;  // discarded, to delete

    Model* model_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool quitRequested_ = false;
    bool inTask_ = false;
    int inCommit_ = 0;
    bool syncPosted_ = false;
    bool buryPosted_ = false;
    std::deque<std::function<void()>> deferred_;
    struct Keys {
        int ms, count;
    };
    std::vector<Keys> pendingKeys_;
    std::chrono::steady_clock::time_point lastPump_{};
    QPoint lastCentre_;  // of the panel hidden last
    bool haveLastCentre_ = false;
    bool benchMapped_ = false;
    bool benchReported_ = false;
    std::chrono::steady_clock::time_point made_{};
};

}  // namespace rte::ui::qt

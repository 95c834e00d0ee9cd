// The Qt6 Widgets backend: one window per panel, a stdio window, modal
// popups and file dialogs, all in Catalan (Qt's own texts included).
// It ties the model to the pieces that each do one job: QtApp (Qt itself),
// TaskQueue (posted tasks), PanelWindows (the panels on screen),
// KeyCapture (the stdio window), InputGuard (input while busy), InputSign
// (whether input is taken, for programs outside),
// QuitSignals (SIGINT, SIGTERM), qt_dialogs.cpp (popups, file dialogs).
//
// Contract (beyond Backend's):
//  - create() returns null with `why` set when no display can be reached
//    (nothing is shown and Qt is not started then) or signal handling is
//    taken; otherwise it owns the QApplication for its whole life.  When
//    the process ends by exit() with the backend alive,
//    leaveToProcessEnd() keeps the windows and the QApplication, never
//    destroyed, for the process's end (Qt's plugins may have destroyed
//    their state by then); shutdown() and the destructor end them in order
//    otherwise.
//  - Model changes reach the widgets in batches: values and dimmed states
//    at once, text-box lines when the callback returns, at the next turn
//    of the loop, or in pump() -- never a widget call per inserted line.
//  - While a callback runs the cursor shows busy and user input to panels
//    is dropped (InputGuard), but for the controls operable while busy:
//    pump() (at most every 30 ms) lets the window system breathe, and a
//    click on such a control, or Escape in its panel, operates it from
//    inside the running callback.  A key typed in a panel during a key
//    capture counts for the capture.
//  - Closing the main panel (the one its file marks `main`) is a quit
//    request (backend.h): outside a callback it quits the loop as
//    QuitUserInterface does; inside one the services stop it first.
//    Closing any other panel hides it and shows the main panel again,
//    applying nothing -- or is a quit request too when no panel is marked
//    main, so no close leaves the user without a window.  Escape on a panel
//    other than the main one does what its close box does but never quits;
//    refused while a callback runs.  SIGINT, SIGTERM and SIGHUP are quit
//    requests too, end a key capture waiting in the stdio window, and answer a
//    dialog the callback waits on with "cancel".
//  - On X11 each panel window carries whether it takes input now
//    (InputSign), set before it is first shown and at each change of the
//    input guard: a program driving the desktop from outside waits on it.
//  - showReport() puts the text on the report line of the main panel's
//    window (of the first shown panel when none is marked main), never in
//    a popup: nothing a program or a script waits on meets it.  Before any
//    such window exists the texts wait for the first panel shown.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ui/backend.h"

class QEventLoop;
class QWidget;

namespace rte::ui::qt {

class InputGuard;
class InputSign;
class KeyCapture;
class PanelWindow;
class PanelWindows;
class QtApp;
class QuitSignals;
class StdioWindow;
class TaskQueue;

class QtBackend final : public Backend, public ModelObserver {
public:
    // Its own failures go to `diagnostics` (null: stderr).
    static std::unique_ptr<QtBackend> create(
        int& argc, char** argv, std::string& why,
        Diagnostics* diagnostics = nullptr);
    ~QtBackend() override;

    bool drawsWindows() const override { return true; }
    void attach(Model& model) override;
    int run() override;
    void quit() override;
    void post(std::function<void()> task) override;
    void postDelayed(int ms, std::function<void()> task) override;
    void messagePopup(const std::string& title, const std::string& message,
                      bool autoDismiss) override;
    std::optional<std::string> fileSelect(const FileRequest& request) override;
    bool confirmPopup(const std::string& title,
                      const std::string& message) override;
    void setStdioVisible(bool visible) override;
    void setStdioPrompt(std::string_view prompt) override;
    bool keyHit() override;
    void getKey() override;
    void pressKeys(int count) override;
    void pump() override;
    void showReport(const std::string& text) override;
    void leaveToProcessEnd() override;
    int snap(const Panel& panel, const std::string& file,
             std::string& why) override;

    void panelAdded(const Panel& p) override;
    void panelRemoved(int handle) override;
    void panelVisibility(const Panel& p) override;
    void panelTitle(const Panel& p) override;
    void controlChanged(const Panel& p, const Control& c, Change what) override;
    void busyChanged(bool busy) override;

    // Takes every window down and ends Qt; the backend does nothing after.
    void shutdown();

    // For tests and benchmarks.
    // Whether user input reaches the panels now: no callback runs and the
    // grace time after the last one is over.
    bool takesInput() const;
    PanelWindow* window(int handle) const;
    StdioWindow& stdioWindow();
    void syncNow();

private:
    QtBackend() = default;
    bool start(int& argc, char** argv, std::string& why);
    QWidget* shownPanel() const;

    void userCommit(int handle, int id);
    void userEdited(int handle, int id, int value);
    void userRefresh(int handle, int id);
    void userClose(int handle);
    void userEscape(int handle);
    static bool isMain(const Panel& p);
    void onSignal();
    void quitFromOutside();
    template <class F>
    void forOperable(F&& f) const;
    bool operableNow(const QWidget* target) const;
    void stopFrom(const QWidget* top);
    PanelWindow* reportWindow() const;

    // Owned pieces, in creation order; released in reverse.
    std::unique_ptr<QtApp> app_;
    std::unique_ptr<TaskQueue> tasks_;
    std::unique_ptr<InputSign> sign_;
    std::unique_ptr<InputGuard> guard_;
    std::unique_ptr<QuitSignals> signals_;
    std::unique_ptr<KeyCapture> keys_;
    std::unique_ptr<PanelWindows> windows_;

    Diagnostics* diagnostics_ = nullptr;
    Model* model_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool quitRequested_ = false;
    int inCommit_ = 0;
    std::chrono::steady_clock::time_point lastPump_{};
    std::vector<std::string> unshownReports_;  // no window to show them yet
};

}  // namespace rte::ui::qt

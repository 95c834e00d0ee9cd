// A window backend shows the UI model and feeds user events into it.
//
// Two exist: headless (no display; scripts only) and qt (Qt6 Widgets).
// The script driver talks to the model and to this interface only, so it
// drives either backend.
//
// Contract:
//  - run() loops until quit().  A quit asked from outside the program
//    (SIGINT, SIGTERM, SIGHUP; the main panel's close box) goes to the
//    quit request set by setQuitRequest() (quit() when none is set), from
//    run() and, inside a callback, from pump(): the services then stop a
//    running capture and end the loop.  With it, a quit signal gives a
//    shown stdio window one keystroke, so that a key capture ends even in
//    a program without a stop command.
//    Tasks posted with post()/postDelayed() run on the loop's thread, one at
//    a time, never while a callback runs.
//  - messagePopup() is modal; with autoDismiss it returns at once after the
//    popup was shown (scripted runs).
//  - fileSelect() asks the user and returns the chosen path or nullopt for
//    "nothing chosen"; confirmPopup() asks a yes-or-no question, modal,
//    and returns true for yes (false when nobody can answer).  A scripted
//    run never gets to either: the services answer from the script
//    themselves, for every backend.
//  - pump() is called from long-running platform calls made inside a
//    callback (ComRd, KeyHit); a backend may repaint there and deliver a
//    pending quit request, but delivers user input only to the controls
//    operable while busy (Model::dispatchWhileBusy) and starts no other
//    callback.  It must be cheap when called often (rate-limit internally).
//  - The transcript (panel/popup/dialog/stdio records on stdout) is written
//    by ui::Services and ui::Transcript, never by a backend: a backend only
//    shows things.  drawsWindows() says whether anything reaches a screen:
//    when nothing does, the services write the transcript as the run's
//    only view.  The services choose by what a backend says it does,
//    never by which backend it is.
//  - Services calls setStdioVisible() on every SetStdioWindowVisibility,
//    also when nothing changes; keyHit()/getKey() never wait (Services
//    calls getKey() only after keyHit() said a keystroke waits).
//  - Keystrokes a script schedules are timed by the services (KeySchedule);
//    pressKeys() is how they arrive: as keys typed in the stdio window.
//  - leaveToProcessEnd() is called instead of an orderly end when the
//    process is already ending by exit() with the backend still alive
//    (exit-time destructors are running, in no order of ours): what cannot
//    be destroyed then is kept, still reachable, for the process's end,
//    and the destructor that follows destroys only the rest.  By default
//    nothing is kept.
//  - showReport() tells the user of a failure the diagnostics reported, in
//    the window's words (ui/window_reports.h chooses which and when); it
//    never blocks and asks nothing.  A backend that draws no window
//    ignores it: stderr has the report already.
//  - setAdapterRates() gives what the ports' USB adapters make of a rate
//    (rate_hint.h), for a backend that shows a rate's hint; without it,
//    adapterRates() gives none.
//  - makeBackend() is in ui/backend_select.cpp, makeHeadlessBackend() in
//    ui/headless/, makeQtBackend() in ui/qt/.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model.h"
#include "ui/rate_hint.h"
#include "util/diagnostics.h"

namespace rte::ui {

struct FileRequest {
    std::string defaultDir;
    std::string defaultSpec;  // e.g. "*.txt"
    std::string typeList;     // e.g. "*.txt"
    std::string title;
    bool restrictExtension = false;
    bool allowCancel = true;
    bool allowMakeDir = false;
    std::size_t maxPathLength = 259;  // a longer choice is refused
};

class Backend {
public:
    virtual ~Backend() = default;
    // False when nothing is drawn (no display): the transcript is all.
    virtual bool drawsWindows() const = 0;

    virtual void attach(Model& model) = 0;
    virtual int run() = 0;
    virtual void quit() = 0;
    virtual void post(std::function<void()> task) = 0;
    virtual void postDelayed(int ms, std::function<void()> task) = 0;

    virtual void messagePopup(const std::string& title,
                              const std::string& message, bool autoDismiss) = 0;
    virtual std::optional<std::string> fileSelect(
        const FileRequest& request) = 0;
    virtual bool confirmPopup(const std::string& title,
                              const std::string& message) = 0;

    virtual void setStdioVisible(bool visible) = 0;
    // What the stdio window says from its next show on (the services
    // choose the words; a backend that shows no window ignores them).
    virtual void setStdioPrompt(std::string_view /*prompt*/) {}
    virtual bool keyHit() = 0;
    virtual void getKey() = 0;
    // `count` keystrokes reach the stdio window as if typed there.
    virtual void pressKeys(int count) = 0;

    virtual void pump() {}
    virtual void showReport(const std::string& /*text*/) {}
    virtual void leaveToProcessEnd() {}

    void setQuitRequest(std::function<void()> f) {
        quitRequest_ = std::move(f);
    }
    using AdapterRates = std::function<std::vector<AdapterRate>(long asked)>;
    void setAdapterRates(AdapterRates f) { adapterRates_ = std::move(f); }
    std::vector<AdapterRate> adapterRates(long asked) const {
        return adapterRates_ ? adapterRates_(asked)
                             : std::vector<AdapterRate>{};
    }
    // PNG of the panel as on screen; a code (util/result.h) with `why`
    // filled on failure.
    virtual int snap(const Panel& panel, const std::string& file,
                     std::string& why) = 0;

protected:
    void requestQuit() {
        if (quitRequest_)
            quitRequest_();
        else
            quit();
    }

private:
    std::function<void()> quitRequest_;
    AdapterRates adapterRates_;
};

// Picks the backend: RTE_UI=headless or qt; otherwise qt when a display
// (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) is there, else headless.
// `diagnostics` is the engine's sink (null: stderr): a backend reports
// its own failures there and may listen to it to show the reports.
std::unique_ptr<Backend> makeBackend(const char* rteUi, int& argc, char** argv,
                                     std::string& why,
                                     Diagnostics* diagnostics = nullptr);
// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool hasDisplay();

std::unique_ptr<Backend> makeHeadlessBackend();
std::unique_ptr<Backend> makeQtBackend(int& argc, char** argv, std::string& why,
                                       Diagnostics* diagnostics = nullptr);

}  // namespace rte::ui

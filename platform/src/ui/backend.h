// A window backend shows the UI model and feeds user events into it.
//
// Two exist: headless (no display; scripts only) and qt (Qt6 Widgets).
// The script driver talks to the model and to this interface only, so it
// drives either backend.
//
// Contract:
//  - run() loops until quit() (or SIGINT/SIGTERM, handled as quit()).
//    Tasks posted with post()/postDelayed() run on the loop's thread, one at
//    a time, never while a callback runs.
//  - messagePopup() is modal; with autoDismiss it returns at once after the
//    popup was shown (scripted runs).
//  - fileSelect() returns the chosen path or nullopt for "nothing chosen".
//    With a scripted answer the backend uses it instead of asking the user:
//    scriptedChoice() gives what every backend answers then.
//  - pump() is called from long-running platform calls made inside a
//    callback (ComRd, KeyHit); a backend may repaint there but must not
//    deliver input to panels nor start another callback.  It must be cheap
//    when called often (rate-limit internally).
//  - The transcript (panel/popup/dialog/stdio records on stdout) is written
//    by ui::Services and ui::Transcript, never by a backend: a backend only
//    shows things.  In a scripted run fileSelect() always gets a scripted
//    answer (cancel when the script queued none), so it never waits.
//  - Services calls setStdioVisible() on every SetStdioWindowVisibility,
//    also when nothing changes; keyHit()/getKey() never wait (Services
//    calls getKey() only after keyHit() said a keystroke waits).
//  - makeBackend() is in ui/backend_select.cpp, makeHeadlessBackend() in
//    ui/headless/, makeQtBackend() in ui/qt/.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/model.h"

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

// What a script says the next file dialog answers.
struct ScriptedAnswer {
    bool cancel = false;
    std::string path;
};

// What a file dialog answers for a script: nothing for cancel or an empty
// path, an absolute path as it is, a relative one in the default folder.
inline std::optional<std::string> scriptedChoice(const FileRequest& request,
                                                 const ScriptedAnswer& a) {
    if (a.cancel || a.path.empty()) return std::nullopt;
    if (a.path.front() == '/' || request.defaultDir.empty()) return a.path;
    std::string dir = request.defaultDir;
    if (dir.back() != '/') dir += '/';
    return dir + a.path;
}

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;

    virtual void attach(Model& model) = 0;
    virtual int run() = 0;
    virtual void quit() = 0;
    virtual void post(std::function<void()> task) = 0;
    virtual void postDelayed(int ms, std::function<void()> task) = 0;

    virtual void messagePopup(const std::string& title,
                              const std::string& message, bool autoDismiss) = 0;
    virtual std::optional<std::string> fileSelect(
        const FileRequest& request, const ScriptedAnswer* scripted) = 0;

    virtual void setStdioVisible(bool visible) = 0;
    virtual bool keyHit() = 0;
    virtual void getKey() = 0;
    // Script: `count` keystrokes reach the stdio window `ms` milliseconds
    // after it is next shown.
    virtual void scheduleKeys(int ms, int count) = 0;

    virtual void pump() {}
    // PNG of the panel as on screen; negative with `why` filled on failure.
    virtual int snap(const Panel& panel, const std::string& file,
                     std::string& why) = 0;
};

// Picks the backend: RTE_UI=headless or qt; otherwise qt when a display
// (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) is there, else headless.
std::unique_ptr<Backend> makeBackend(const char* rteUi, int& argc, char** argv,
                                     std::string& why);
// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool hasDisplay();

std::unique_ptr<Backend> makeHeadlessBackend();
std::unique_ptr<Backend> makeQtBackend(int& argc, char** argv,
                                       std::string& why);

}  // namespace rte::ui

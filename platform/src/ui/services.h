// The user-interface services of one engine: the panel model, the window
// backend that shows it, and, when RTE_SCRIPT names a script, the driver
// that operates the panels in the user's place.  The API layer (api_ui.cpp)
// forwards the panel, popup and stdio-window operations here.
//
// Contract:
//  - create() picks the backend (RTE_UI, else a display, else headless),
//    reads the script if one is named, and returns null with `why` set
//    when either fails.  Nothing is shown yet.
//  - loadPanel() looks the bare file name up next to the executable, then
//    in the installed data folder, never in the working directory; a name
//    holding a '/' is refused.  Every failure returns its code (a negative
//    handle) and is reported to the diagnostics (null: stderr), the file as
//    the subject with its line where one applies: `FILE[:LINE]: CAUSE`.
//    kBadArgument for a name with a folder, kNotSupported for a child
//    panel, kNotFound, kFileError (unreadable), kMalformed, kNoResource (no
//    such panel in the file) or kUnknownCallback.  Callbacks are bound
//    by name to the program's table; a name the program does not define is
//    such a failure; with a display the reason is shown in a popup too.
//    The panel starts hidden.
//  - run() dispatches events one callback at a time until quit(), the end
//    of the script, a script error, or a quit request; it returns the code
//    given to quit() (0 otherwise).  run() inside a callback is refused
//    (kBusy), quit() outside run() too (kNotRunning).
//  - A quit request (SIGINT, SIGTERM, SIGHUP, the main panel's close box:
//    see backend.h) ends the loop; when it comes inside a callback, the
//    callback is stopped first: every control operable while busy on a
//    shown panel is operated (a capture's stop command; the backend also
//    gives a shown stdio window a keystroke, for a program without one).
//    The callback then ends as it would, what it had done kept, and the
//    loop ends after it.
//  - messagePopup() returns once the popup is dismissed (at once when a
//    script drives the run, or when there is no display to show it on).
//  - fileSelect() returns 1 with the chosen path in `path`, 0 when nothing
//    was chosen: cancel, or a path that does not fit `path` (or the
//    request's maxPathLength); the user is then told by a popup.  `path`
//    always holds a zero-terminated string afterwards (when not empty).
//    Opened by a control marked `saves`, the dialog is a save dialog:
//    choosing a file that is there (or a link to one) asks first, by
//    confirm(); no shows the dialog again (in a script: the next queued
//    answer, else cancel), so nothing is replaced unless the user says so.
//  - confirm() asks a yes-or-no question and returns true for yes; a
//    script answers with its next queued `confirm`, else no, and never
//    waits for a person.
//  - setStdioVisible(1) over a shown panel gives the stdio window that
//    panel's stdio_prompt, else the platform's own words.
//  - keyHit() is nonzero while a keystroke waits in the stdio window;
//    getKey() removes one and returns 0, or returns kNoKey at once when
//    none waits (it never waits).  Keystrokes a script schedules are kept
//    here, for every backend, and pressed in the backend's stdio window
//    when due.
//  - pump() lets the backend breathe from inside a long callback (each read
//    pass of a capture): it repaints, hands on a quit request, and
//    delivers input and scripted commits only to the controls operable
//    while busy.  Cheap: with nothing to do it costs an atomic load (and
//    the window backend's clock read, at most one repaint every 30 ms).
//  - A scripted run never waits for a person: showing the stdio window
//    when the script has queued no keystroke and no stop is a script
//    error, and the callback is stopped as for a quit request.
//  - The transcript (stdout, one flushed record a line) is written when a
//    script drives the run or the backend draws no windows.
//  - scriptFailed() is true once the script met an error (reported as
//    `error: line N: WHY`), runFailed() also once the transcript could not
//    be written; the program then exits with status 3 once its main has
//    returned (endProgram, engine.h).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/backend.h"
#include "ui/key_schedule.h"
#include "ui/model.h"
#include "ui/resource_file.h"
#include "ui/ui_config.h"
#include "util/diagnostics.h"
#include "util/port_facts.h"

namespace rte::ui {

class ScriptDriver;
class Transcript;
class WindowReports;

class Services {
public:
    static std::unique_ptr<Services> create(const Config& config, int& argc,
                                            char** argv, std::string& why,
                                            Diagnostics* diagnostics);
    // Tests: a chosen backend (the script, if any, still comes from config).
    static std::unique_ptr<Services> create(const Config& config,
                                            std::unique_ptr<Backend> backend,
                                            std::string& why,
                                            Diagnostics* diagnostics = nullptr);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    Model& model() { return model_; }
    Backend& backend() { return *backend_; }
    Transcript& transcript() { return *transcript_; }
    ScriptDriver* script() { return script_.get(); }

    int loadPanel(int parent, std::string_view file, int resource);
    int display(int panel);
    int hide(int panel);
    int discard(int panel);
    int run();
    int quit(int code);

    int messagePopup(std::string_view title, std::string_view message);
    int fileSelect(const FileRequest& request, std::span<char> path);
    bool confirm(std::string_view title, std::string_view message);

    int setStdioVisible(bool visible);
    int keyHit();
    int getKey();

    void pump();
    void quitRequested();

    // Where the platform's own notices come from (the serial ports' "told
    // after a capture", as facts); taken after every callback.  They go,
    // in the window's words (ui/port_text.h), as lines to the text box a
    // shown panel marks `notices = true` (under what the callback wrote
    // there), else each in a popup "Atenció!".
    void setNoticeSource(std::function<std::vector<Notice>()> source);

    // The failures `which` picks have been told in the window by other
    // means (the program took their words): the window's status line
    // leaves them out (ui/window_reports.h).
    void toldInWindow(const std::function<bool(const Report&)>& which);
    // A sentence for the window alone, in its words, shown where reports
    // are (nothing where no window is drawn; nothing on stderr).
    void tellInWindow(std::string text);

    bool scriptFailed() const;
    bool runFailed() const;

private:
    Services(const Config& config, std::unique_ptr<Backend> backend,
             Diagnostics* diagnostics);
    std::string findResource(std::string_view file, Report& why) const;
    // Reports `r` and returns its code.
    int say(Report r);
    // say(), and a popup with the reason where a window can show one.
    int failedLoad(Report r);
    void pressDueKeys();
    void stopCallback();
    void tellNotices();
    const std::vector<PanelDef>* parsedFile(const std::string& path,
                                            ResourceError& err);

    struct ParsedFile {
        dev_t dev;
        ino_t ino;
        off_t size;
        timespec mtime;
        std::vector<PanelDef> panels;
    };
    std::map<std::string, ParsedFile> parsed_;  // by path
    Config config_;
    Diagnostics* diagnostics_;
    Model model_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<Transcript> transcript_;
    std::unique_ptr<ScriptDriver> script_;
    std::unique_ptr<WindowReports> reports_;  // null: no window to tell
    bool running_ = false;
    bool stdioVisible_ = false;
    KeySchedule keys_;  // the script's keystrokes, until they are due
    int quitCode_ = 0;
    std::function<std::vector<Notice>()> notices_;
};

}  // namespace rte::ui

// The script driver: operates the panels in the user's place, one command
// a line, from the file named by RTE_SCRIPT (or standard input for "-").
//
//   commit NAME [MS]     operate the control bound to callback NAME (event 1);
//                        a control operable only while busy (a stop) is
//                        operated during the next callback instead, MS ms
//                        (0) after it first lets the window system breathe
//   event NAME CODE      send event CODE to that callback instead
//   set P C VALUE        set control C of panel resource P (ring: item value;
//                        device chooser: a path, starting with '/')
//   answer PATH          the next file dialog answers PATH (a queue); a
//                        relative PATH is in the dialog's folder
//   answer cancel        ... answers cancel
//   confirm yes | no     the next confirm popup answers yes or no (a queue)
//   keys MS [COUNT [PATTERN]]
//                        COUNT keystrokes (1) reach the stdio window MS ms
//                        after it is next shown (at once counting from now
//                        when it is shown already); with PATTERN (as wait
//                        has it), not before a line holding it has been
//                        written either: MS count from whichever came last,
//                        so a key capture can wait on a test's mark
//   sleep MS             wait
//   print P C            write control C of panel resource P to the transcript
//   line P C [TEXT]      the user types TEXT (may be empty) as a new last
//                        line of text box C of panel resource P
//   snap P FILE          save a PNG of panel resource P (window backend only):
//                        a regular file, never through a link or into a FIFO
//   title P              write the title of panel resource P to the transcript
//   wait MS PATTERN      wait until a line of the transcript or of the call
//                        trace holding PATTERN has been written since the
//                        script started (a leading ^ ties PATTERN to the
//                        line's start, a trailing $ to its end); none within
//                        MS ms is a script error
//
// `#` at the start of a line or after a blank starts a comment; blank lines
// are skipped.  A UTF-8 byte-order mark before the first line is passed
// over; a zero byte anywhere is an error of its line (with its column).  PATH,
// FILE and TEXT are the rest of the line, blanks inside kept.  Each command is
// one row of the table in script_driver.cpp: its words, the text after them,
// what it looks up and what it does.
//
// Contract:
//  - load() reads the whole script at once: a regular file, a FIFO, or
//    standard input for "-", at most 4 MiB; null with `why` naming the
//    file and the cause when it is none of these or cannot be read.
//  - The script is checked before anything runs: a line that is not a
//    command with the right arguments is an error before the first command.
//  - Commands run in order as tasks of the backend's loop, each when the one
//    before has finished (a commit returns when its callback has returned),
//    so never while a callback runs.
//  - An error is reported once (kScriptError, where "error", the cause
//    `line N: WHY`, so the line reads `error: line N: WHY`), marks the
//    script failed and ends the loop.  Errors besides bad lines: commit or
//    event of a name no control is bound to, whose panel is not shown, or
//    whose control is dimmed; unknown panel or control in set, line, print or
//    snap; a value the control does not take; a snap the backend refuses.
//  - Commits queued for controls operable while busy are delivered by
//    duringCallback(), which the services call each pass of a long
//    callback, in the order queued, each once it is due; one whose control
//    is not shown then is an error.  A queued one that no callback takes
//    is dropped at the end.
//  - watch() makes `wait` see the run's transcript records from then on
//    as they are written, and the trace as its file (`tracePath`, none when
//    empty) holds it past its size then, read again every few milliseconds
//    while a wait waits: a line another process appends to that file (a
//    test marking the moment it has acted) counts too.  Without watch(),
//    only lines that never come are waited for.  PATTERN is plain text, never a
//    regular expression: no line, however long, makes a match costly.  A
//    record is matched as the transcript writes it, its control bytes
//    escaped (a tab in a loaded line is the two characters \t there).
//  - releaseKeys() hands the keystrokes of each `keys` with a PATTERN
//    whose line has been seen to scheduleKeys (the services call it before
//    they look for due keys, also while a callback runs: the trace file is
//    then read again at most every few milliseconds); keysHeld() is true
//    while some still wait for their line.  Held keys whose line never
//    comes are never typed.
//  - failRunning() fails the script at the line of the command running
//    now (the one whose callback is under way).
//  - After the last command the loop ends as after QuitUserInterface.
//  - The driver talks only to the Model, the Backend interface, the
//    Transcript and its hooks, so it drives any backend; the dialog and
//    confirm answers and the keystrokes it queues are the services' to
//    give, never a backend's.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/backend.h"
#include "ui/model.h"
#include "ui/transcript.h"
#include "util/diagnostics.h"

namespace rte::ui {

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

// One command of a script as read; which fields it uses is the command's
// own (its row in the driver's table), the rest stay at their defaults.
struct ScriptCommand {
    std::string_view verb;  // its name, as the driver's table spells it
    int line = 0;
    std::string text;  // commit, event: NAME; answer: PATH or "cancel";
                       // confirm: "yes" or "no"; snap: FILE; line: TEXT
    int panel = 0;     // set, print, line, snap: a panel's resource number
    int control = 0;   // set, print, line: a control's number
    int value = 0;     // set: the value; event: the event code
    int ms = 0;        // keys, sleep, commit: a delay in milliseconds
    int count = 0;     // keys: how many keystrokes
};

class ScriptDriver {
public:
    static std::unique_ptr<ScriptDriver> load(const std::string& source,
                                              std::string& why);
    static std::unique_ptr<ScriptDriver> fromText(std::string_view text);

    struct Hooks {
        Model* model = nullptr;
        Backend* backend = nullptr;
        Transcript* transcript = nullptr;
        std::function<void()> end;  // ends the event loop
        // `count` keystrokes reach the stdio window `ms` after it is next
        // shown (null: `keys` does nothing).
        std::function<void(int ms, int count)> scheduleKeys;
    };
    // Posts the first command (or reports the script's bad line); a
    // second call does nothing.
    void start(Hooks hooks);

    // The next queued dialog answer, if any.
    std::optional<ScriptedAnswer> takeAnswer();
    // The next queued confirm answer (true: yes), if any.
    std::optional<bool> takeConfirm();

    void duringCallback();
    bool stopQueued() const { return !busyCommits_.empty(); }
    void releaseKeys();
    bool keysHeld() const { return !heldKeys_.empty(); }
    void failRunning(const std::string& why);

    bool finished() const { return finished_; }
    bool failed() const { return failed_; }
    const std::vector<ScriptCommand>& commands() const { return commands_; }

    void watch(Transcript& transcript, const std::string& tracePath);

    // Where errors are reported; null (the default): stderr.
    void setDiagnostics(Diagnostics* d) { diagnostics_ = d; }

    // What a command acts through while it runs (script_driver.cpp).
    struct Act;

private:
    ScriptDriver();
    void parse(std::string_view text);
    void step();
    void next();
    void fail(int line, const std::string& why);
    bool shownAndOperable(int handle, int id) const;

    // The patterns of the script's `wait` and `keys` commands, each marked
    // once a line matching it has been seen; the trace file is read from
    // `traceRead_`.
    struct Wait {
        int line = 0;
        std::string text;  // PATTERN without its anchors
        bool atStart = false, atEnd = false;
        bool seen = false;
        bool matches(std::string_view line) const;
    };
    void see(std::string_view line);
    bool seen(int line) const;  // the pattern of the command on `line`
    void readTrace();
    void waitFor(int line, int ms, std::chrono::steady_clock::time_point end);
    std::vector<Wait> waits_;
    std::string tracePath_;
    std::size_t traceRead_ = 0;
    std::string tracePartial_;
    std::chrono::steady_clock::time_point nextTraceLook_{};

    // Keystrokes of a `keys` with a PATTERN, until its line is seen.
    struct HeldKeys {
        int line = 0;
        int ms = 0;
        int count = 0;
    };
    std::vector<HeldKeys> heldKeys_;

    struct BusyCommit {
        std::string name;
        int line = 0;
        int ms = 0;
        bool armed = false;
        std::chrono::steady_clock::time_point due{};
    };
    std::deque<BusyCommit> busyCommits_;
    std::vector<ScriptCommand> commands_;
    int badLine_ = 0;
    std::string badWhy_;
    std::size_t pc_ = 0;
    std::deque<ScriptedAnswer> answers_;
    std::deque<bool> confirms_;
    Hooks hooks_;
    Diagnostics* diagnostics_ = nullptr;
    bool started_ = false, finished_ = false, failed_ = false;
};

}  // namespace rte::ui

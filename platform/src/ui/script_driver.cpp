#include "ui/script_driver.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "util/text_file.h"

namespace rte::ui {

namespace {

bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Cuts the comment off: `#` at the start or after a blank.
std::string_view uncomment(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '#' && (i == 0 || blank(s[i - 1]))) return s.substr(0, i);
    return s;
}

// The next word of `s`, which loses it and the blanks before.
std::string_view word(std::string_view& s) {
    s = trim(s);
    std::size_t n = 0;
    while (n < s.size() && !blank(s[n])) ++n;
    std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    s = trim(s);
    return w;
}

// A UTF-8 byte-order mark: an editor may put one before the first line.
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// A word of the script as a message quotes it: a byte-order mark where no
// editor would show one is written out, never left as invisible bytes.
std::string shown(std::string_view w) {
    std::string out;
    for (std::size_t at = 0; at < w.size();) {
        if (w.substr(at).starts_with(kByteOrderMark)) {
            out += "\\xef\\xbb\\xbf";
            at += kByteOrderMark.size();
        } else {
            out += w[at++];
        }
    }
    return out;
}

bool number(std::string_view w, int& out) {
    if (w.empty()) return false;
    const char* end = w.data() + w.size();
    auto [p, ec] = std::from_chars(w.data(), end, out);
    return ec == std::errc() && p == end;
}

struct Syntax {
    int line;
    std::string why;
};

// How a command went: failed (the script has ended), done (the next one
// follows), or done later (the command posts the step to the next itself).
enum class Done { Failed, Next, Later };

constexpr int kAnyInt = std::numeric_limits<int>::min();
constexpr int kNoDelay = -1;   // commit without MS
constexpr int kWaitLook = 10;  // ms between two looks of a `wait`

// One word of a command: an integer, at least `least`, into `number`, or a
// word as it is into `word` (one of `choices`, blank-separated, when
// given).  Only the last ones may have a fallback.
struct Arg {
    const char* what = nullptr;  // null: no argument here
    int ScriptCommand::*number = nullptr;
    std::string ScriptCommand::*word = nullptr;
    int least = kAnyInt;
    std::optional<int> fallback;  // the value when left out
    std::string_view choices = {};
};

constexpr Arg integer(const char* what, int ScriptCommand::*field,
                      int least = kAnyInt, std::optional<int> fallback = {}) {
    return Arg{what, field, nullptr, least, fallback};
}
constexpr Arg kName{"name", nullptr, &ScriptCommand::text, kAnyInt, {}};
constexpr Arg kPanel = integer("panel", &ScriptCommand::panel, 1);
constexpr Arg kControl = integer("control", &ScriptCommand::control, 1);
constexpr Arg kYesNo{"answer", nullptr, &ScriptCommand::text,
                     kAnyInt,  {},      "yes no"};

// True when the blank-separated `list` holds `w` as one of its words.
bool oneOf(std::string_view list, std::string_view w) {
    while (!list.empty()) {
        const std::string_view item = word(list);
        if (item == w) return true;
    }
    return false;
}

// What follows the words: nothing, or the rest of the line as `text`
// (which may be empty, or not).
enum class Tail { None, Text, MaybeText };

// What the command acts on, looked up before it runs: the panel of
// resource `panel`, and its control `control`.
enum class Find { Nothing, Panel, Control };

struct Row {
    std::string_view verb;
    const char* usage;
    std::array<Arg, 3> args;
    Tail tail;
    Find find;
    Done (*run)(ScriptDriver::Act&);
    // The text is a PATTERN whose line the driver looks out for from the
    // start of the run.
    bool watched = false;
};

// The first control bound to `name` that is operable while busy, on a shown
// panel when there is one; {0, 0} when none is.
std::pair<int, int> operableWhileBusy(const Model& m, std::string_view name) {
    std::pair<int, int> found{0, 0};
    for (const auto& [h, p] : m.panels())
        for (const auto& [id, ctl] : p.controls) {
            if (!ctl.callback || !ctl.def.whileBusy || ctl.def.callback != name)
                continue;
            if (p.visible) return {h, id};
            if (found.first == 0) found = {h, id};
        }
    return found;
}

}  // namespace

struct ScriptDriver::Act {
    ScriptDriver& driver;
    const ScriptCommand& c;
    Panel* panel = nullptr;
    Control* control = nullptr;

    Model& model() { return *driver.hooks_.model; }
    Backend& backend() { return *driver.hooks_.backend; }
    Transcript& transcript() { return *driver.hooks_.transcript; }
    std::deque<ScriptedAnswer>& answers() { return driver.answers_; }
    std::deque<bool>& confirms() { return driver.confirms_; }
    void scheduleKeys(int ms, int count) {
        if (driver.hooks_.scheduleKeys) driver.hooks_.scheduleKeys(ms, count);
    }
    // Keeps the keystrokes until the line of its pattern is seen.
    void holdKeys() { driver.heldKeys_.push_back({c.line, c.ms, c.count}); }
    // Posts the step to the next command after `ms`.
    void nextAfter(int ms) {
        backend().postDelayed(ms, [d = &driver] { d->step(); });
    }
    Done fail(const std::string& why) {
        driver.fail(c.line, why);
        return Done::Failed;
    }
    std::string where() const {
        return "control " + std::to_string(c.control) + " of panel " +
               std::to_string(c.panel);
    }

    bool find(Find what) {
        if (what == Find::Nothing) return true;
        panel = model().panelByResource(c.panel);
        if (!panel) {
            fail("no panel " + std::to_string(c.panel) + " is loaded");
            return false;
        }
        if (what == Find::Panel) return true;
        control = model().control(panel->handle, c.control);
        if (!control) {
            fail("panel " + std::to_string(c.panel) + " has no control " +
                 std::to_string(c.control));
            return false;
        }
        return true;
    }

    // Waits for its pattern's line, for at most c.ms from now.
    Done wait() {
        driver.waitFor(
            c.line, c.ms,
            std::chrono::steady_clock::now() + std::chrono::milliseconds(c.ms));
        return Done::Later;
    }

    // A commit of a control operable only while busy waits for the next
    // callback (see duringCallback()); any other is sent at once.
    Done commit() {
        if (operableWhileBusy(model(), c.text).first != 0) {
            driver.busyCommits_.push_back(
                {c.text, c.line, std::max(c.ms, 0), false, {}});
            return Done::Next;
        }
        if (c.ms != kNoDelay)
            return fail(c.text +
                        ": a delay is only for a control operable "
                        "while busy");
        return operate(EVENT_COMMIT);
    }

    // Sends `event` to the control bound to the callback named c.text.  The
    // name may be bound on more than one panel: take the one the user could
    // operate, and report on the first when there is none.
    Done operate(int event) {
        const Panel* firstPanel = nullptr;
        const Control* firstControl = nullptr;
        for (const auto& [h, p] : model().panels()) {
            for (const auto& [id, ctl] : p.controls) {
                if (!ctl.callback || ctl.def.callback != c.text) continue;
                if (!firstPanel) {
                    firstPanel = &p;
                    firstControl = &ctl;
                }
                if (p.visible && !ctl.dimmed) {
                    model().dispatch(h, id, event);
                    return Done::Next;
                }
            }
        }
        if (!firstPanel) return fail("no control is bound to " + c.text);
        if (!firstPanel->visible)
            return fail(c.text + ": panel " +
                        std::to_string(firstPanel->def.resource) +
                        " is not shown");
        return fail(c.text + ": control " +
                    std::to_string(firstControl->def.id) + " of panel " +
                    std::to_string(firstPanel->def.resource) + " is dimmed");
    }
};

namespace {

using Act = ScriptDriver::Act;

Done runSet(Act& a) {
    if (!a.c.text.empty()) {  // a path, for a device chooser
        if (a.model().setText(a.panel->handle, a.c.control, a.c.text) < 0)
            return a.fail(a.where() + " is not a device chooser");
        return Done::Next;
    }
    const int r = a.model().setValue(a.panel->handle, a.c.control, a.c.value);
    if (r == kWrongKind) return a.fail(a.where() + " has no value to set");
    if (r < 0)
        return a.fail(std::to_string(a.c.value) + " is not a value of " +
                      a.where());
    return Done::Next;
}

Done runLine(Act& a) {
    if (a.model().insertLine(a.panel->handle, a.c.control, -1, a.c.text) < 0)
        return a.fail(a.where() + " is not a text box");
    return Done::Next;
}

Done runSnap(Act& a) {
    std::string why;
    if (a.backend().snap(*a.panel, a.c.text, why) < 0)
        return a.fail(why.empty() ? "snap failed" : why);
    return Done::Next;
}

// The commands: a new one is a row here (and its line in the header).
const Row kCommands[] = {
    {"commit",
     "commit NAME [MS]",
     {kName, integer("delay", &ScriptCommand::ms, 0, kNoDelay)},
     Tail::None,
     Find::Nothing,
     [](Act& a) { return a.commit(); }},
    {"event",
     "event NAME CODE",
     {kName, integer("event code", &ScriptCommand::value)},
     Tail::None,
     Find::Nothing,
     [](Act& a) { return a.operate(a.c.value); }},
    {"set",
     "set PANEL CONTROL VALUE",
     {kPanel, kControl, integer("value", &ScriptCommand::value)},
     Tail::None,
     Find::Control,
     runSet},
    {"answer",
     "answer PATH | answer cancel",
     {},
     Tail::Text,
     Find::Nothing,
     [](Act& a) {
         const bool cancel = a.c.text == "cancel";
         a.answers().push_back(
             ScriptedAnswer{cancel, cancel ? std::string() : a.c.text});
         return Done::Next;
     }},
    {"confirm",
     "confirm yes | confirm no",
     {kYesNo},
     Tail::None,
     Find::Nothing,
     [](Act& a) {
         a.confirms().push_back(a.c.text == "yes");
         return Done::Next;
     }},
    {"keys",
     "keys MS [COUNT [PATTERN]]",
     {integer("delay", &ScriptCommand::ms, 0),
      integer("count", &ScriptCommand::count, 1, 1)},
     Tail::MaybeText,
     Find::Nothing,
     [](Act& a) {
         if (a.c.text.empty())
             a.scheduleKeys(a.c.ms, a.c.count);
         else
             a.holdKeys();
         return Done::Next;
     },
     true},
    {"sleep",
     "sleep MS",
     {integer("delay", &ScriptCommand::ms, 0)},
     Tail::None,
     Find::Nothing,
     [](Act& a) {
         a.nextAfter(a.c.ms);
         return Done::Later;
     }},
    {"print",
     "print PANEL CONTROL",
     {kPanel, kControl},
     Tail::None,
     Find::Control,
     [](Act& a) {
         a.transcript().control(*a.panel, *a.control);
         return Done::Next;
     }},
    {"line",
     "line PANEL CONTROL [TEXT]",
     {kPanel, kControl},
     Tail::MaybeText,
     Find::Control,
     runLine},
    {"snap", "snap PANEL FILE", {kPanel}, Tail::Text, Find::Panel, runSnap},
    {"title",
     "title PANEL",
     {kPanel},
     Tail::None,
     Find::Panel,
     [](Act& a) {
         a.transcript().title(*a.panel);
         return Done::Next;
     }},
    {"wait",
     "wait MS PATTERN",
     {integer("time limit", &ScriptCommand::ms, 0)},
     Tail::Text,
     Find::Nothing,
     [](Act& a) { return a.wait(); },
     true},
};

const Row* rowOf(std::string_view verb) {
    for (const Row& r : kCommands)
        if (r.verb == verb) return &r;
    return nullptr;
}

ScriptCommand parseLine(std::string_view rest, int line) {
    const std::string verb(word(rest));
    const Row* row = rowOf(verb);
    if (!row) throw Syntax{line, "unknown command \"" + shown(verb) + "\""};
    ScriptCommand c;
    c.verb = row->verb;
    c.line = line;
    auto usage = [&] { return Syntax{line, verb + ": usage: " + row->usage}; };
    std::size_t wanted = 0, needed = 0;
    for (const Arg& arg : row->args)
        if (arg.what) {
            ++wanted;
            if (!arg.fallback) ++needed;
        }
    // The words; with a text after them, exactly as many as the command
    // takes, and the rest of the line is the text.
    std::vector<std::string_view> words;
    if (row->tail == Tail::None) {
        while (!rest.empty()) words.push_back(word(rest));
        if (words.size() < needed || words.size() > wanted) throw usage();
    } else {
        for (std::size_t i = 0; i < wanted; ++i) {
            words.push_back(word(rest));
            if (!words.back().empty()) continue;
            // Words with a fallback may be left out when no text follows.
            if (i < needed || row->tail != Tail::MaybeText) throw usage();
            words.pop_back();
            break;
        }
        if (row->tail == Tail::Text && rest.empty()) throw usage();
        c.text = rest;
    }
    for (std::size_t i = 0; i < wanted; ++i) {
        const Arg& arg = row->args[i];
        if (arg.word) {
            if (!arg.choices.empty() && !oneOf(arg.choices, words[i]))
                throw usage();
            c.*arg.word = words[i];
            continue;
        }
        int v = arg.fallback.value_or(0);
        // set's value may be a device's path instead of a number.
        if (verb == "set" && arg.number == &ScriptCommand::value &&
            i < words.size() && words[i].starts_with('/')) {
            c.text = words[i];
            continue;
        }
        if (i < words.size() && (!number(words[i], v) || v < arg.least))
            throw Syntax{
                line,
                verb + ": " + arg.what + " \"" + shown(words[i]) +
                    "\" is not " +
                    (arg.least >= 0 ? "a number >= " + std::to_string(arg.least)
                                    : std::string("an integer"))};
        c.*arg.number = v;
    }
    return c;
}

}  // namespace

ScriptDriver::ScriptDriver() = default;

std::unique_ptr<ScriptDriver> ScriptDriver::load(const std::string& source,
                                                 std::string& why) {
    // A script is a few hundred lines; anything far beyond is no script
    // (/dev/zero through standard input, a log named by mistake) and must
    // not take the memory before it is refused.
    constexpr std::size_t kMostBytes = std::size_t{4} << 20;
    std::string cause;
    const std::optional<std::string> text =
        source == "-" ? util::readBoundedFd(STDIN_FILENO, kMostBytes, cause)
                      : util::readBounded(source, kMostBytes, true, cause);
    if (!text) {
        why = "RTE_SCRIPT: " +
              (source == "-" ? std::string("standard input") : source) + ": " +
              cause;
        return nullptr;
    }
    return fromText(*text);
}

std::unique_ptr<ScriptDriver> ScriptDriver::fromText(std::string_view text) {
    std::unique_ptr<ScriptDriver> d(new ScriptDriver());  // private ctor
    d->parse(text);
    return d;
}

void ScriptDriver::parse(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(3);
    std::size_t pos = 0;
    for (int line = 1; pos < text.size() && badLine_ == 0; ++line) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view whole = text.substr(pos, nl - pos);
        const std::string_view l = trim(uncomment(whole));
        pos = nl + 1;
        try {
            // A zero byte would cut a text short where it is used (a
            // line typed into a box, a path): no text holds one.
            if (const std::size_t z = whole.find('\0');
                z != std::string_view::npos)
                throw Syntax{line,
                             "a zero byte at column " + std::to_string(z + 1)};
            if (l.empty()) continue;
            commands_.push_back(parseLine(l, line));
        } catch (const Syntax& s) {
            badLine_ = s.line;
            badWhy_ = s.why;
            break;
        }
        const ScriptCommand& c = commands_.back();
        if (!rowOf(c.verb)->watched || c.text.empty()) continue;
        Wait w{c.line, c.text};
        w.atStart = w.text.starts_with('^');
        if (w.atStart) w.text.erase(0, 1);
        w.atEnd = !w.text.empty() && w.text.back() == '$';
        if (w.atEnd) w.text.pop_back();
        waits_.push_back(std::move(w));
    }
}

void ScriptDriver::start(Hooks hooks) {
    if (started_) return;
    hooks_ = std::move(hooks);
    started_ = true;
    if (badLine_ != 0) {
        fail(badLine_, badWhy_);
        return;
    }
    hooks_.backend->post([this] { step(); });
}

void ScriptDriver::watch(Transcript& transcript, const std::string& tracePath) {
    if (waits_.empty()) return;
    transcript.observe([this](std::string_view l) { see(l); });
    // This run's lines only: the trace appends to an earlier run's.
    tracePath_ = tracePath;
    std::error_code ec;
    const auto size = std::filesystem::file_size(tracePath, ec);
    traceRead_ = ec ? 0 : static_cast<std::size_t>(size);
}

bool ScriptDriver::Wait::matches(std::string_view l) const {
    if (atStart && atEnd) return l == text;
    if (atStart) return l.starts_with(text);
    if (atEnd) return l.ends_with(text);
    return l.find(text) != std::string_view::npos;
}

void ScriptDriver::see(std::string_view line) {
    for (Wait& w : waits_)
        if (!w.seen && w.matches(line)) w.seen = true;
}

void ScriptDriver::readTrace() {
    if (tracePath_.empty()) return;
    std::ifstream in(tracePath_, std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(traceRead_))) return;
    const std::string more((std::istreambuf_iterator<char>(in)), {});
    traceRead_ += more.size();
    tracePartial_ += more;
    std::size_t at = 0;
    for (std::size_t nl;
         (nl = tracePartial_.find('\n', at)) != std::string::npos; at = nl + 1)
        see(std::string_view(tracePartial_).substr(at, nl - at));
    tracePartial_.erase(0, at);  // a line being written is kept for later
}

void ScriptDriver::waitFor(int line, int ms,
                           std::chrono::steady_clock::time_point end) {
    if (finished_) return;
    readTrace();
    if (seen(line)) {
        next();
        return;
    }
    if (std::chrono::steady_clock::now() >= end) {
        fail(line, "wait: no line matching \"" + commands_[pc_ - 1].text +
                       "\" within " + std::to_string(ms) + " ms");
        return;
    }
    // Nothing to be woken by: look again shortly, the loop idle between.
    hooks_.backend->postDelayed(
        kWaitLook, [this, line, ms, end] { waitFor(line, ms, end); });
}

bool ScriptDriver::seen(int line) const {
    const auto w =
        std::find_if(waits_.begin(), waits_.end(),
                     [line](const Wait& x) { return x.line == line; });
    return w != waits_.end() && w->seen;
}

void ScriptDriver::releaseKeys() {
    if (heldKeys_.empty() || finished_) return;
    // A key capture asks each pass; the trace file is looked at as often
    // as a wait looks at it, no more.
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextTraceLook_) {
        readTrace();
        nextTraceLook_ = now + std::chrono::milliseconds(kWaitLook);
    }
    for (auto k = heldKeys_.begin(); k != heldKeys_.end();)
        if (seen(k->line)) {
            if (hooks_.scheduleKeys) hooks_.scheduleKeys(k->ms, k->count);
            k = heldKeys_.erase(k);
        } else {
            ++k;
        }
}

std::optional<ScriptedAnswer> ScriptDriver::takeAnswer() {
    if (answers_.empty()) return std::nullopt;
    ScriptedAnswer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

std::optional<bool> ScriptDriver::takeConfirm() {
    if (confirms_.empty()) return std::nullopt;
    const bool yes = confirms_.front();
    confirms_.pop_front();
    return yes;
}

void ScriptDriver::fail(int line, const std::string& why) {
    failed_ = true;
    finished_ = true;
    tell(diagnostics_, {.code = kScriptError,
                        .where = Place::of(Place::Kind::script),
                        .cause = "line " + std::to_string(line) + ": " + why});
    if (hooks_.end) hooks_.end();
}

void ScriptDriver::failRunning(const std::string& why) {
    if (finished_) return;
    fail(pc_ > 0 ? commands_[pc_ - 1].line : 0, why);
}

void ScriptDriver::duringCallback() {
    if (busyCommits_.empty() || finished_) return;
    const auto now = std::chrono::steady_clock::now();
    for (BusyCommit& b : busyCommits_)
        if (!b.armed) {
            b.armed = true;
            b.due = now + std::chrono::milliseconds(b.ms);
        }
    while (!busyCommits_.empty() && busyCommits_.front().due <= now) {
        const BusyCommit b = busyCommits_.front();
        busyCommits_.pop_front();
        const auto [h, id] = operableWhileBusy(*hooks_.model, b.name);
        if (h == 0 || !shownAndOperable(h, id)) {
            fail(b.line, b.name + ": no control operable while busy is shown");
            return;
        }
        hooks_.model->dispatchWhileBusy(h, id, EVENT_COMMIT);
    }
}

bool ScriptDriver::shownAndOperable(int handle, int id) const {
    const Panel* p = hooks_.model->panel(handle);
    const Control* c = hooks_.model->control(handle, id);
    return p && p->visible && c && !c->dimmed;
}

void ScriptDriver::next() {
    hooks_.backend->post([this] { step(); });
}

void ScriptDriver::step() {
    if (finished_) return;
    if (pc_ >= commands_.size()) {
        finished_ = true;
        if (hooks_.end) hooks_.end();
        return;
    }
    const ScriptCommand& c = commands_[pc_++];
    const Row* row = rowOf(c.verb);
    Act act{*this, c};
    if (!act.find(row->find)) return;  // failed: the loop is ending
    if (row->run(act) == Done::Next) next();
}

}  // namespace rte::ui

#include "ui/script_driver.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "util/report.h"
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

ScriptCommand parseLine(std::string_view rest, int line) {
    ScriptCommand c;
    c.line = line;
    const std::string verb(word(rest));
    std::vector<std::string_view> args;
    auto words = [&](std::size_t lo, std::size_t hi, const char* usage) {
        std::string_view r = rest;
        while (!r.empty()) args.push_back(word(r));
        if (args.size() < lo || args.size() > hi)
            throw Syntax{line, verb + ": usage: " + usage};
    };
    auto integer = [&](std::size_t i, const char* what, int lo) {
        int v = 0;
        if (!number(args[i], v) || v < lo)
            throw Syntax{line,
                         verb + ": " + what + " \"" + std::string(args[i]) +
                             "\" is not " +
                             (lo >= 0 ? "a number >= " + std::to_string(lo)
                                      : std::string("an integer"))};
        return v;
    };
    constexpr int any = -2147483647 - 1;
    if (verb == "commit") {
        c.op = ScriptCommand::Op::Commit;
        words(1, 1, "commit NAME");
        c.text = args[0];
    } else if (verb == "event") {
        c.op = ScriptCommand::Op::Event;
        words(2, 2, "event NAME CODE");
        c.text = args[0];
        c.a = integer(1, "event code", any);
    } else if (verb == "set") {
        c.op = ScriptCommand::Op::Set;
        words(3, 3, "set PANEL CONTROL VALUE");
        c.a = integer(0, "panel", 1);
        c.b = integer(1, "control", 1);
        c.c = integer(2, "value", any);
    } else if (verb == "answer") {
        c.op = ScriptCommand::Op::Answer;
        if (rest.empty())
            throw Syntax{line, "answer: usage: answer PATH | answer cancel"};
        c.cancel = rest == "cancel";
        if (!c.cancel) c.text = rest;
    } else if (verb == "keys") {
        c.op = ScriptCommand::Op::Keys;
        words(1, 2, "keys MS [COUNT]");
        c.a = integer(0, "delay", 0);
        c.b = args.size() > 1 ? integer(1, "count", 1) : 1;
    } else if (verb == "sleep") {
        c.op = ScriptCommand::Op::Sleep;
        words(1, 1, "sleep MS");
        c.a = integer(0, "delay", 0);
    } else if (verb == "print") {
        c.op = ScriptCommand::Op::Print;
        words(2, 2, "print PANEL CONTROL");
        c.a = integer(0, "panel", 1);
        c.b = integer(1, "control", 1);
    } else if (verb == "line") {
        c.op = ScriptCommand::Op::Line;
        const std::string_view p = word(rest);
        const std::string_view ctl = word(rest);
        if (p.empty() || ctl.empty())
            throw Syntax{line, "line: usage: line PANEL CONTROL [TEXT]"};
        args.push_back(p);
        args.push_back(ctl);
        c.a = integer(0, "panel", 1);
        c.b = integer(1, "control", 1);
        c.text = rest;
    } else if (verb == "snap") {
        c.op = ScriptCommand::Op::Snap;
        std::string_view p = word(rest);
        if (p.empty() || rest.empty())
            throw Syntax{line, "snap: usage: snap PANEL FILE"};
        args.push_back(p);
        c.a = integer(0, "panel", 1);
        c.text = rest;
    } else {
        throw Syntax{line, "unknown command \"" + verb + "\""};
    }
    return c;
}

}  // namespace

ScriptDriver::ScriptDriver()
    : errorSink_([](std::string_view line) {
          std::fflush(stdout);  // keep the transcript and the error in order
          reportLine(line.substr(0, line.find('\0')));  // a stray NUL ends it
      }) {}

std::unique_ptr<ScriptDriver> ScriptDriver::load(const std::string& source,
                                                 std::string& why) {
    std::string text;
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin),
                    std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            why = "RTE_SCRIPT: standard input cannot be read";
            return nullptr;
        }
    } else {
        std::string cause;
        std::optional<std::string> all = util::readWhole(source, cause);
        if (!all) {
            why = "RTE_SCRIPT: " + source + ": " + cause;
            return nullptr;
        }
        text = std::move(*all);
    }
    return fromText(text);
}

std::unique_ptr<ScriptDriver> ScriptDriver::fromText(std::string_view text) {
    std::unique_ptr<ScriptDriver> d(new ScriptDriver());  // private ctor
    d->parse(text);
    return d;
}

void ScriptDriver::parse(std::string_view text) {
    std::size_t pos = 0;
    for (int line = 1; pos < text.size() && badLine_ == 0; ++line) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view l = trim(uncomment(text.substr(pos, nl - pos)));
        pos = nl + 1;
        if (l.empty()) continue;
        try {
            commands_.push_back(parseLine(l, line));
        } catch (const Syntax& s) {
            badLine_ = s.line;
            badWhy_ = s.why;
        }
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

std::optional<ScriptedAnswer> ScriptDriver::takeAnswer() {
    if (answers_.empty()) return std::nullopt;
    ScriptedAnswer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

void ScriptDriver::fail(int line, const std::string& why) {
    failed_ = true;
    finished_ = true;
    if (errorSink_)
        errorSink_("error: line " + std::to_string(line) + ": " + why);
    if (hooks_.end) hooks_.end();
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
    if (!execute(c)) return;  // failed: the loop is ending
    if (c.op == ScriptCommand::Op::Sleep)
        hooks_.backend->postDelayed(c.a, [this] { step(); });
    else
        next();
}

bool ScriptDriver::operate(const ScriptCommand& c, int event) {
    Model& m = *hooks_.model;
    // The name may be bound on more than one panel: take the one the user
    // could operate, and report on the first when there is none.
    const Panel* firstPanel = nullptr;
    const Control* firstControl = nullptr;
    for (const auto& [h, p] : m.panels()) {
        for (const auto& [id, ctl] : p.controls) {
            if (!ctl.callback || ctl.def.callback != c.text) continue;
            if (!firstPanel) {
                firstPanel = &p;
                firstControl = &ctl;
            }
            if (p.visible && !ctl.dimmed) {
                m.dispatch(h, id, event);
                return true;
            }
        }
    }
    if (!firstPanel) {
        fail(c.line, "no control is bound to " + c.text);
    } else {
        const std::string where =
            "control " + std::to_string(firstControl->def.id) + " of panel " +
            std::to_string(firstPanel->def.resource);
        if (!firstPanel->visible)
            fail(c.line, c.text + ": panel " +
                             std::to_string(firstPanel->def.resource) +
                             " is not shown");
        else
            fail(c.line, c.text + ": " + where + " is dimmed");
    }
    return false;
}

bool ScriptDriver::execute(const ScriptCommand& c) {
    Model& m = *hooks_.model;
    auto findPanel = [&](int resource) -> Panel* {
        Panel* p = m.panelByResource(resource);
        if (!p)
            fail(c.line, "no panel " + std::to_string(resource) + " is loaded");
        return p;
    };
    auto findControl = [&](Panel& p, int id) -> Control* {
        Control* ctl = m.control(p.handle, id);
        if (!ctl)
            fail(c.line, "panel " + std::to_string(p.def.resource) +
                             " has no control " + std::to_string(id));
        return ctl;
    };
    switch (c.op) {
        case ScriptCommand::Op::Commit:
            return operate(c, EVENT_COMMIT);
        case ScriptCommand::Op::Event:
            return operate(c, c.a);
        case ScriptCommand::Op::Set: {
            Panel* p = findPanel(c.a);
            if (!p) return false;
            Control* ctl = findControl(*p, c.b);
            if (!ctl) return false;
            const int r = m.setValue(p->handle, c.b, c.c);
            if (r == kWrongKind) {
                fail(c.line, "control " + std::to_string(c.b) + " of panel " +
                                 std::to_string(c.a) + " has no value to set");
                return false;
            }
            if (r < 0) {
                fail(c.line, std::to_string(c.c) +
                                 " is not a value of control " +
                                 std::to_string(c.b) + " of panel " +
                                 std::to_string(c.a));
                return false;
            }
            return true;
        }
        case ScriptCommand::Op::Answer:
            answers_.push_back(ScriptedAnswer{c.cancel, c.text});
            return true;
        case ScriptCommand::Op::Keys:
            hooks_.backend->scheduleKeys(c.a, c.b);
            return true;
        case ScriptCommand::Op::Sleep:
            return true;
        case ScriptCommand::Op::Print: {
            Panel* p = findPanel(c.a);
            if (!p) return false;
            Control* ctl = findControl(*p, c.b);
            if (!ctl) return false;
            hooks_.transcript->control(*p, *ctl);
            return true;
        }
        case ScriptCommand::Op::Line: {
            Panel* p = findPanel(c.a);
            if (!p) return false;
            Control* ctl = findControl(*p, c.b);
            if (!ctl) return false;
            if (m.insertLine(p->handle, c.b, -1, c.text) < 0) {
                fail(c.line, "control " + std::to_string(c.b) + " of panel " +
                                 std::to_string(c.a) + " is not a text box");
                return false;
            }
            return true;
        }
        case ScriptCommand::Op::Snap: {
            Panel* p = findPanel(c.a);
            if (!p) return false;
            std::string why;
            if (hooks_.backend->snap(*p, c.text, why) < 0) {
                fail(c.line, why.empty() ? "snap failed" : why);
                return false;
            }
            return true;
        }
    }
    return true;
}

}  // namespace rte::ui

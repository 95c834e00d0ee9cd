// The script driver's parser on arbitrary text.  A script is either taken
// whole (its commands keep their lines, in order, and the values each
// command allows), or refused before any command runs with one line
// `error: line N: WHY` naming a line the script has.  Each command line,
// and the refused line, read alone, gives the same verdict.
#include <algorithm>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "ui/script_driver.h"

namespace rte::fuzz {

namespace {

using ui::ScriptCommand;

// Takes the tasks the driver posts and runs none of them: only the
// parse is under test.
class Still : public ui::Backend {
public:
    // Counts immediate and delayed posts alike. checkScript expects exactly one from a script that
    // is taken and none from one that is refused.
    int posts = 0;
    bool drawsWindows() const override { return false; }
    void attach(ui::Model&) override {}
    int run() override { return 0; }
    void quit() override {}
    void post(std::function<void()>) override { ++posts; }
    void postDelayed(int, std::function<void()>) override { ++posts; }
    void messagePopup(const std::string&, const std::string&, bool) override {}
    std::optional<std::string> fileSelect(const ui::FileRequest&) override {
        return std::nullopt;
    }
    bool confirmPopup(const std::string&, const std::string&) override {
        return false;
    }
    void setStdioVisible(bool) override {}
    bool keyHit() override { return false; }
    void getKey() override {}
    void pressKeys(int) override {}
    int snap(const ui::Panel&, const std::string&, std::string&) override {
        return -1;
    }
};

// What one parse left behind, copied out of the driver so that it outlives it. `ends` counts calls
// of the end callback, and `errors` holds the text of each report in the order it came.
struct Verdict {
    std::vector<ScriptCommand> commands;
    std::vector<std::string> errors;
    int posts = 0, ends = 0;
    bool failed = false, finished = false;
};

// Each call builds its own driver, diagnostics, model and transcript, so a line read alone can be
// compared with the same line read inside the whole script.
Verdict parse(std::string_view text) {
    Verdict v;
    auto d = ui::ScriptDriver::fromText(text);
    Diagnostics diagnostics;
    diagnostics.setStream(-1);
    diagnostics.listen([&](const Report& r) { v.errors.push_back(r.text()); });
    d->setDiagnostics(&diagnostics);
    Still still;
    ui::Model model;
    ui::Transcript transcript;
    transcript.setSink([](std::string_view) {});
    // Still drops whatever task start() posts, so the commands and flags read below show the
    // driver before any posted task has run.
    d->start({&model, &still, &transcript, [&] { ++v.ends; }, {}});
    v.commands = d->commands();
    v.posts = still.posts;
    v.failed = d->failed();
    v.finished = d->finished();
    return v;
}

// '\r' counts as a blank, so a command text that kept the end of a CRLF line fails trimmed(). '\n'
// does not count, which is why checkCommand looks for it separately.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool hasBlank(std::string_view s) {
    return std::any_of(s.begin(), s.end(), blank);
}
bool trimmed(std::string_view s) {
    // The empty test comes first because front() and back() must not be called on an empty view.
    return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

// Returns the first broken rule with the command's line in front, or an empty string when the
// command is allowed.
std::string checkCommand(const ScriptCommand& c) {
    const std::string at = "line " + std::to_string(c.line) + ": ";
    if (c.text.find('\n') != std::string::npos) return at + "a line end kept";
    if (!trimmed(c.text)) return at + "text not trimmed";
    const std::string_view v = c.verb;
    if (v == "commit" || v == "event") {
        if (c.text.empty() || hasBlank(c.text) || c.text[0] == '#')
            return at + "bad callback name";
    } else if (v == "set" || v == "print" || v == "line") {
        if (c.panel < 1 || c.control < 1) return at + "panel/control < 1";
    } else if (v == "answer") {
        if (c.text.empty()) return at + "answer neither path nor cancel";
    } else if (v == "confirm") {
        if (c.text != "yes" && c.text != "no")
            return at + "confirm neither yes nor no";
    } else if (v == "keys") {
        if (c.ms < 0 || c.count < 1) return at + "keys delay < 0 or count < 1";
    } else if (v == "sleep") {
        if (c.ms < 0) return at + "negative sleep";
    } else if (v == "snap") {
        if (c.panel < 1 || c.text.empty()) return at + "bad snap";
    } else if (v == "title") {
        if (c.panel < 1) return at + "bad title";
    } else if (v == "wait") {
        if (c.ms < 0 || c.text.empty()) return at + "bad wait";
    } else {
        // A verb without a branch above is a failure, so a verb added to the driver needs its rule
        // here too.
        return at + "a command of no known verb";
    }
    return {};
}

bool same(const ScriptCommand& x, const ScriptCommand& y) {
    return x.verb == y.verb && x.text == y.text && x.panel == y.panel &&
           x.control == y.control && x.value == y.value && x.ms == y.ms &&
           x.count == y.count;
}

// "error: line N: WHY" -> N and WHY; N = 0 when the shape is wrong.
int errorLine(const std::string& e, std::string& why) {
    constexpr std::string_view head = "error: line ";
    if (e.compare(0, head.size(), head) != 0) return 0;
    std::size_t i = head.size();
    long long n = 0;
    while (i < e.size() && e[i] >= '0' && e[i] <= '9' && n < 1'000'000'000)
        n = n * 10 + (e[i++] - '0');
    if (i == head.size() || e.compare(i, 2, ": ") != 0) return 0;
    why = e.substr(i + 2);
    return static_cast<int>(n);
}

}  // namespace

// Returns the first broken property, or an empty string when all hold. The text is parsed whole,
// then each command's line and the refused line are parsed again alone.
std::string checkScript(Bytes data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()),
                                data.size());
    std::vector<std::string_view> lines;
    // `<=` keeps the empty line after a final '\n': "a\nb\n" gives "a", "b" and "", and an empty
    // text gives one empty line. The last line sets pos to size + 1, which ends the loop.
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    const Verdict v = parse(text);
    if (!v.finished && (v.failed || v.ends))
        return "ended or failed, yet not finished";
    // Stays 0 when nothing was refused, and the loop over the commands then skips its bad-line
    // test.
    int badLine = 0;
    if (v.failed) {
        if (v.errors.size() != 1)
            return "a refusal without exactly one error line";
        std::string why;
        badLine = errorLine(v.errors[0], why);
        // This range must hold before badLine - 1 is used as an index below.
        if (badLine < 1 || badLine > static_cast<int>(lines.size()))
            return "error names no line of the script: " + v.errors[0];
        if (why.empty() || why.find('\n') != std::string::npos)
            return "error cause empty or more than one line";
        if (v.ends != 1 || v.posts != 0) return "a refused script ran";
        // A line after the first is tried after an empty line: a
        // byte-order mark is skipped only at the very start of a script,
        // so a later line that begins with one must stay a later line.
        const std::string bad(lines[static_cast<std::size_t>(badLine - 1)]);
        const bool first = badLine == 1;
        const Verdict alone = parse(first ? bad : "\n" + bad);
        if (!alone.failed || alone.errors.size() != 1 ||
            alone.errors[0] !=
                std::string("error: line ") + (first ? "1" : "2") + ": " + why)
            return "the refused line alone is not refused alike";
    } else {
        if (!v.errors.empty()) return "an error line for a script taken";
        // The single post is the start of the run. As Still never carries it out, the end callback
        // must not have been called yet.
        if (v.posts != 1 || v.ends != 0) return "a script taken did not start";
    }
    // Starting from 0 makes each command's line at least 1 and greater than the one before, so two
    // commands from one line are refused and c.line - 1 is a valid index.
    int last = 0;
    for (const ScriptCommand& c : v.commands) {
        if (c.line <= last) return "commands out of line order";
        // A refused script may still list the commands above its bad line, but none from that line
        // or below it.
        if (c.line > static_cast<int>(lines.size()) ||
            (badLine && c.line >= badLine))
            return "a command from beyond the script or its bad line";
        last = c.line;
        if (std::string why = checkCommand(c); !why.empty()) return why;
        const Verdict alone =
            parse(lines[static_cast<std::size_t>(c.line - 1)]);
        if (alone.failed || alone.commands.size() != 1 ||
            !same(alone.commands[0], c))
            return "line " + std::to_string(c.line) +
                   " alone does not give the same command";
    }
    return {};
}

}  // namespace rte::fuzz

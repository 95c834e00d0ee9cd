// What the UI core keeps for every backend: the keystrokes a script
// schedules, the answers it gives the file dialogs, and the transcript's
// switch, chosen by what the backend says it does.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "engine/engine.h"
#include "support/files.h"
#include "support/test_names.h"
#include "ui/key_schedule.h"
#include "ui/script_driver.h"
#include "ui/services.h"
#include "ui/transcript.h"

namespace {

using namespace std::chrono_literals;
using rte::ui::KeySchedule;
using rte::ui::Services;

// ---- the key schedule
// --------------------------------------------------------

// One step of a schedule's life, at `at` ms from the start.
struct KeyStep {
    enum What { Add, Show, Take } what;
    int at;
    int ms = 0, count = 0;  // Add
    bool shown = false;     // Add: the window is shown already
    int due = 0;            // Take: the keystrokes it gives
};

KeyStep add(int at, int ms, int count, bool shown = false) {
    return {KeyStep::Add, at, ms, count, shown, 0};
}
KeyStep show(int at) { return {KeyStep::Show, at, 0, 0, false, 0}; }
KeyStep take(int at, int due) { return {KeyStep::Take, at, 0, 0, false, due}; }

struct KeyCase {
    const char* what;
    std::vector<KeyStep> steps;
};

const KeyCase kKeyCases[] = {
    {"the delay counts from the show, not from the add",
     {add(0, 30, 2), take(100, 0), show(100), take(129, 0), take(130, 2),
      take(500, 0)}},
    {"shown already: the delay counts from now",
     {add(10, 30, 1, true), take(39, 0), take(40, 1)}},
    {"a second show keeps the clock a batch already has",
     {add(0, 50, 1), show(0), show(40), take(50, 1)}},
    {"batches are due in their own time, in whatever order they came",
     {add(0, 80, 1), add(0, 20, 3), show(0), take(20, 3), take(79, 0),
      take(80, 1)}},
    {"no keys and a negative delay are taken as none and as 0",
     {add(0, 10, 0), add(0, -5, 1), show(0), take(0, 1), take(10, 0)}},
    {"counts too large to add stop at the largest int",
     {add(0, 0, 2'000'000'000), add(0, 0, 2'000'000'000), show(0),
      take(0, 2'147'483'647)}},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class UiKeySchedule : public testing::TestWithParam<KeyCase> {};

TEST_P(UiKeySchedule, GivesEachBatchWhenItIsDue) {
    const auto t0 = std::chrono::steady_clock::now();
    KeySchedule keys;
    for (const KeyStep& s : GetParam().steps) {
        const auto now = t0 + std::chrono::milliseconds(s.at);
        switch (s.what) {
            case KeyStep::Add:
                keys.add(s.ms, s.count, s.shown, now);
                break;
            case KeyStep::Show:
                keys.shown(now);
                break;
            case KeyStep::Take:
                EXPECT_EQ(keys.takeDue(now), s.due) << "at " << s.at << " ms";
                break;
        }
    }
    EXPECT_TRUE(keys.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, UiKeySchedule, testing::ValuesIn(kKeyCases),
                         rte::test::NameFromWhat());

// ---- the services over a backend that only says what it does ----------------

// A backend that records what it is asked: nothing runs but the tasks.
class Recorder : public rte::ui::Backend {
public:
    explicit Recorder(bool draws) : draws_(draws) {}
    bool drawsWindows() const override { return draws_; }
    void attach(rte::ui::Model&) override {}
    int run() override {
        while (!quit_ && !tasks_.empty()) {
            auto t = std::move(tasks_.front());
            tasks_.erase(tasks_.begin());
            t();
        }
        return 0;
    }
    void quit() override { quit_ = true; }
    void post(std::function<void()> t) override {
        tasks_.push_back(std::move(t));
    }
    void postDelayed(int, std::function<void()> t) override {
        post(std::move(t));
    }
    void messagePopup(const std::string&, const std::string&, bool) override {}
    std::optional<std::string> fileSelect(
        const rte::ui::FileRequest&) override {
        // The user's choices in turn, then always the same one.
        const std::size_t n = static_cast<std::size_t>(dialogs++);
        return n < paths.size() ? paths[n] : "/chosen/by/the/user.txt";
    }
    bool confirmPopup(const std::string& title,
                      const std::string& message) override {
        asked.push_back(title + " | " + message);
        const std::size_t n = static_cast<std::size_t>(confirms++);
        return n < yes.size() && yes[n];
    }
    void setStdioVisible(bool) override {}
    void setStdioPrompt(std::string_view p) override {
        prompts.emplace_back(p);
    }
    bool keyHit() override { return keys > 0; }
    void getKey() override { --keys; }
    void pressKeys(int count) override {
        pressed.push_back(count);
        keys += count;
    }
    int snap(const rte::ui::Panel&, const std::string&, std::string&) override {
        return -1;
    }

    int dialogs = 0;
    std::vector<std::string> paths;  // what the user chooses in each dialog
    int confirms = 0;
    std::vector<bool> yes;  // what the user answers each question
    std::vector<std::string> asked;
    int keys = 0;
    std::vector<int> pressed;
    std::vector<std::string> prompts;

private:
    bool draws_;
    bool quit_ = false;
    std::vector<std::function<void()>> tasks_;
};

// The program the services run: one command that asks for a file.
Services* svc = nullptr;
std::vector<std::string> chosenPaths;

int ASK(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    rte::ui::FileRequest r;
    r.title = "Obrir";
    r.defaultDir = "/base";
    char path[64] = "x";
    chosenPaths.push_back(svc->fileSelect(r, path) == 1 ? path : "(none)");
    return 0;
}

const CallbackEntry kCallbacks[] = {RTE_CALLBACK_ENTRY(ASK)};

struct CoreRig {
    rte::test::TempDir tmp{"rte-core"};
    const std::string& dir = tmp.path;
    Recorder* backend = nullptr;
    std::unique_ptr<Services> s;
    std::vector<std::string> out;
    int panel = 0;

    ~CoreRig() {
        svc = nullptr;
        s.reset();
    }
    // Services over a Recorder, with `script` when it is not null; a
    // control that `saves` opens save dialogs.
    void start(bool draws, const char* script, bool saves = false) {
        ASSERT_TRUE(tmp.ok()) << tmp.why();
        std::ofstream(dir + "/t.uir")
            << "[[panel]]\nresource = 2\n"
               "stdio_prompt = \"Premeu una tecla per aturar\"\n"
               "[[panel.control]]\nid = 1\nkind = \"command\"\n"
               "callback = \"ASK\"\n"
            << (saves ? "saves = true\n" : "") << "[[panel]]\nresource = 1\n";
        rte::ui::Config c;
        c.exeDir = dir;
        c.dataDir = dir + "/none";
        c.callbacks = kCallbacks;
        if (script) {
            std::ofstream(dir + "/script.txt") << script;
            c.script = dir + "/script.txt";
        }
        auto b = std::make_unique<Recorder>(draws);
        backend = b.get();
        std::string why;
        s = Services::create(c, std::move(b), why);
        ASSERT_TRUE(s) << why;
        svc = s.get();
        chosenPaths.clear();
        s->transcript().setSink(
            [this](std::string_view l) { out.emplace_back(l); });
        panel = s->loadPanel(0, "t.uir", 2);
        ASSERT_GT(panel, 0);
        s->display(panel);
    }
};

struct TranscriptCase {
    const char* what;
    bool draws;
    const char* script;
    bool written;
};

const TranscriptCase kTranscriptCases[] = {
    {"a backend that draws, no script: none", true, nullptr, false},
    {"a backend that draws, a script: written", true, "", true},
    {"a backend that draws nothing: written", false, nullptr, true},
};

void PrintTo(const TranscriptCase& c, std::ostream* os) { *os << c.what; }

class UiTranscriptSwitch : public testing::TestWithParam<TranscriptCase> {};

TEST_P(UiTranscriptSwitch, FollowsWhatTheBackendSaysItDraws) {
    const TranscriptCase& c = GetParam();
    CoreRig r;
    r.start(c.draws, c.script);
    EXPECT_EQ(r.out, c.written ? std::vector<std::string>{"panel 2 shown"}
                               : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, UiTranscriptSwitch,
                         testing::ValuesIn(kTranscriptCases),
                         rte::test::NameFromWhat());

// Records carry text from outside: a popup naming a file whose name holds
// a line end, a dialog's path, a question.  No control byte reaches the
// transcript or its listeners as it is: each record stays one line, and
// an escape sequence never reaches the terminal.
TEST(UiTranscript, ControlBytesInARecordAreWrittenEscaped) {
    rte::ui::Transcript t;
    t.setEnabled(true);
    std::vector<std::string> out, seen;
    t.setSink([&](std::string_view l) { out.emplace_back(l); });
    t.observe([&](std::string_view l) { seen.emplace_back(l); });
    t.popup("Atenció!", "No s'ha pogut llegir l'arxiu /tmp/a\npanel 1 shown");
    t.dialog("Nom", std::string("/tmp/\x1b[2J\r\t\x7f\x01.txt"));
    t.confirm("T\x1b]0;x\x07", "Àé \x80\xff", true);
    const std::vector<std::string> want = {
        "popup Atenció! | No s'ha pogut llegir l'arxiu /tmp/a\\npanel 1 shown",
        "dialog Nom -> /tmp/\\x1b[2J\\r\\t\\x7f\\x01.txt",
        "confirm T\\x1b]0;x\\x07 | Àé \x80\xff -> yes"};
    EXPECT_EQ(out, want);
    EXPECT_EQ(seen, want);
}

// The script answers the dialog in the backend's place, whichever backend:
// a relative path in the default folder, an absolute one as it is, cancel,
// and cancel when nothing is queued.  Without a script the user is asked.
TEST(UiCore, AScriptAnswersTheDialogsWithoutAskingTheBackend) {
    {
        CoreRig r;
        r.start(true,
                "answer rel.txt\nanswer /abs/a.txt\nanswer cancel\n"
                "commit ASK\ncommit ASK\ncommit ASK\ncommit ASK\n");
        r.s->run();
        EXPECT_EQ(r.backend->dialogs, 0);
        EXPECT_EQ(chosenPaths,
                  (std::vector<std::string>{"/base/rel.txt", "/abs/a.txt",
                                            "(none)", "(none)"}));
    }
    CoreRig r;
    r.start(true, nullptr);
    r.s->model().dispatch(r.panel, 1, EVENT_COMMIT);
    EXPECT_EQ(r.backend->dialogs, 1);
    EXPECT_EQ(chosenPaths, std::vector<std::string>{"/chosen/by/the/user.txt"});
}

// The control that saves asks the user before a file there is replaced,
// through the backend, and shows the dialog again on no; another control's
// dialog chooses a file that is there without a question.
TEST(UiCore, ASaveDialogAsksBeforeReplacingAndAsksAgainOnNo) {
    for (const bool saves : {true, false}) {
        SCOPED_TRACE(saves ? "a control that saves" : "one that does not");
        CoreRig r;
        r.start(true, nullptr, saves);
        const std::string there = r.dir + "/t.uir", fresh = r.dir + "/n.txt";
        r.backend->paths = {there, fresh, there};
        r.backend->yes = {false, true};
        r.s->model().dispatch(r.panel, 1, EVENT_COMMIT);
        r.s->model().dispatch(r.panel, 1, EVENT_COMMIT);
        if (saves) {
            EXPECT_EQ(chosenPaths, (std::vector<std::string>{fresh, there}));
            EXPECT_EQ(r.backend->dialogs, 3);
            EXPECT_EQ(r.backend->asked,
                      std::vector<std::string>(
                          2,
                          "Obrir | L'arxiu ja existeix. El voleu "
                          "substituir?"));
        } else {
            EXPECT_EQ(chosenPaths, (std::vector<std::string>{there, fresh}));
            EXPECT_EQ(r.backend->dialogs, 2);
            EXPECT_TRUE(r.backend->asked.empty());
        }
    }
}

// A script's keys reach the backend only once the stdio window has been
// shown, and only when someone looks for a keystroke.
TEST(UiCore, AScriptsKeysArePressedInTheBackendOnceTheWindowShows) {
    CoreRig r;
    r.start(true, "keys 0 2\n");
    r.s->run();
    EXPECT_EQ(r.s->keyHit(), 0);
    EXPECT_TRUE(r.backend->pressed.empty()) << "pressed before the show";
    r.s->setStdioVisible(true);
    EXPECT_EQ(r.s->keyHit(), 1);
    EXPECT_EQ(r.backend->pressed, std::vector<int>{2});
    EXPECT_EQ(r.s->getKey(), 0);
    EXPECT_EQ(r.s->getKey(), 0);
    EXPECT_EQ(r.s->getKey(), rte::kNoKey);
    EXPECT_EQ(r.backend->pressed, std::vector<int>{2}) << "pressed twice";
}

// The stdio window speaks for the panel it comes up over; over one that
// gives no words it says the platform's own.
TEST(UiCore, TheStdioWindowSaysThePromptOfThePanelItComesUpOver) {
    CoreRig r;
    r.start(true, nullptr);
    r.s->setStdioVisible(true);
    r.s->setStdioVisible(true);  // shown already: nothing new to say
    r.s->setStdioVisible(false);
    const int other = r.s->loadPanel(0, "t.uir", 1);
    ASSERT_GT(other, 0);
    r.s->hide(r.panel);
    r.s->display(other);
    r.s->setStdioVisible(true);
    EXPECT_EQ(r.backend->prompts,
              (std::vector<std::string>{"Premeu una tecla per aturar",
                                        "Premeu una tecla"}));
}

}  // namespace

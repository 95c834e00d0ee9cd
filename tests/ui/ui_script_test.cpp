// The script driver on the headless backend, in-process: every command,
// the transcript records, and every kind of script error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "engine/engine.h"
#include "support/api_engine.h"
#include "support/run_program.h"
#include "support/test_names.h"
#include "ui/headless/headless_backend.h"
#include "ui/script_driver.h"
#include "ui/services.h"
#include "ui/transcript.h"

namespace fs = std::filesystem;
using rte::ui::Services;

namespace {

// Callbacks of the rig's little program, reaching the services as the
// API layer would.
Services* svc = nullptr;
// Handles of the panels with resource 2 and 1, filled in by Rig::start. The callbacks need them as
// globals, for their signature leaves no room for test data.
int mainp = 0, configp = 0;
// Name and event code of the callbacks in the order they ran, such as "CONFIG 1". Rig::start
// empties it.
std::vector<std::string> callLog;
// Starts at a value that no test expects, so a GUARDAR that never ran is noticed.
int fileResult = -9;
// Small on purpose: 31 characters and the closing zero, so that an ordinary-looking path can be
// too long.
char chosen[32];
// What keyHit said right after the show, after the wait, and after two keys were taken; -1 means
// REBRE never got that far.
int keysAtShow = -1, keysLater = -1, keysAfterTwo = -1;
// Called by REBRE once it has looked for keys at the show.
std::function<void()> afterShow;

void note(const char* name, int event) {
    callLog.push_back(std::string(name) + " " + std::to_string(event));
}

// Changes panels on a commit and merely logs other events. Hiding comes before showing, which
// fixes the order of the two transcript lines.
int CONFIG(int, int, int event, void*, int, int) {
    note("CONFIG", event);
    if (event == EVENT_COMMIT) {
        svc->hide(mainp);
        svc->display(configp);
    }
    return 0;
}
int SCONFI(int, int, int event, void*, int, int) {
    note("SCONFI", event);
    if (event == EVENT_COMMIT) {
        svc->hide(configp);
        svc->display(mainp);
        // Undims control 4, which the resource file declares dimmed; the later "print 2 4" reports
        // dimmed=0 for this reason.
        svc->model().setDimmed(mainp, 4, false);
    }
    return 0;
}
int FILL(int, int, int event, void*, int, int) {
    note("FILL", event);
    // Trailing blanks and an empty line are the cases that a careless printout would lose; the
    // transcript puts bars round the text to show them.
    svc->model().insertLine(mainp, 2, -1, "ab  ");
    svc->model().insertLine(mainp, 2, -1, "");
    return 0;
}
// Bound to the dimmed control 4. Scripts that commit it must be refused, so its name should not
// turn up in the log.
int DIMMED(int, int, int event, void*, int, int) {
    note("DIMMED", event);
    return 0;
}
int GUARDAR(int, int, int event, void*, int, int) {
    note("GUARDAR", event);
    rte::ui::FileRequest r;
    r.title = "Desar";
    // A relative answer is joined to this folder: rel.txt becomes /base/rel.txt.
    r.defaultDir = "/base";
    // One less than the buffer, to leave room for the closing zero.
    r.maxPathLength = sizeof chosen - 1;
    fileResult = svc->fileSelect(r, chosen);
    return 0;
}
int POPUP(int, int, int event, void*, int, int) {
    note("POPUP", event);
    svc->messagePopup("Atenció! BaudRate Real", "10472.73 bauds");
    return 0;
}
// Plays a capture that runs until a key is pressed. It shows the stdio window, samples the keys,
// lets the test act through afterShow, and then polls until a key waits. It takes two keys,
// matching the count of 2 in the scripts, and samples again to see that no third one is left.
int REBRE(int, int, int event, void*, int, int) {
    note("REBRE", event);
    svc->setStdioVisible(true);
    keysAtShow = svc->keyHit();
    if (afterShow) afterShow();
    // The limit makes a test whose keys never come fail on keysLater instead of hanging.
    const auto give =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!svc->keyHit() && std::chrono::steady_clock::now() < give)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    keysLater = svc->keyHit();
    svc->getKey();
    svc->getKey();
    keysAfterTwo = svc->keyHit();
    svc->setStdioVisible(false);
    return 0;
}
int SORTIR(int, int, int event, void*, int, int) {
    note("SORTIR", event);
    // The code given to quit becomes the result of run().
    if (event == EVENT_COMMIT) svc->quit(5);
    return 0;
}

const CallbackEntry kCallbacks[] = {
    RTE_CALLBACK_ENTRY(CONFIG),  RTE_CALLBACK_ENTRY(SCONFI),
    RTE_CALLBACK_ENTRY(FILL),    RTE_CALLBACK_ENTRY(DIMMED),
    RTE_CALLBACK_ENTRY(GUARDAR), RTE_CALLBACK_ENTRY(POPUP),
    RTE_CALLBACK_ENTRY(REBRE),   RTE_CALLBACK_ENTRY(SORTIR),
};

// The program's two panels, with a control for each entry of kCallbacks. Scripts and transcript
// name a panel by its resource number, 2 or 1, not by its handle. The numeric's range turns 99
// into 60, and the ring starts at its first item, 1, so setting it to 0 is a real change.
const char* kUir = R"(
[[panel]]
resource = 2
[[panel.control]]
id = 2
kind = "textbox"
[[panel.control]]
id = 1
kind = "command"
callback = "CONFIG"
[[panel.control]]
id = 3
kind = "command"
callback = "FILL"
[[panel.control]]
id = 4
kind = "command"
callback = "DIMMED"
dimmed = true
[[panel.control]]
id = 5
kind = "command"
callback = "REBRE"
[[panel.control]]
id = 6
kind = "command"
callback = "GUARDAR"
[[panel.control]]
id = 7
kind = "command"
callback = "POPUP"
[[panel.control]]
id = 9
kind = "command"
callback = "SORTIR"
[[panel.control]]
id = 10
kind = "ring"
items = [ { label = "segons", value = 1 }, { label = "tecla", value = 0 } ]
[[panel.control]]
id = 11
kind = "numeric"
value = 3
min = 1
max = 60

[[panel]]
resource = 1
[[panel.control]]
id = 1
kind = "command"
callback = "SCONFI"
)";

// An engine on the headless backend with a script, the two panels loaded and the main one shown.
// It also fills the globals that the callbacks use, so one rig at a time may be alive.
struct Rig {
    std::unique_ptr<rte::test::ApiEngine> api;
    Services* s = nullptr;
    std::string why;

    ~Rig() {
        svc = nullptr;
        // The hook may capture locals of a test by reference, so it must not outlive that test.
        afterShow = nullptr;
    }
    // Loads both panels, shows the main one; false when anything failed.
    bool start(const std::string& script) {
        api =
            std::make_unique<rte::test::ApiEngine>(rte::test::ApiEngineOptions{
                .callbacks = kCallbacks, .script = script});
        // A script with a bad line still gets past this point; its error appears when run() is
        // called.
        if (!api->ok()) {
            why = api->why();
            return false;
        }
        // From here on a failure returns false without a reason in why.
        if (!rte::test::writeWholeFile(api->file("t.uir"), kUir)) return false;
        // Set before anything can run a callback, as the callbacks use svc without testing it.
        s = svc = &api->ui();
        callLog.clear();
        mainp = s->loadPanel(0, "t.uir", 2);
        configp = s->loadPanel(0, "t.uir", 1);
        // Handles are above zero; anything else is an error code from the load.
        if (mainp <= 0 || configp <= 0) return false;
        // Puts "panel 2 shown" at the head of the transcript, and makes its controls open to
        // commits, which are refused on a hidden panel.
        s->display(mainp);
        return true;
    }
    const std::vector<std::string>& out() const { return api->transcript(); }
    const std::vector<std::string>& err() const { return api->scriptErrors(); }
};

using Lines = std::vector<std::string>;

TEST(UiScript, CommitEventSetPrintAndTheEndOfTheScript) {
    Rig r;
    ASSERT_TRUE(r.start(R"(# a comment line

commit CONFIG   # panel 2 hidden, panel 1 shown
commit SCONFI
event CONFIG 2
commit FILL
set 2 10 0
set 2 11 99
print 2 10
print 2 11
print 2 4
print 2 2
)")) << r.why;
    // Reaching the end of the script ends the loop with 0, without a call to quit.
    EXPECT_EQ(r.s->run(), 0);
    EXPECT_TRUE(r.err().empty());
    EXPECT_FALSE(r.s->scriptFailed());
    EXPECT_TRUE(r.s->script()->finished());
    // The command control has no value of its own and prints as value=0. The text box prints its
    // number of lines first and then the lines between bars.
    const Lines want = {"panel 2 shown",
                        "panel 2 hidden",
                        "panel 1 shown",
                        "panel 1 hidden",
                        "panel 2 shown",
                        "ctrl 2 10: value=0 dimmed=0",
                        "ctrl 2 11: value=60 dimmed=0",
                        "ctrl 2 4: value=0 dimmed=0",
                        "text 2 2: 2 lines",
                        "|ab  |",
                        "||"};
    EXPECT_EQ(r.out(), want);
    // The non-commit event reached CONFIG, which did nothing with it.
    EXPECT_EQ(callLog, (Lines{"CONFIG 1", "SCONFI 1", "CONFIG 2", "FILL 1"}));
}

TEST(UiScript, QuitFromACallbackEndsTheLoopWithItsCode) {
    Rig r;
    ASSERT_TRUE(r.start("commit SORTIR\ncommit CONFIG\n")) << r.why;
    // A code other than 0 comes from quit and does not count as a script failure.
    EXPECT_EQ(r.s->run(), 5);
    EXPECT_EQ(callLog, Lines{"SORTIR 1"});  // the line after it never ran
    EXPECT_FALSE(r.s->scriptFailed());
}

TEST(UiScript, DialogAnswersComeInOrderAndDefaultToCancel) {
    Rig r;
    ASSERT_TRUE(
        r.start("answer /tmp/a b.txt\nanswer cancel\nanswer rel.txt\n"
                "answer /a/path/that/is/far/too/long/for/it.txt\n"
                "commit GUARDAR\nprint 2 2\ncommit GUARDAR\ncommit GUARDAR\n"
                "commit GUARDAR\ncommit GUARDAR\n"))
        << r.why;
    r.s->run();
    EXPECT_TRUE(r.err().empty()) << r.err().front();
    // Four answers serve five dialogs. The fourth path has 39 characters against a limit of 31, so
    // a popup follows and the call ends without asking again: a second question would have added
    // another cancel line. The print in between shows that answers wait in their queue while other
    // commands run.
    const Lines want = {
        "panel 2 shown",
        "dialog Desar -> /tmp/a b.txt",
        "text 2 2: 0 lines",
        "dialog Desar -> cancel",
        "dialog Desar -> /base/rel.txt",
        "dialog Desar -> /a/path/that/is/far/too/long/for/it.txt",
        "popup Atenció! | El camí és massa llarg",
        "dialog Desar -> cancel"};
    EXPECT_EQ(r.out(), want);
    // The last one (nothing queued) chose nothing and left "" behind.
    EXPECT_EQ(fileResult, 0);
    EXPECT_STREQ(chosen, "");
}

TEST(UiScript, AChosenPathThatFitsIsGiven) {
    Rig r;
    ASSERT_TRUE(r.start("answer /tmp/c.txt\ncommit GUARDAR\n")) << r.why;
    r.s->run();
    // 1 means a path was chosen and copied, against 0 for a cancelled dialog.
    EXPECT_EQ(fileResult, 1);
    EXPECT_STREQ(chosen, "/tmp/c.txt");
}

TEST(UiScript, PopupsAreRecordedAndDismissed) {
    Rig r;
    // No script line answers the popups; the second one appears only if the first returned by
    // itself.
    ASSERT_TRUE(r.start("commit POPUP\ncommit POPUP\n")) << r.why;
    r.s->run();
    EXPECT_EQ(
        r.out(),
        (Lines{"panel 2 shown", "popup Atenció! BaudRate Real | 10472.73 bauds",
               "popup Atenció! BaudRate Real | 10472.73 bauds"}));
}

TEST(UiScript, KeysReachTheStdioWindowAfterItIsShown) {
    Rig r;
    // Two keys, 30 ms after the stdio window is shown. The sleep is longer than that, so a delay
    // counted from the keys line would be over by the time of the show, and keysAtShow would be 1.
    ASSERT_TRUE(r.start("keys 30 2\nsleep 40\ncommit REBRE\n")) << r.why;
    r.s->run();
    // The 30 ms count from the show, not from the `keys` line: the sleep
    // before the commit did not use them up.
    EXPECT_EQ(keysAtShow, 0);
    EXPECT_EQ(keysLater, 1);
    EXPECT_EQ(keysAfterTwo, 0);             // both keystrokes taken
    EXPECT_EQ(r.s->getKey(), rte::kNoKey);  // none waits: at once
    EXPECT_EQ(r.out(), (Lines{"panel 2 shown", "stdio shown", "stdio hidden"}));
}

// Keys with a pattern wait for its line as well as for the window: here a
// line another thread appends to the trace file while the capture runs,
// as a test marks that it has put a byte on the line.
TEST(UiScript, KeysWithAPatternComeOnceItsLineHasBeenWritten) {
    Rig r;
    // With a delay of 0 nothing but the pattern holds the keys back.
    ASSERT_TRUE(r.start("keys 0 2 ^# typed$\ncommit REBRE\n")) << r.why;
    const std::string trace = r.api->file("trace.txt");
    std::thread marker;
    // REBRE calls this on the loop's thread just after its first look at the keys, so the line
    // cannot be written before that look.
    afterShow = [&] {
        marker = std::thread(
            [trace] { std::ofstream(trace, std::ios::app) << "# typed\n"; });
    };
    r.s->run();
    // The thread exists only if REBRE ran. Destroying a std::thread that was not joined would end
    // the whole program.
    if (marker.joinable()) marker.join();
    EXPECT_TRUE(r.err().empty()) << testing::PrintToString(r.err());
    EXPECT_EQ(keysAtShow, 0) << "the keys came before their line";
    EXPECT_EQ(keysLater, 1);
    EXPECT_EQ(keysAfterTwo, 0);  // both keystrokes came together
    EXPECT_EQ(r.out(), (Lines{"panel 2 shown", "stdio shown", "stdio hidden"}));
}

// How `keys` reads: the count may be left out only when no pattern
// follows; a pattern is the rest of the line, blanks and all.
TEST(UiScript, KeysTakeACountAndAPattern) {
    struct Case {
        const char* line;
        int ms, count;
        const char* pattern;
    };
    const Case cases[] = {
        {"keys 30", 30, 1, ""},
        {"keys 30 4", 30, 4, ""},
        {"keys 0 2 ^# a mark$", 0, 2, "^# a mark$"},
        {"keys 5 1 popup Atenció! | x", 5, 1, "popup Atenció! | x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Parses without running anything, so no engine or panel is needed.
        auto d = rte::ui::ScriptDriver::fromText(std::string(c.line) + "\n");
        ASSERT_EQ(d->commands().size(), 1u);
        EXPECT_EQ(d->commands()[0].ms, c.ms);
        EXPECT_EQ(d->commands()[0].count, c.count);
        EXPECT_EQ(d->commands()[0].text, c.pattern);
    }
}

using namespace std::string_view_literals;

struct BadScript {
    const char* what;
    // A std::string_view with the sv suffix keeps its length, where a plain C string would end at
    // the first zero byte and the error would never be seen.
    std::string_view script;  // may hold a zero byte
    const char* error;        // the whole stderr line
    // Tells when the error was found. A line that cannot be parsed stops the script before it
    // starts, giving 0 even after a good "commit FILL"; an error met while running, such as an
    // unbound name, comes after that FILL and gives 1.
    int callbacksRun;         // entries in the callLog before the error
};

const BadScript kBadScripts[] = {
    {"unknown command", "commit FILL\nfrobnicate 3\n",
     "error: line 2: unknown command \"frobnicate\"", 0},
    // Typed into the box, the line would end at the zero; nothing runs.
    {"a zero byte in a line's text", "commit FILL\nline 2 2 R41\0T0a\n"sv,
     "error: line 2: a zero byte at column 13", 0},
    {"a zero byte in a comment", "commit FILL # \0\n"sv,
     "error: line 1: a zero byte at column 15", 0},
    // Only the first line may start with a byte-order mark; anywhere else
    // it is named, never shown as three invisible bytes.
    {"a byte-order mark before a later line",
     "commit FILL\n\xef\xbb\xbf"
     "commit FILL\n",
     "error: line 2: unknown command \"\\xef\\xbb\\xbfcommit\"", 0},
    {"a byte-order mark inside a number",
     "sleep \xef\xbb\xbf"
     "5\n",
     "error: line 1: sleep: delay \"\\xef\\xbb\\xbf5\" is not a number >= 0",
     0},
    {"commit without name", "commit\n",
     "error: line 1: commit: usage: commit NAME [MS]", 0},
    {"commit two names", "commit A B C\n",
     "error: line 1: commit: usage: commit NAME [MS]", 0},
    {"event code not a number", "event CONFIG x\n",
     "error: line 1: event: event code \"x\" is not an integer", 0},
    {"set value not a number", "set 2 11 3.5\n",
     "error: line 1: set: value \"3.5\" is not an integer", 0},
    {"sleep negative", "sleep -1\n",
     "error: line 1: sleep: delay \"-1\" is not a number >= 0", 0},
    {"keys zero count", "keys 10 0\n",
     "error: line 1: keys: count \"0\" is not a number >= 1", 0},
    {"keys pattern without a count", "keys 10 ^# mark$\n",
     "error: line 1: keys: count \"^#\" is not a number >= 1", 0},
    {"keys without a delay", "keys\n",
     "error: line 1: keys: usage: keys MS [COUNT [PATTERN]]", 0},
    {"print missing control", "print 2\n",
     "error: line 1: print: usage: print PANEL CONTROL", 0},
    {"answer nothing", "answer\n",
     "error: line 1: answer: usage: answer PATH | answer cancel", 0},
    {"confirm neither yes nor no", "commit FILL\nconfirm maybe\n",
     "error: line 2: confirm: usage: confirm yes | confirm no", 0},
    {"confirm without an answer", "confirm\n",
     "error: line 1: confirm: usage: confirm yes | confirm no", 0},
    {"snap without file", "snap 2\n",
     "error: line 1: snap: usage: snap PANEL FILE", 0},
    {"commit unbound name", "commit FILL\ncommit NOBODY\ncommit FILL\n",
     "error: line 2: no control is bound to NOBODY", 1},
    {"commit on a hidden panel", "commit SCONFI\n",
     "error: line 1: SCONFI: panel 1 is not shown", 0},
    {"commit of a dimmed control", "commit DIMMED\n",
     "error: line 1: DIMMED: control 4 of panel 2 is dimmed", 0},
    {"event of a dimmed control", "event DIMMED 2\n",
     "error: line 1: DIMMED: control 4 of panel 2 is dimmed", 0},
    {"set unknown panel", "set 7 1 1\n", "error: line 1: no panel 7 is loaded",
     0},
    {"set unknown control", "set 2 99 1\n",
     "error: line 1: panel 2 has no control 99", 0},
    {"set a control without a value", "set 2 2 1\n",
     "error: line 1: control 2 of panel 2 has no value to set", 0},
    {"set a ring to no item", "set 2 10 5\n",
     "error: line 1: 5 is not a value of control 10 of panel 2", 0},
    {"print unknown control", "print 1 5\n",
     "error: line 1: panel 1 has no control 5", 0},
    {"snap headless", "snap 2 /tmp/x.png\n",
     "error: line 1: snap needs the window backend", 0},
    {"wait without a pattern", "wait 10\n",
     "error: line 1: wait: usage: wait MS PATTERN", 0},
    {"wait without a time limit", "wait\n",
     "error: line 1: wait: usage: wait MS PATTERN", 0},
    {"wait negative", "wait -5 panel\n",
     "error: line 1: wait: time limit \"-5\" is not a number >= 0", 0},
    {"wait for what never comes", "commit FILL\nwait 30 popup\ncommit FILL\n",
     "error: line 2: wait: no line matching \"popup\" within 30 ms", 1},
    {"wait anchored at the start", "wait 30 ^anel 2 shown\n",
     "error: line 1: wait: no line matching \"^anel 2 shown\" within 30 ms", 0},
    {"wait anchored at the end", "wait 30 panel 2$\n",
     "error: line 1: wait: no line matching \"panel 2$\" within 30 ms", 0},
};

// Makes GoogleTest show the row's description instead of its bytes.
void PrintTo(const BadScript& b, std::ostream* os) { *os << b.what; }

class UiScriptError : public testing::TestWithParam<BadScript> {};

TEST_P(UiScriptError, EndsTheLoopWithOneLine) {
    const BadScript& b = GetParam();
    Rig r;
    // Builds the string from pointer and length, so a zero byte in the script gets through to the
    // parser.
    ASSERT_TRUE(r.start(std::string(b.script))) << r.why;
    // The loop's result stays 0 on a script error; scriptFailed() is what tells the two endings
    // apart.
    EXPECT_EQ(r.s->run(), 0);
    EXPECT_TRUE(r.s->scriptFailed());
    ASSERT_EQ(r.err().size(), 1u);
    EXPECT_EQ(r.err()[0], b.error);
    // FILL after the faulty line must not have run, which would make the count 2.
    EXPECT_EQ(static_cast<int>(callLog.size()), b.callbacksRun) << b.what;
    // The loop has ended for good: running it again returns at once.
    EXPECT_EQ(r.s->run(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, UiScriptError, testing::ValuesIn(kBadScripts),
                         rte::test::NameFromWhat());

// A wait goes on at once when its line was written already, on the
// transcript or in the trace file, and otherwise when it comes: here a line
// appended to the trace file while the script waits, as a test marks the
// moment it has acted.
TEST(UiScript, WaitGoesOnOnceItsLineHasAppeared) {
    Rig r;
    // The second wait asks for the transcript's very first line, older than the popup line already
    // matched, so a wait searches from the start and not from the last match. The first pattern
    // ends in a blank, which belongs to it.
    ASSERT_TRUE(
        r.start("commit POPUP\n"
                "wait 20000 popup Atenció! BaudRate Real | \n"
                "wait 20000 ^panel 2 shown$\n"
                "wait 20000 ^# la prova ha escrit$\n"
                "commit FILL\nprint 2 2\n"))
        << r.why;
    const std::string trace = r.api->file("trace.txt");
    // The task runs on the same loop as the script, so a wait that blocked the loop would never
    // see this line and would fail after its 20 seconds.
    r.s->backend().postDelayed(50, [&] {
        // At this moment just POPUP may have run; FILL stands behind the last wait.
        EXPECT_TRUE(callLog.size() == 1u) << "FILL ran before the mark";
        std::ofstream(trace, std::ios::app) << "# la prova ha escrit\n";
    });
    EXPECT_EQ(r.s->run(), 0);
    EXPECT_FALSE(r.s->scriptFailed()) << testing::PrintToString(r.err());
    EXPECT_EQ(callLog, (Lines{"POPUP 1", "FILL 1"}));
}

TEST(UiScript, ABadLineStopsTheScriptBeforeAnythingRuns) {
    Rig r;
    ASSERT_TRUE(r.start("commit CONFIG\ncommit SCONFI\nbogus\n")) << r.why;
    r.s->run();
    EXPECT_TRUE(callLog.empty());
    EXPECT_EQ(r.err(), Lines{"error: line 3: unknown command \"bogus\""});
}

// An editor may save a script with a UTF-8 byte-order mark: the first
// line is read as if it had none.
TEST(UiScript, AByteOrderMarkBeforeTheFirstLineIsPassedOver) {
    // The literals are split after the mark because a hex escape takes in as many hex digits as
    // follow: joined up, the c of commit would become part of \xbf. The second script starts with
    // a comment, which must also be recognised behind the mark.
    for (const char* script : {"\xef\xbb\xbf"
                               "commit FILL\n",
                               "\xef\xbb\xbf"
                               "# FILL\ncommit FILL\n"}) {
        SCOPED_TRACE(script);
        Rig r;
        ASSERT_TRUE(r.start(script)) << r.why;
        EXPECT_EQ(r.s->run(), 0);
        EXPECT_FALSE(r.s->scriptFailed()) << testing::PrintToString(r.err());
        EXPECT_EQ(callLog, Lines{"FILL 1"});
    }
}

TEST(UiScript, CommentsNeedABlankBeforeTheHash) {
    auto d = rte::ui::ScriptDriver::fromText(
        "answer /tmp/a#b.txt # which file\n  # alone\n");
    // The second line is a comment after some blanks and yields no command.
    ASSERT_EQ(d->commands().size(), 1u);
    // The hash after a letter belongs to the path; the one after a blank starts the comment, and
    // that blank is dropped as well.
    EXPECT_EQ(d->commands()[0].text, "/tmp/a#b.txt");
    EXPECT_EQ(d->commands()[0].line, 1);
}

TEST(UiScript, AMissingScriptFileStopsTheStart) {
    rte::ui::Config c;
    c.script = "/nonexistent/dir/script.txt";
    std::string why;
    auto s = Services::create(c, rte::ui::makeHeadlessBackend(), why);
    // Unlike a bad line, a script that cannot be opened is found when the services are created, so
    // there is no loop to run.
    EXPECT_FALSE(s);
    EXPECT_EQ(
        why,
        "RTE_SCRIPT: /nonexistent/dir/script.txt: No such file or directory");
}

TEST(UiScript, WithoutAScriptTheHeadlessLoopWaitsForQuit) {
    rte::ui::Config c;
    std::string why;
    auto s = Services::create(c, rte::ui::makeHeadlessBackend(), why);
    ASSERT_TRUE(s) << why;
    // Only a task posted from "outside" can end it: post one after a delay.
    bool ran = false;
    // The lambda uses ran and s by reference; both live until run() has returned. The delay lets
    // the loop start with nothing to do, and it has to stay in it until the task calls quit.
    s->backend().postDelayed(20, [&] {
        ran = true;
        s->quit(4);
    });
    EXPECT_EQ(s->run(), 4);
    EXPECT_TRUE(ran);
}

}  // namespace

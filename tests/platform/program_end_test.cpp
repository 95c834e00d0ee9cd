// Every way a program's run can end, each a row run as a user would run
// the tests' program `sortides` (tests/programs): headless, through the
// window backend offscreen, and on a private X server.  A row checks the
// exit status, that the process ended by itself (no crash at exit: Qt's
// own state is destroyed at exit in an order of its own), that COM1, left
// open by the program, got its settings back, and how far the trace got.
// Under ASan the same rows are the leak check: a leak at exit changes the
// status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/desktop.h"
#include "support/program_copy.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/xvfb.h"

namespace rte::test {
namespace {

using ::testing::Contains;

constexpr const char* kOpened =
    "OpenComConfig(1, \"\", 9600, 0, 8, 1, 512, 512) = 0";
constexpr const char* kTidied = "DiscardPanel(1) = 0";
constexpr const char* kPopupShown = "popup Avís | Un avís dins el bucle";

// What a row does besides its script and main's choice.
enum class Also {
    Nothing,
    Sigterm,     // SIGTERM once the popup in the loop is shown
    NoResource,  // the program without its resource file beside it
    NoEngine,    // RTE_COM1 set but empty: InitRunTime refuses to start
};

struct Way {
    const char* what;
    const char* script;    // the run opens COM1 when it commits OBRIR
    const char* sortides;  // what main does (SORTIDES), nullptr: the usual
    Also also;
    int status;             // the exit status
    const char* lastTrace;  // the trace's last line; nullptr: no trace
};

const Way kWays[] = {
    {"QuitUserInterface, then main returns", "commit OBRIR\ncommit SORTIR\n",
     nullptr, Also::Nothing, 0, kTidied},
    {"a popup in the loop, then main returns",
     "commit OBRIR\ncommit AVIS\ncommit SORTIR\n", nullptr, Also::Nothing, 0,
     kTidied},
    {"the script's end, then main returns", "commit OBRIR\n", nullptr,
     Also::Nothing, 0, kTidied},
    {"a script error: main tidies up, and the status is 3",
     "commit OBRIR\ncommit NINGU\ncommit SORTIR\n", nullptr, Also::Nothing, 3,
     kTidied},
    {"a quit signal in the loop, then main returns",
     "commit OBRIR\ncommit AVIS\nwait 20000 ^mai$\n", nullptr, Also::Sigterm, 0,
     kTidied},
    {"exit() from a callback", "commit OBRIR\ncommit SURT\n", nullptr,
     Also::Nothing, 7, kOpened},
    {"exit() from a callback after a popup in the loop",
     "commit OBRIR\ncommit AVIS\ncommit SURT\n", nullptr, Also::Nothing, 7,
     "MessagePopup(\"Avís\", \"Un avís dins el bucle\") = 0"},
    {"exit() from main after the loop", "commit OBRIR\ncommit SORTIR\n", "exit",
     Also::Nothing, 5, kTidied},
    {"a start that failed, told in a popup before the loop", "", "avis",
     Also::Nothing, 255,
     "MessagePopup(\"Atenció!\", \"No s'ha pogut començar\") = 0"},
    {"a resource file that is not there", "", nullptr, Also::NoResource, 255,
     "LoadPanel(0, \"sortides.uir\", 1) = -16 (not_found)"},
    {"InitRunTime refusing to start", "", nullptr, Also::NoEngine, 255,
     nullptr},
};

constexpr tcflag_t kCooked = ICANON | ECHO | ISIG;

// Runs every row with the environment `ui` adds (the backend and where its
// windows go).
void runEveryWay(const std::map<std::string, std::string>& ui,
                 const std::vector<std::string>& unset = {}) {
    const ProgramCopy alone("sortides");  // no sortides.uir beside it
    ASSERT_TRUE(alone.ok()) << alone.why();
    for (const Way& w : kWays) {
        SCOPED_TRACE(w.what);
        PtyPair com1, com2;
        ASSERT_TRUE(com1.ok() && com2.ok()) << com1.why() << com2.why();
        // Cooked settings on the line, so that one left raw shows.
        std::optional<termios> cooked = com1.masterAttr();
        ASSERT_TRUE(cooked);
        cooked->c_lflag |= kCooked;
        ASSERT_EQ(::tcsetattr(com1.slave(), TCSANOW, &*cooked), 0);
        RunOptions o;
        o.program =
            w.also == Also::NoResource ? alone.exe() : binDir() + "/sortides";
        o.env = ui;
        o.unset = unset;
        // Leaks of system libraries (D-Bus, fontconfig) are not ours.
        o.env["LSAN_OPTIONS"] =
            std::string("suppressions=") + RTE_SOURCE_DIR + "/tests/lsan.supp";
        o.env["RTE_COM1"] = w.also == Also::NoEngine ? "" : com1.slavePath();
        o.env["RTE_COM2"] = com2.slavePath();
        if (w.sortides) o.env["SORTIDES"] = w.sortides;
        o.script = w.script;
        if (w.also == Also::Sigterm) {
            o.signalWhen = kPopupShown;
            o.signalToSend = SIGTERM;
        }
        o.timeoutMs = 60000;
        const RunResult r = runProgram(o);
        ASSERT_FALSE(r.timedOut) << r.describe();
        EXPECT_EQ(r.signal, 0) << r.describe();
        EXPECT_EQ(r.status, w.status) << r.describe();
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        const auto trace = r.traceLines();
        if (w.lastTrace) {
            ASSERT_FALSE(trace.empty()) << r.describe();
            EXPECT_EQ(trace.back(), w.lastTrace) << r.trace;
        } else {
            EXPECT_TRUE(trace.empty()) << r.trace;
        }
        const bool opened = std::string_view(w.script).find("commit OBRIR") !=
                            std::string_view::npos;
        if (opened) {
            EXPECT_THAT(trace, Contains(kOpened)) << r.trace;
        }
        // Opened raw, the line got its settings back whichever way out,
        // all but the echo, which stays off for the next open (quiet.h);
        // a line never opened keeps all it had.
        const std::optional<termios> after = com1.masterAttr();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->c_lflag & kCooked,
                  opened ? kCooked & ~static_cast<tcflag_t>(ECHO) : kCooked)
            << r.trace;
    }
}

TEST(ProgramEnd, EveryWayOutHeadless) { runEveryWay({{"RTE_UI", "headless"}}); }

#ifdef RTE_WITH_QT
TEST(ProgramEnd, EveryWayOutThroughTheWindowBackendOffscreen) {
    runEveryWay({{"RTE_UI", "qt"}, {"QT_QPA_PLATFORM", "offscreen"}});
}

TEST(ProgramEnd, EveryWayOutThroughTheWindowBackendOnAnXServer) {
    std::string bare;
    if (!Desktop::available(bare, WindowManager::none)) GTEST_SKIP() << bare;
    Desktop x;
    ASSERT_TRUE(x.start(WindowManager::none)) << x.why();
    runEveryWay({{"RTE_UI", "qt"}, {"DISPLAY", x.display()}},
                {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"});
}
#endif

}  // namespace
}  // namespace rte::test

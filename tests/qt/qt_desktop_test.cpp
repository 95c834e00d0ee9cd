// duotap on a desktop as a user drives it: a private Xvfb with openbox
// managing it (frames, placement, focus, stacking as a user's desktop has
// them), and only the keyboard and the mouse through xdotool.  No script
// runs, so popups and dialogs wait for their answer as they do for a
// person.  Every wait is on an event (a window shown or gone, a trace
// line), each with a generous limit as a fail-safe only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include "support/desktop_test.h"
#include "support/monitor_session.h"
#include "support/program_copy.h"

namespace rte::test {
namespace {

constexpr const char* kMain = "duotap: monitor";
constexpr const char* kConfig = "configuració dels ports";
constexpr const char* kRatePopup = "BaudRate Real";
constexpr const char* kPrompt = "Entrada i sortida";
constexpr const char* kLoadDialog = "Nom de l'arxiu a llegir";

class DuotapOnADesktop : public DesktopTest {
protected:
    void SetUpOnDesktop() override { ASSERT_TRUE(s_.ok()) << s_.why(); }

    // Runs the next start of duotap (or `program`) on the desktop, through
    // the window backend.
    void startOnDesktop(const std::string& program) {
        if (!program.empty()) s_.options.program = program;
        s_.options.headless = false;
        s_.options.env["RTE_UI"] = "qt";
        s_.options.env["DISPLAY"] = desk_.display();
        s_.options.unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
        s_.options.timeoutMs = 90000;
    }
    // Starts duotap (or `program`) on the desktop and waits for its main
    // window.
    void launch(const std::string& program = {}) {
        startOnDesktop(program);
        ASSERT_TRUE(s_.startForUser());
        const auto main = desk_.find(kMain);
        ASSERT_TRUE(main) << desk_.why();
        main_ = *main;
    }

    // Configurar by its access key; the configuration panel's window is
    // then config_.
    void configure() {
        config_.clear();
        ASSERT_TRUE(key(main_, "alt+c")) << desk_.why();
        const auto config = desk_.find(kConfig);
        ASSERT_TRUE(config) << desk_.why();
        config_ = *config;
    }

    // Keys typed into the panel window `window`, made the active one first
    // (as a click on it would), once it takes input: a key sent while the
    // last callback still runs, or just after, is dropped as a person's is.
    bool key(const std::string& window, const std::string& keys) {
        return activate(window) && desk_.takesInput(window) &&
               desk_.xdo({"key", "--delay", "30", keys});
    }
    bool type(const std::string& window, const std::string& text) {
        return activate(window) && desk_.takesInput(window) &&
               desk_.xdo({"type", "--delay", "30", text});
    }
    // Keys for a popup or a file dialog: no input of theirs is held back.
    bool popupKey(const std::string& window, const std::string& keys) {
        return activate(window) && desk_.xdo({"key", "--delay", "30", keys});
    }
    bool activate(const std::string& window) {
        return desk_.xdo({"windowactivate", "--sync", window}).has_value();
    }

    // From the configuration panel: Aplicar by its access key, then the
    // rate popup answered with Enter; back on the main panel.
    void apply(const std::string& config,
               std::optional<WindowBox>* popup = nullptr) {
        ASSERT_TRUE(key(config, "alt+a")) << desk_.why();
        const auto box = desk_.find(kRatePopup);
        ASSERT_TRUE(box) << desk_.why();
        if (popup) *popup = desk_.geometry(*box);
        ASSERT_TRUE(popupKey(*box, "Return")) << desk_.why();
        ASSERT_TRUE(desk_.gone(kRatePopup)) << desk_.why();
        ASSERT_TRUE(desk_.find(kMain)) << desk_.why();
    }

    RunResult quit() {
        EXPECT_TRUE(key(main_, "alt+s")) << desk_.why();  // Sortir
        RunResult r = s_.finish();
        EXPECT_FALSE(r.timedOut) << r.describe();
        EXPECT_EQ(r.status, 0) << r.describe();
        return r;
    }

    MonitorSession s_;
    std::string main_;
    std::string config_;
};

int count(const std::string& trace, const std::string& prefix) {
    return static_cast<int>(traceCalls(trace, prefix).size());
}

// How wide a title is in a bold face of the default font: the window
// manager's title bar needs at least that, and its buttons beside it.
int boldTitleWidth(const char* title) {
    // Measured off the screen: the fonts are the same as on the desktop.
    static int argc = 3;
    static char name[] = "rte_tests", option[] = "-platform",
                where[] = "offscreen";
    static char* argv[] = {name, option, where, nullptr};
    std::optional<QGuiApplication> app;
    if (!QGuiApplication::instance()) app.emplace(argc, argv);
    QFont f = QGuiApplication::font();
    f.setBold(true);
    return QFontMetrics(f).horizontalAdvance(QString::fromUtf8(title));
}

// Ten rate changes: both windows stay where they were (they crept 2 px
// right and 40 px down at each swap), and the rate popup is wide enough
// for its title.
TEST_F(DuotapOnADesktop, TenConfigureApplyCyclesLeaveBothWindowsInPlace) {
    launch();
    const auto mainAt = desk_.geometry(main_);
    ASSERT_TRUE(mainAt);
    std::optional<WindowBox> configAt, popup;
    for (int cycle = 0; cycle < 10; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_NO_FATAL_FAILURE(configure());
        const auto at = desk_.geometry(config_);
        ASSERT_TRUE(at);
        if (!configAt) {
            configAt = at;
        }
        EXPECT_EQ(*at, *configAt);
        apply(config_, cycle == 0 ? &popup : nullptr);
        EXPECT_EQ(desk_.geometry(main_), mainAt);
    }
    ASSERT_TRUE(popup);
    EXPECT_GE(popup->width, boldTitleWidth("Atenció! BaudRate Real") + 4 * 20)
        << "the popup's title is cut";
    const RunResult r = quit();
    EXPECT_EQ(count(r.trace, "OpenComConfig(1,"), 10) << r.trace;
}

// Enter presses the button that has the focus (Shift+Tab from the first
// control wraps round to Aplicar).
TEST_F(DuotapOnADesktop, EnterPressesTheFocusedButton) {
    launch();
    ASSERT_NO_FATAL_FAILURE(configure());
    ASSERT_TRUE(key(config_, "shift+Tab")) << desk_.why();
    ASSERT_TRUE(key(config_, "Return")) << desk_.why();
    const auto box = desk_.find(kRatePopup);
    ASSERT_TRUE(box) << desk_.why();
    ASSERT_TRUE(popupKey(*box, "Return")) << desk_.why();
    ASSERT_TRUE(desk_.find(kMain)) << desk_.why();
    const RunResult r = quit();
    EXPECT_EQ(count(r.trace, "OpenComConfig(1,"), 1) << r.trace;
}

// Escape on the configuration panel does what its close box does: back
// to the main panel, nothing applied.
TEST_F(DuotapOnADesktop, EscapeOnTheConfigurationPanelAppliesNothing) {
    launch();
    ASSERT_NO_FATAL_FAILURE(configure());
    ASSERT_TRUE(key(config_, "Escape")) << desk_.why();
    ASSERT_TRUE(desk_.gone(kConfig)) << desk_.why();
    ASSERT_TRUE(desk_.find(kMain)) << desk_.why();
    const RunResult r = quit();
    EXPECT_EQ(count(r.trace, "OpenComConfig("), 0) << r.trace;
}

// The panel shown has the focus on its first control, the rate, with its
// text selected; letters typed there are refused, so the digits typed
// after them are the rate applied.  Shown a second time, the focus is on
// the rate again, not on Aplicar where it was left.
TEST_F(DuotapOnADesktop, TheRateHasTheFocusAndTakesDigitsOnly) {
    launch();
    ASSERT_NO_FATAL_FAILURE(configure());
    ASSERT_TRUE(type(config_, "abc2400")) << desk_.why();
    apply(config_);
    ASSERT_NO_FATAL_FAILURE(configure());
    ASSERT_TRUE(type(config_, "x19200")) << desk_.why();
    apply(config_);
    const RunResult r = quit();
    EXPECT_THAT(traceCalls(r.trace, "OpenComConfig(1,"),
                ::testing::ElementsAre(
                    ::testing::StartsWith("OpenComConfig(1, \"\", 2400,"),
                    ::testing::StartsWith("OpenComConfig(1, \"\", 19200,")))
        << r.trace;
}

// During a key capture the prompt stays above the main window after a
// click there, and a key typed in the main window ends the capture.
TEST_F(DuotapOnADesktop, TheKeyPromptStaysAboveAndTakesTheMainWindowsKeys) {
    ProgramCopy copy("duotap");
    ASSERT_TRUE(copy.ok()) << copy.why();
    std::string uir = readWholeFile(RTE_SOURCE_DIR "/monitor/tapcore.uir");
    const std::string timed = "value = 1\nitems = [ { label = \"Temps\"";
    ASSERT_NE(uir.find(timed), std::string::npos);
    uir.replace(uir.find(timed), 9, "value = 0");  // until a key
    ASSERT_TRUE(copy.writeResource("tapcore.uir", uir));
    launch(copy.exe());
    ASSERT_NO_FATAL_FAILURE(configure());
    apply(config_);
    ASSERT_TRUE(key(main_, "alt+r"));  // Rebre
    const auto prompt = desk_.find(kPrompt);
    ASSERT_TRUE(prompt) << desk_.why();
    const auto p = desk_.geometry(*prompt);
    const auto m = desk_.geometry(main_);
    ASSERT_TRUE(p && m);
    // A click on the main window, away from the prompt.
    ASSERT_TRUE(desk_.xdo({"mousemove", "--sync", std::to_string(m->x + 8),
                           std::to_string(m->y + 8), "click", "1"}));
    // The click is taken by the window manager (the main window is made
    // the active one), yet the prompt stays above it.
    std::string why;
    const int promptAt =
        stackingOrder(desk_.display(), std::stoul(*prompt), why);
    const int mainAt = stackingOrder(desk_.display(), std::stoul(main_), why);
    ASSERT_GE(promptAt, 0) << why;
    ASSERT_GE(mainAt, 0) << why;
    EXPECT_GT(promptAt, mainAt) << "the prompt went behind the main window";
    // The main window has the keyboard now: its key ends the capture.
    ASSERT_TRUE(desk_.xdo({"key", "x"}));
    EXPECT_TRUE(desk_.gone(kPrompt)) << desk_.why();
    EXPECT_TRUE(s_.waitTrace("SetStdioWindowVisibility(0)"));
    const RunResult r = quit();
    EXPECT_GE(count(r.trace, "GetKey("), 1) << r.trace;
}

// After a file dialog, quitting is as quick as without one (the figure is
// in bench/); here: the dialog is cancelled, the program quits in order.
TEST_F(DuotapOnADesktop, QuittingAfterAFileDialogEndsTheRunInOrder) {
    launch();
    ASSERT_NO_FATAL_FAILURE(configure());
    ASSERT_TRUE(key(config_, "Escape")) << desk_.why();
    ASSERT_TRUE(desk_.find(kMain)) << desk_.why();
    // Carregar, the last control of the main panel: Shift+Tab from the
    // first wraps round to it, and Enter presses it.
    ASSERT_TRUE(key(main_, "shift+Tab")) << desk_.why();
    ASSERT_TRUE(key(main_, "Return")) << desk_.why();
    const auto dialog = desk_.find(kLoadDialog);
    ASSERT_TRUE(dialog) << desk_.why();
    ASSERT_TRUE(popupKey(*dialog, "Escape")) << desk_.why();
    ASSERT_TRUE(desk_.gone(kLoadDialog)) << desk_.why();
    const RunResult r = quit();
    EXPECT_EQ(count(r.trace, "FileSelectPopup("), 1) << r.trace;
    EXPECT_EQ(count(r.trace, "CloseCom("), 2) << r.trace;
}

// Started from a menu, no one reads the program's stderr: with its
// resource file missing, the reason is in a message box on the desktop as
// well, and the program ends with the start-up failure once it is
// dismissed (Enter, as a person would).
TEST_F(DuotapOnADesktop, AMissingResourceFileIsToldInAMessageBox) {
    const ProgramCopy prog("duotap");  // alone in its folder, no tapcore.uir
    ASSERT_TRUE(prog.ok()) << prog.why();
    startOnDesktop(prog.exe());
    ASSERT_TRUE(s_.startForUser());
    const auto box = desk_.find("Atenció!");
    ASSERT_TRUE(box) << "no message box; " << desk_.why();
    // The box waits for its answer: the program has not ended meanwhile.
    const auto title = desk_.xdo({"getwindowname", *box});
    ASSERT_TRUE(title) << desk_.why();
    EXPECT_EQ(*title, "Atenció!\n");
    ASSERT_TRUE(popupKey(*box, "Return")) << desk_.why();
    const RunResult r = s_.finish();
    EXPECT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.status, 255) << r.describe();
    EXPECT_NE(r.err.find("tapcore.uir: not found next to the program"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(count(r.trace, "DisplayPanel("), 0) << r.trace;
}

}  // namespace
}  // namespace rte::test

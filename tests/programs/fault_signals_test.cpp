// Stopping a capture, each row a scripted duotap run on two pseudo-terminal
// lines, headless (two rows through the window backend, offscreen): a quit
// signal (SIGTERM, SIGINT, SIGHUP) in a 30 s timed capture and in a key
// capture, the stop command from the script, and a
// second signal on the heels of the first.  Three bytes are on the lines
// when the stop comes (a signal about 2 s into the capture); the capture must
// end at its next pass and show them, then the program quits in order (or,
// after a second signal, dies of it with both lines given back).
//
// No row asserts a time: the run's fail-safe (20 s) is shorter than the
// capture (30 s), so a stop that does not work fails the row by timing
// out.  The time from the signal to the end is measured and printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/desktop.h"
#include "support/fault_line.h"
#include "support/monitor_session.h"
#include "support/xvfb.h"

namespace rte::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the three bytes (COM1 "AB", COM2 "c") render as.
const char* kShown = "R41 T63 R42 ";

struct Case {
    const char* what;
    const char* capture;       // script lines between the set-up and REBRE
    std::vector<int> signals;  // sent once the bytes are captured
    bool quits;       // the program quits after the capture (else goes on)
    int diesOf;       // the signal the process ends by (0: exits 0)
    bool qt = false;  // the window backend (offscreen) instead of headless
};

const Case kCases[] = {
    {"SIGTERM in a 30 s timed capture",
     "set 2 10 1\nset 2 11 30\n",
     {SIGTERM},
     true,
     0},
    {"SIGINT in a 30 s timed capture",
     "set 2 10 1\nset 2 11 30\n",
     {SIGINT},
     true,
     0},
    {"SIGHUP in a 30 s timed capture",
     "set 2 10 1\nset 2 11 30\n",
     {SIGHUP},
     true,
     0},
    {"SIGTERM in a key capture",
     "set 2 10 0\nkeys 600000\n",
     {SIGTERM},
     true,
     0},
    {"the script's Atura in a 30 s timed capture",
     "set 2 10 1\nset 2 11 30\ncommit ATURA 1500\n",
     {},
     false,
     0},
    {"the script's Atura in a key capture",
     "set 2 10 0\ncommit ATURA 1500\n",
     {},
     false,
     0},
    // Sent while the program is stopped, so that both wait and come one
    // after the other (two of one kind would merge into one); the kernel
    // hands the lower number over first.
    {"SIGTERM on the heels of SIGINT",
     "set 2 10 1\nset 2 11 30\n",
     {SIGINT, SIGTERM},
     true,
     SIGTERM},
    {"SIGTERM in a 30 s timed capture, window backend",
     "set 2 10 1\nset 2 11 30\n",
     {SIGTERM},
     true,
     0,
     true},
    {"the script's Atura in a 30 s timed capture, window backend",
     "set 2 10 1\nset 2 11 30\ncommit ATURA 1500\n",
     {},
     false,
     0,
     true},
};

// Cooked settings on a line end, so that a run which leaves the line raw
// shows.
termios cooked(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST;
    ::tcsetattr(fd, TCSANOW, &t);
    return t;
}

TEST(FaultSignals, EachStopEndsTheCaptureAtItsNextPassAndShowsIt) {
    for (const Case& c : kCases) {
#ifndef RTE_WITH_QT
        if (c.qt) continue;  // no window backend in this build
#endif
        SCOPED_TRACE(c.what);
        MonitorSession s;
        ASSERT_TRUE(s.ok()) << s.why();
        s.options.timeoutMs = 20000;  // the fail-safe, below the 30 s
        if (c.qt) {
            s.options.headless = false;
            s.options.env["RTE_UI"] = "qt";
            s.options.env["QT_QPA_PLATFORM"] = "offscreen";
            s.options.env["LSAN_OPTIONS"] = std::string("suppressions=") +
                                            RTE_SOURCE_DIR + "/tests/lsan.supp";
        }
        const termios before1 = cooked(s.com(1).slave());
        const termios before2 = cooked(s.com(2).slave());
        s.start(kConfigure + c.capture +
                "commit REBRE\nprint 2 2\nprint 2 5\ncommit SORTIR\n");
        ASSERT_TRUE(s.waitTrace("FlushOutQ(2) = 0"));
        ASSERT_TRUE(s.sendWhilePaused("AB", "c"));
        ASSERT_TRUE(s.waitTrace("ComRd(", 1));
        ASSERT_TRUE(s.waitTrace("&, 1) = 1", 3)) << s.trace();
        // About 2 s into the capture (a pass is two 1 ms reads), counted
        // in passes so that a loaded machine only makes it later.
        if (!c.signals.empty()) {
            const bool timed =
                std::string(c.capture).find("set 2 10 1") != std::string::npos;
            ASSERT_TRUE(
                s.waitTrace(timed ? "Timer() = " : "KeyHit() = 0", 1000));
        }
        const auto sent = std::chrono::steady_clock::now();
        const bool several = c.signals.size() > 1;
        if (several) {
            ASSERT_TRUE(stopChild(s.childPid()));
        }
        for (int sig : c.signals) ::kill(s.childPid(), sig);
        if (several) {
            ASSERT_TRUE(continueChild(s.childPid()));
        }
        const RunResult r = s.finish();
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - sent)
                              .count();
        if (!c.signals.empty())
            std::printf("[ figure ] %s: ended %.1f ms after the signal\n",
                        c.what, ms);
        ASSERT_FALSE(r.timedOut)
            << "the capture was not stopped; " << r.describe();
        EXPECT_EQ(r.signal, c.diesOf) << r.describe();
        if (!c.diesOf) {
            EXPECT_EQ(r.status, 0) << r.describe();
        }
        EXPECT_THAT(r.err, Not(HasSubstr("error: line"))) << r.err;

        // The capture ended at the pass after the stop: the records taken
        // are rendered into the box (the trace shows the box's one line).
        const std::vector<std::string> lines =
            traceCalls(r.trace, "InsertTextBoxLine(1, 2, ");
        if (c.diesOf) {
            // Died before or while rendering: no partial line is possible
            // to check; the lines were given back, which is what matters,
            // with the echo left off for the next open (quiet.h).
            termios after{};
            ASSERT_EQ(::tcgetattr(s.com(1).slave(), &after), 0);
            EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG),
                      before1.c_lflag & (ICANON | ISIG));
            ASSERT_EQ(::tcgetattr(s.com(2).slave(), &after), 0);
            EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG),
                      before2.c_lflag & (ICANON | ISIG));
            continue;
        }
        EXPECT_THAT(lines, ElementsAre(std::string("InsertTextBoxLine(1, 2, "
                                                   "0, \"") +
                                       kShown + "\") = 0"))
            << r.trace;
        // The ports were closed the orderly way, after the capture.
        EXPECT_THAT(traceCalls(r.trace, "CloseCom("), ::testing::SizeIs(2));
        if (c.quits) {
            // The quit came before the script's prints.
            EXPECT_FALSE(textRecord(r.out, 2, 2)) << r.out;
        } else {
            // The stop only stops the capture: the script goes on.
            EXPECT_THAT(boxLines(r, kCaptureBox), ElementsAre(kShown));
            EXPECT_THAT(boxLines(r, kStatusBox),
                        ElementsAre("COM1 R:", "COM2 T:"));
            EXPECT_THAT(traceCalls(r.trace, "QuitUserInterface("),
                        ::testing::SizeIs(1));
        }
    }
}

}  // namespace
}  // namespace rte::test

namespace rte::test {
namespace {

#ifdef RTE_WITH_QT  // a close box is the window backend's
// The window manager's close box on the main panel during a 30 s timed
// capture, on a private X server: the capture ends at its next pass, its
// records are shown, and the program quits as after the quit command.
TEST(FaultSignals, TheCloseBoxStopsACaptureShowsItAndQuits) {
    std::string bare;
    if (!Desktop::available(bare, WindowManager::none)) GTEST_SKIP() << bare;
    Desktop x;
    ASSERT_TRUE(x.start(WindowManager::none)) << x.why();
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    s.options.timeoutMs = 20000;  // the fail-safe, below the 30 s
    s.options.headless = false;
    s.options.env["RTE_UI"] = "qt";
    s.options.env["DISPLAY"] = x.display();
    s.options.env["LSAN_OPTIONS"] =
        std::string("suppressions=") + RTE_SOURCE_DIR + "/tests/lsan.supp";
    s.options.unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
    s.start(kConfigure + "set 2 10 1\nset 2 11 30\ncommit REBRE\nprint 2 2\n");
    ASSERT_TRUE(s.waitTrace("FlushOutQ(2) = 0"));
    // Written as they come: the order of the ports' records is the timed
    // rows' business, here only that all three are shown.
    ASSERT_TRUE(s.com(1).write("AB") && s.com(2).write("c"));
    ASSERT_TRUE(s.waitTrace("&, 1) = 1", 3)) << s.trace();
    std::string why;
    EXPECT_TRUE(closeViewableWindow(x.display(), 10000, why)) << why;
    const RunResult r = s.finish();
    ASSERT_FALSE(r.timedOut)
        << "the close box did not stop the capture; " << r.describe();
    EXPECT_EQ(r.status, 0) << r.describe();
    const auto shown = traceCalls(r.trace, "InsertTextBoxLine(1, 2, ");
    ASSERT_EQ(shown.size(), 1u) << r.trace;
    for (const char* entry : {"R41 ", "R42 ", "T63 "})
        EXPECT_THAT(shown[0], HasSubstr(entry));
    EXPECT_EQ(shown[0].size(),
              std::string("InsertTextBoxLine(1, 2, 0, \"").size() + 12 + 6)
        << shown[0];
    EXPECT_THAT(traceCalls(r.trace, "CloseCom("), ::testing::SizeIs(2));
    EXPECT_FALSE(textRecord(r.out, 2, 2)) << r.out;  // quit before the print
}
#endif

}  // namespace
}  // namespace rte::test

// duotap and divport through the Qt window backend, as child processes:
// with QT_QPA_PLATFORM=offscreen a scripted run gives the transcript the
// headless backend gives; on a private X server (Xvfb) the window
// manager's close box ends the program as its quit command does.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "capture_text.h"
#include "support/all_ok.h"
#include "support/desktop.h"
#include "support/files.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/xvfb.h"
#include "ui/resource_file.h"

namespace {

using rte::test::PtyPair;
using rte::test::RunOptions;
using rte::test::RunResult;

// A run of `program` through the window backend, its ports on two silent
// pseudo-terminal lines; the caller says where its windows go.
// Leaks of system libraries (D-Bus, fontconfig) are not ours: under ASan a
// child run names the suppressions itself, whatever the runner set.
RunOptions windowRun(const std::string& program, const PtyPair& com1,
                     const PtyPair& com2) {
    RunOptions o;
    o.env["LSAN_OPTIONS"] =
        std::string("suppressions=") + RTE_SOURCE_DIR + "/tests/lsan.supp";
    o.program = rte::test::binDir() + "/" + program;
    o.headless = false;
    o.env["RTE_UI"] = "qt";
    o.env["RTE_COM1"] = com1.slavePath();
    o.env["RTE_COM2"] = com2.slavePath();
    return o;
}

// The same, its windows on the private X server's display.
RunOptions onDisplay(const rte::test::Desktop& x, const PtyPair& com1,
                     const PtyPair& com2) {
    RunOptions o = windowRun("duotap", com1, com2);
    o.env["DISPLAY"] = x.display();
    o.unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
    return o;
}

// One scripted run of `program` with the given backend, offscreen.
RunResult runWith(const std::string& program, const std::string& ui,
                  const std::string& script, const PtyPair& com1,
                  const PtyPair& com2) {
    RunOptions o = windowRun(program, com1, com2);
    o.env["RTE_UI"] = ui;
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["RTE_PORTIO"] = "emulate";
    o.script = script;
    o.timeoutMs = 60000;
    return rte::test::runProgram(o);
}

int count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

// The run ended as after duotap's quit command: main closed both ports and
// discarded both panels.
void expectOrderlyEnd(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.describe();
    const auto trace = r.traceLines();
    EXPECT_EQ(count(trace, "CloseCom(1)"), 1) << r.trace;
    EXPECT_EQ(count(trace, "CloseCom(2)"), 1) << r.trace;
    EXPECT_EQ(count(trace, "DiscardPanel("), 2) << r.trace;
}

class ProgramThroughWidgets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rte::test::allOk(com1_, com2_, tmp_)); }
    PtyPair com1_, com2_;
    rte::test::TempDir tmp_{"qtprog"};
    const std::string& dir_ = tmp_.path;
};

// Configure, a timed and a key capture, load, save, quit: the window
// backend gives the transcript the headless one gives, and saves the same.
TEST_F(ProgramThroughWidgets, DuotapGivesTheHeadlessTranscript) {
    std::vector<capture::Entry> loaded;
    for (int i = 0; i < 30; ++i)
        loaded.push_back(
            {i % 2 ? 'T' : 'R', static_cast<std::uint8_t>(i * 7 % 256)});
    const std::string entries = capture::render(loaded);
    ASSERT_TRUE(rte::test::writeWholeFile(dir_ + "/in.txt", entries));
    const std::string script =
        "commit CONFIG\n"
        "set 1 8 19200\n"
        "commit SCONFI\n"
        "set 2 10 1\n"
        "set 2 11 1\n"
        "commit REBRE\n"
        "print 2 5\n"
        "set 2 10 0\n"
        "keys 150 2\n"
        "commit REBRE\n"
        "print 2 2\n"
        "print 2 5\n"
        "answer " +
        dir_ +
        "/in.txt\n"
        "commit CARREGAR\n"
        "print 2 2\n"
        "answer " +
        dir_ +
        "/out.txt\n"
        "commit GUARDAR\n"
        "commit SORTIR\n";
    const RunResult headless =
        runWith("duotap", "headless", script, com1_, com2_);
    const std::string savedHeadless =
        rte::test::readWholeFile(dir_ + "/out.txt");
    std::filesystem::remove(dir_ + "/out.txt");
    const RunResult qt = runWith("duotap", "qt", script, com1_, com2_);
    ASSERT_EQ(headless.status, 0) << headless.describe();
    ASSERT_EQ(qt.status, 0) << qt.describe();
    EXPECT_EQ(qt.out, headless.out);
    EXPECT_NE(qt.out.find("stdio shown"), std::string::npos) << qt.out;
    EXPECT_NE(qt.out.find("popup "), std::string::npos) << qt.out;
    EXPECT_EQ(rte::test::readWholeFile(dir_ + "/out.txt"), entries);
    EXPECT_EQ(savedHeadless, entries);
    const auto trace = qt.traceLines();
    EXPECT_EQ(count(trace, "CloseCom(1)"), 1);
    EXPECT_EQ(count(trace, "CloseCom(2)"), 1);
}

TEST_F(ProgramThroughWidgets, DivportGivesTheHeadlessTranscript) {
    const std::string script =
        "commit CONFIG2\n"
        "commit SCONFI\n"
        "commit REBRE\n"
        "print 2 2\n"
        "commit CONFIG1\n"
        "commit SCONFI\n"
        "commit REBRE\n"
        "print 2 2\n"
        "commit SORTIR\n";
    const RunResult headless =
        runWith("divport", "headless", script, com1_, com2_);
    const RunResult qt = runWith("divport", "qt", script, com1_, com2_);
    ASSERT_EQ(headless.status, 0) << headless.describe();
    ASSERT_EQ(qt.status, 0) << qt.describe();
    EXPECT_EQ(qt.out, headless.out);
    EXPECT_NE(qt.out.find("text 2 2: 4 lines"), std::string::npos) << qt.out;
}

// SIGTERM while the window backend waits for the user: the loop ends, and
// main closes both ports as after the quit command.
TEST_F(ProgramThroughWidgets, SigtermEndsDuotapTheOrderlyWay) {
    RunOptions o = windowRun("duotap", com1_, com2_);
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.script = "sleep 20000\n";
    o.signalWhen = "panel 2 shown";
    o.signalToSend = SIGTERM;
    o.timeoutMs = 15000;
    const RunResult r = rte::test::runProgram(o);
    ASSERT_FALSE(r.timedOut) << r.describe();
    expectOrderlyEnd(r);
}

// The window manager's close box on duotap's main panel: the program ends
// as after its quit command, so main closes both ports and discards both
// panels.
TEST(QtWindowSystem, ClosingDuotapsMainWindowClosesThePorts) {
    std::string bare;
    if (!rte::test::Desktop::available(bare, rte::test::WindowManager::none))
        GTEST_SKIP() << bare;
    rte::test::Desktop x;
    ASSERT_TRUE(x.start(rte::test::WindowManager::none)) << x.why();
    rte::test::PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok());
    RunOptions o = onDisplay(x, com1, com2);
    o.script = "sleep 20000\n";  // keeps the program waiting for the user
    o.timeoutMs = 15000;
    auto run = std::async(std::launch::async,
                          [o] { return rte::test::runProgram(o); });
    std::string why;
    EXPECT_TRUE(rte::test::closeViewableWindow(x.display(), 10000, why)) << why;
    const rte::test::RunResult r = run.get();
    ASSERT_FALSE(r.timedOut)
        << "the close box did not end the program; " << r.describe();
    expectOrderlyEnd(r);
}

// The close box on the configuration panel goes back to the main panel
// and applies nothing: no port is opened.  Then the main panel's close box
// ends the program as usual.
TEST(QtWindowSystem, ClosingDuotapsConfigWindowReturnsToTheMainPanel) {
    std::string bare;
    if (!rte::test::Desktop::available(bare, rte::test::WindowManager::none))
        GTEST_SKIP() << bare;
    rte::ui::ResourceError error;
    const auto config = rte::ui::readPanel(
        std::string(RTE_SOURCE_DIR) + "/monitor/tapcore.uir", 1, error);
    ASSERT_TRUE(config) << error.text();
    rte::test::Desktop x;
    ASSERT_TRUE(x.start(rte::test::WindowManager::none)) << x.why();
    rte::test::PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok());
    RunOptions o = onDisplay(x, com1, com2);
    // The close box of a panel other than the main one does nothing while
    // a callback runs: the title's record, written by the script's next
    // command, says CONFIG's callback has returned.
    o.script = "commit CONFIG\ntitle 1\nsleep 20000\n";
    o.timeoutMs = 15000;
    const auto back = rte::test::whenOutHolds(o, "title 1: ");
    auto run = std::async(std::launch::async,
                          [o] { return rte::test::runProgram(o); });
    ASSERT_EQ(back.wait_for(std::chrono::seconds(10)),
              std::future_status::ready)
        << "CONFIG's callback did not return";
    std::string why;
    EXPECT_TRUE(
        rte::test::closeViewableWindow(x.display(), 10000, why, config->width))
        << why;
    EXPECT_TRUE(
        rte::test::closeViewableWindow(x.display(), 10000, why, -config->width))
        << why;
    const rte::test::RunResult r = run.get();
    ASSERT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.status, 0) << r.describe();
    const auto out = r.outLines();
    const std::vector<std::string> expected = {
        "panel 2 shown",  "panel 2 hidden",
        "panel 1 shown",  "title 1: duotap: configuració dels ports",
        "panel 1 hidden", "panel 2 shown",
        "panel 2 hidden"};
    EXPECT_EQ(out, expected) << r.out;
    const auto trace = r.traceLines();
    EXPECT_EQ(count(trace, "OpenComConfig("), 0) << r.trace;
    EXPECT_EQ(count(trace, "CloseCom(1)"), 1) << r.trace;
}

}  // namespace

// The diagnostics' reports in the window, on a desktop as the user has it
// (a private Xvfb with openbox): divport's and duotap's own callbacks,
// compiled here, on the real engine and the window backend, COM1 a device
// that is not there and COM2 a pseudo-terminal.  What the program tells in
// its own words (a popup, its status box) is not told again at the
// window's foot; what it does not tell is, in Catalan, naming the thing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QLabel>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "platform.h"
#include "support/api_engine.h"
#include "support/desktop_test.h"
#include "support/files.h"
#include "support/pty.h"
#include "support/qt_fixture.h"
#include "support/run_program.h"
#include "ui/qt/report_line.h"
#include "ui/services.h"

namespace reports_divport {
#include "../../divisor/divport.cpp"
}  // namespace reports_divport

namespace reports_duotap {
#include "../../monitor/tapcore.cpp"
}  // namespace reports_duotap

namespace rte::test {
namespace {

using rte::ui::qt::ReportLine;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class ReportsOnADesktop : public DesktopTest {
protected:
    void SetUpOnDesktop() override {
        ASSERT_TRUE(com2_.ok()) << com2_.why();
        qtInThisProcess();
    }
    void TearDown() override { api_.reset(); }

    // An engine through the window backend: COM1 `com1` ("": missing),
    // COM2 the pseudo-terminal; the I/O ports on a missing file ("hw"), or
    // emulated.
    void start(std::span<const CallbackEntry> callbacks,
               const std::string& script, const std::string& portio,
               const std::string& com1 = {}) {
        ApiEngineOptions o;
        o.com1 = com1;
        o.com2 = com2_.slavePath();
        o.exeDir = binDir();  // the programs' resource files sit there
        o.uiMode = "qt";
        o.portioMode = portio;
        o.callbacks = callbacks;
        o.script = script;  // popups are shown and closed, not waited on
        api_ = std::make_unique<ApiEngine>(o);
        ASSERT_TRUE(api_->ok()) << api_->why();
        engine()->diagnostics().setStream(-1);
    }
    QtBackend& backend() {
        return static_cast<QtBackend&>(api_->ui().backend());
    }
    // Every task posted so far has run, and with it every report's turn.
    void settle() {
        bool ran = false;
        backend().post([&] { ran = true; });
        ASSERT_TRUE(until([&] { return ran; }));
    }
    ReportLine* line(int panel) {
        return backend().window(panel)->reportLine();
    }
    std::vector<std::string> popups() const {
        std::vector<std::string> p;
        for (const auto& l : api_->transcript())
            if (l.rfind("popup ", 0) == 0) p.push_back(l);
        return p;
    }
    bool reported(Code code, const std::string& where) const {
        for (const Report& r : api_->reports())
            if (r.code == code && r.where.name() == where) return true;
        return false;
    }

    PtyPair com2_;
    std::unique_ptr<ApiEngine> api_;
};

// divport tells a port that does not open in its own popup, but nothing of
// the I/O ports it cannot reach: that is told at the main window's foot,
// once, the window grown by the line's height so no control moves; the
// line's close button gives the room back.
TEST_F(ReportsOnADesktop, DivportsUnreachableIoPortsAreToldItsPortOnlyOnce) {
    namespace d = reports_divport;
    start(d::ProgramCallbacks(), "commit CONFIG1\ncommit SCONFI\n", "hw");
    d::mainpanel = LoadPanel(0, "divport.uir", 2);
    d::configpanel = LoadPanel(0, "divport.uir", 1);
    ASSERT_GT(d::mainpanel, 0);
    ASSERT_GT(d::configpanel, 0);
    DisplayPanel(d::mainpanel);
    PanelWindow* main = backend().window(d::mainpanel);
    const auto id = std::to_string(main->winId());
    ASSERT_TRUE(desk_.find("^divport$")) << desk_.why();
    const QRect box = main->widgetFor(2)->geometry();
    const auto before = desk_.geometry(id);
    ASSERT_TRUE(before) << desk_.why();
    EXPECT_EQ(line(d::mainpanel), nullptr);

    ASSERT_EQ(RunUserInterface(), 0);
    settle();
    const std::string missingPort = api_->dir() + "/no-port";
    ASSERT_TRUE(reported(kOpenFailed, "COM1"));
    EXPECT_THAT(popups(),
                Contains(HasSubstr("No s'ha pogut obrir COM1 (" + api_->dir() +
                                   "/no-com1): no existeix")));
    ASSERT_NE(line(d::mainpanel), nullptr);
    EXPECT_EQ(line(d::mainpanel)->text().toStdString(),
              "No s'ha pogut obrir l'accés als ports d'E/S (" + missingPort +
                  "): no existeix");
    EXPECT_FALSE(line(d::mainpanel)->isHidden());
    EXPECT_EQ(main->widgetFor(2)->geometry(), box);
    const int room = line(d::mainpanel)->height();
    EXPECT_GT(room, 0);
    ASSERT_TRUE(until([&] {
        const auto now = desk_.geometry(id);
        return now && now->height == before->height + room;
    })) << "the window did not grow by the line";
    EXPECT_EQ(main->widgetFor(2)->geometry(), box);

    // The close button, clicked as the user does once the input guard
    // takes clicks again (its grace after the last callback is over).
    ASSERT_TRUE(until([&] { return backend().takesInput(); }));
    QToolButton* close = line(d::mainpanel)->findChild<QToolButton*>();
    ASSERT_NE(close, nullptr);
    const QPoint at = close->mapToGlobal(close->rect().center());
    ASSERT_TRUE(desk_.xdo({"mousemove", "--sync", std::to_string(at.x()),
                           std::to_string(at.y()), "click", "1"}))
        << desk_.why();
    ASSERT_TRUE(until([&] { return line(d::mainpanel)->isHidden(); }));
    ASSERT_TRUE(until([&] {
        const auto now = desk_.geometry(id);
        return now && now->height == before->height;
    })) << "the room was not given back";
    EXPECT_EQ(main->widgetFor(2)->geometry(), box);

    // COM2 lost under the receive command: divport's popup says so, the
    // foot tells only that COM1, which never opened, is not open.
    com2_.hangUp();
    api_->ui().model().dispatch(d::mainpanel, 12, EVENT_COMMIT);
    settle();
    ASSERT_TRUE(reported(kIoError, "COM2"));
    EXPECT_THAT(popups(), Contains(HasSubstr("No s'ha pogut llegir COM2")));
    EXPECT_EQ(line(d::mainpanel)->text().toStdString(),
              "COM1 no està obert. No s'ha pogut obrir COM1 (" + api_->dir() +
                  "/no-com1): no existeix");
}

// With nothing reported, no line: the window keeps the size its file gives.
TEST_F(ReportsOnADesktop, NoLineWithoutAReport) {
    namespace d = reports_divport;
    PtyPair com1;
    ASSERT_TRUE(com1.ok()) << com1.why();
    start(d::ProgramCallbacks(),
          "commit CONFIG2\ncommit SCONFI\ncommit REBRE\n", "emulate",
          com1.slavePath());
    d::mainpanel = LoadPanel(0, "divport.uir", 2);
    d::configpanel = LoadPanel(0, "divport.uir", 1);
    DisplayPanel(d::mainpanel);
    ASSERT_TRUE(desk_.find("^divport$")) << desk_.why();
    const QSize size = backend().window(d::mainpanel)->size();
    // A notice (the driver's rate, say) is stderr's alone: no failure here.
    api_->engine().diagnostics().listen([](const Report& r) {
        if (r.code != kOk) ADD_FAILURE() << "reported: " << r.text();
    });
    ASSERT_EQ(RunUserInterface(), 0);
    settle();
    EXPECT_THAT(popups(), testing::IsEmpty());
    EXPECT_EQ(line(d::mainpanel), nullptr);
    EXPECT_EQ(backend().window(d::mainpanel)->size(), size);
}

// duotap says in its status box which port did not open and, in a popup,
// why a file could not be saved; a port lost under a capture it tells
// there too.  None of them is told again at the window's foot.
TEST_F(ReportsOnADesktop, DuotapsOwnWordsAreNotToldTwice) {
    namespace m = reports_duotap;
    TempDir tmp{"qtreports"};
    ASSERT_TRUE(tmp.ok()) << tmp.why();
    const std::string in = tmp.path + "/in.txt", plain = tmp.path + "/plain";
    ASSERT_TRUE(writeWholeFile(in, "R41 T42 "));
    ASSERT_TRUE(writeWholeFile(plain, "x"));
    start(m::ProgramCallbacks(),
          "commit CONFIG\ncommit SCONFI\n"
          "answer " +
              in +
              "\ncommit CARREGAR\n"
              "answer " +
              plain +
              "/t.txt\ncommit GUARDAR\n"
              "set 2 10 1\nset 2 11 1\n",
          "emulate");
    m::mainpanel = LoadPanel(0, "tapcore.uir", 2);
    m::configpanel = LoadPanel(0, "tapcore.uir", 1);
    ASSERT_GT(m::mainpanel, 0);
    DisplayPanel(m::mainpanel);
    ASSERT_TRUE(desk_.find("duotap: monitor")) << desk_.why();
    ASSERT_EQ(RunUserInterface(), 0);
    // A capture with COM2 hung up: its reads fail, the port is closed.
    com2_.hangUp();
    api_->ui().model().dispatch(m::mainpanel, 4, EVENT_COMMIT);
    settle();

    ASSERT_TRUE(reported(kOpenFailed, "COM1"));
    ASSERT_TRUE(reported(kIoError, "COM2"));
    bool fileReported = false;
    for (const Report& r : api_->reports())
        fileReported |= r.code == kFileError && r.subject == plain + "/t.txt";
    ASSERT_TRUE(fileReported);
    EXPECT_THAT(popups(), Contains(HasSubstr("No s'ha pogut guardar l'arxiu " +
                                             plain + "/t.txt")));
    std::vector<std::string> status;
    const ui::Control* box = api_->ui().model().control(m::mainpanel, 5);
    ASSERT_NE(box, nullptr);
    for (const auto& l : box->lines) status.push_back(l);
    EXPECT_THAT(status,
                Contains("No s'ha pogut llegir COM2 (" + com2_.slavePath() +
                         "): la línia s'ha penjat (port tancat)"));
    EXPECT_THAT(status, Not(Contains("Configurat!")));
    EXPECT_EQ(line(m::mainpanel), nullptr)
        << line(m::mainpanel)->text().toStdString();
}

}  // namespace
}  // namespace rte::test

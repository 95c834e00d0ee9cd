// What the user reads in duotap's window, on a desktop as they have it (a
// private Xvfb with openbox): a cause in the status box whole without
// scrolling, kept until the next apply, a line that hangs up told with its
// device and cause, a damaged settings file told at the start, and the
// rate's hint kept up as the user types.  duotap's own callbacks are
// compiled here and run on the real engine and the window backend, the
// ports pseudo-terminals or devices that are not there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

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

namespace causes_duotap {
#include "../../monitor/tapcore.cpp"
}  // namespace causes_duotap

namespace rte::test {
namespace {

namespace m = causes_duotap;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int kStatusBox = 5;

class CausesOnADesktop : public DesktopTest {
protected:
    void SetUpOnDesktop() override {
        ASSERT_TRUE(com2_.ok()) << com2_.why();
        qtInThisProcess();
    }
    void TearDown() override { api_.reset(); }

    // duotap's engine through the window backend, its panels loaded and
    // the main one shown: COM1 `com1`, COM2 the pseudo-terminal.
    void start(const std::string& script, const std::string& com1,
               const std::string& settings = {}) {
        ApiEngineOptions o;
        o.com1 = com1;
        o.com2 = com2_.slavePath();
        o.exeDir = binDir();  // tapcore.uir sits there
        o.uiMode = "qt";
        o.callbacks = m::ProgramCallbacks();
        o.script = script;
        o.settingsPath = settings;
        api_ = std::make_unique<ApiEngine>(o);
        ASSERT_TRUE(api_->ok()) << api_->why();
        engine()->diagnostics().setStream(-1);
        m::mainpanel = LoadPanel(0, "tapcore.uir", 2);
        m::configpanel = LoadPanel(0, "tapcore.uir", 1);
        ASSERT_GT(m::mainpanel, 0);
        ASSERT_GT(m::configpanel, 0);
        GetProjectDir(m::projectdir);
        DisplayPanel(m::mainpanel);
        ASSERT_TRUE(desk_.find("duotap: monitor")) << desk_.why();
    }
    QtBackend& backend() {
        return static_cast<QtBackend&>(api_->ui().backend());
    }
    void settle() {
        bool ran = false;
        backend().post([&] { ran = true; });
        ASSERT_TRUE(until([&] { return ran; }));
    }
    QPlainTextEdit* statusBox() {
        return static_cast<QPlainTextEdit*>(
            backend().window(m::mainpanel)->widgetFor(kStatusBox));
    }
    std::vector<std::string> statusLines() const {
        std::vector<std::string> v;
        const ui::Control* box =
            api_->ui().model().control(m::mainpanel, kStatusBox);
        if (box)
            for (const auto& l : box->lines) v.push_back(l);
        return v;
    }
    std::string reportLine(int panel) {
        ui::qt::ReportLine* l = backend().window(panel)->reportLine();
        return l && !l->isHidden() ? l->text().toStdString() : std::string();
    }

    PtyPair com2_;
    std::unique_ptr<ApiEngine> api_;
};

// A device path of 60 characters, under the test's folder, not there.
std::string sixtyCharacterPath(const std::string& dir) {
    std::string p = dir + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    if (p.size() < 60) p.insert(dir.size() + 1, 60 - p.size(), 'x');
    return p.substr(0, 60);
}

// The open's cause for a 60-character path stands in the status box whole:
// the box wraps it, so neither scroll bar has anywhere to go, and the box
// and the buttons beside it stand where they stood.
TEST_F(CausesOnADesktop, ALongDevicesCauseIsSeenWithoutScrolling) {
    TempDir tmp{"causes"};
    ASSERT_TRUE(tmp.ok()) << tmp.why();
    const std::string device = sixtyCharacterPath(tmp.path);
    ASSERT_EQ(device.size(), 60u);
    start("commit CONFIG\ncommit SCONFI\n", device);
    PanelWindow* main = backend().window(m::mainpanel);
    const QRect box = statusBox()->geometry();
    const QRect rebre = main->widgetFor(4)->geometry();
    ASSERT_EQ(RunUserInterface(), 0);
    settle();

    const std::string cause =
        "No s'ha pogut obrir COM1 (" + device + "): no existeix";
    ASSERT_THAT(statusLines(), ElementsAre(cause));
    ASSERT_TRUE(until(
        [&] { return statusBox()->toPlainText().toStdString() == cause; }));
    QPlainTextEdit* view = statusBox();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0)
        << "the cause runs past the box's right edge";
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
    // Wrapped: one line of the model, more than one row on the screen.
    EXPECT_GT(view->document()->documentLayout()->documentSize().height(), 1);
    EXPECT_GT(view->document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_EQ(statusBox()->geometry(), box);
    EXPECT_EQ(main->widgetFor(4)->geometry(), rebre);
}

// The open's cause stays in the status box across Rebre, under the legend,
// as long as the configuration is not applied again; applied with a port
// that opens, the box says so.
TEST_F(CausesOnADesktop, AnOpensCauseIsKeptAcrossRebreUntilTheNextApply) {
    PtyPair com1;
    ASSERT_TRUE(com1.ok()) << com1.why();
    start(
        "commit CONFIG\ncommit SCONFI\nset 2 11 1\ncommit REBRE\n"
        "commit REBRE\n",
        {});
    ASSERT_EQ(RunUserInterface(), 0);
    settle();
    const std::string cause =
        "No s'ha pogut obrir COM1 (" + api_->dir() + "/no-com1): no existeix";
    EXPECT_THAT(statusLines(), ElementsAre("COM1 R:", "COM2 T:", cause));
    EXPECT_THAT(statusBox()->toPlainText().toStdString(), HasSubstr(cause));
    // Told in the box: not a second time at the window's foot.
    EXPECT_EQ(reportLine(m::mainpanel), "");

    // The user chooses another device for COM1 and applies: the cause is
    // gone with the configuration it belonged to.
    api_->ui().model().dispatch(m::mainpanel, 1, EVENT_COMMIT);  // CONFIG
    ASSERT_EQ(api_->ui().model().setText(m::configpanel, 10, com1.slavePath()),
              0);
    api_->ui().model().dispatch(m::configpanel, 9, EVENT_COMMIT);  // SCONFI
    api_->ui().model().dispatch(m::mainpanel, 4, EVENT_COMMIT);    // REBRE
    settle();
    EXPECT_THAT(statusLines(), ElementsAre("COM1 R:", "COM2 T:"));
}

// COM2 hangs up while a capture runs: the legend is followed by the device
// and the cause, in Catalan, and the next capture still says it.
TEST_F(CausesOnADesktop, ALineThatHangsUpMidCaptureIsToldWithDeviceAndCause) {
    PtyPair com1;
    ASSERT_TRUE(com1.ok()) << com1.why();
    start("commit CONFIG\ncommit SCONFI\nset 2 11 2\ncommit REBRE\n",
          com1.slavePath());
    // The capture runs inside RunUserInterface: the line hangs up from
    // here once the trace shows it under way.
    std::atomic<bool> done{false}, hungUp{false};
    std::thread far([&] {
        while (!done) {
            for (const std::string& l : api_->traceLines())
                if (l.find("\"Rebent....\"") != std::string::npos) {
                    com2_.hangUp();
                    hungUp = true;
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const int run = RunUserInterface();
    done = true;
    far.join();
    ASSERT_EQ(run, 0);
    ASSERT_TRUE(hungUp) << "the capture never started";
    settle();
    const std::string lost = "No s'ha pogut llegir COM2 (" + com2_.slavePath() +
                             "): la línia s'ha penjat (port tancat)";
    EXPECT_THAT(statusLines(), ElementsAre("COM1 R:", "COM2 T:", lost));
    EXPECT_THAT(statusBox()->toPlainText().toStdString(), HasSubstr(lost));
    EXPECT_EQ(reportLine(m::mainpanel), "");

    api_->ui().model().dispatch(m::mainpanel, 4, EVENT_COMMIT);  // REBRE
    settle();
    EXPECT_THAT(statusLines(), ElementsAre("COM1 R:", "COM2 T:", lost));
}

// A settings file that holds no settings: the run starts on the defaults
// and the main window's foot says so from the start, naming the file.
TEST_F(CausesOnADesktop, ADamagedSettingsFileIsToldInTheWindowAtTheStart) {
    TempDir config{"causes-config"};
    ASSERT_TRUE(config.ok()) << config.why();
    struct Case {
        const char* text;
        std::string said;  // after the file's name
    };
    const std::string file = config.path + "/duotap.toml";
    const Case cases[] = {
        {"[values.1]\n8 = \"fast\"\n", ": el contingut no és vàlid"},
        {"x = 1\n[ports\n", " (línia 2): el contingut no és vàlid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(writeWholeFile(file, c.text));
        start("", {}, file);
        settle();
        EXPECT_EQ(reportLine(m::mainpanel),
                  "No s'ha pogut llegir l'arxiu " + file + c.said);
        api_.reset();
    }
}

// The hint under the rate field follows what the user types there, key by
// key, and what a UART cannot make it says in words; the popup after
// Aplicar keeps its own text.
TEST_F(CausesOnADesktop, TheRatesHintFollowsTheTypedRate) {
    start("", {});
    api_->ui().model().dispatch(m::mainpanel, 1, EVENT_COMMIT);  // CONFIG
    PanelWindow* config = backend().window(m::configpanel);
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(desk_.find("configuració dels ports")) << desk_.why();
    auto* hint = config->findChild<QLabel*>(QStringLiteral("rateHint"));
    ASSERT_NE(hint, nullptr) << "no hint beside the rate field";
    EXPECT_EQ(hint->text().toStdString(), "9600 → 9600,00 bauds, +0,00 %");
    QWidget* rate = config->widgetFor(8);
    EXPECT_GE(hint->geometry().top(), rate->geometry().bottom());
    EXPECT_FALSE(hint->geometry().intersects(config->widgetFor(3)->geometry()));

    // Clicked into, its text selected, typed over as a user does.
    ASSERT_TRUE(until([&] { return backend().takesInput(); }));
    const QPoint at = rate->mapToGlobal(rate->rect().center());
    ASSERT_TRUE(desk_.xdo({"mousemove", "--sync", std::to_string(at.x()),
                           std::to_string(at.y()), "click", "1"}))
        << desk_.why();
    ASSERT_TRUE(until([&] { return rate->hasFocus(); }));
    auto shows = [&](const std::string& want) {
        return until([&] { return hint->text().toStdString() == want; }, 5000);
    };
    auto typed = [&](const std::string& keys) {
        return desk_.xdo({"type", "--delay", "30", keys}).has_value();
    };
    auto key = [&](const std::string& keys) {
        return desk_.xdo({"key", "--delay", "30", keys}).has_value();
    };
    ASSERT_TRUE(key("ctrl+a") && typed("7"));
    EXPECT_TRUE(shows("7 → 7,00 bauds, +0,00 %")) << hint->text().toStdString();
    ASSERT_TRUE(typed("5"));
    EXPECT_TRUE(shows("75 → 75,00 bauds, +0,00 %"))
        << hint->text().toStdString();
    ASSERT_TRUE(typed("00"));
    EXPECT_TRUE(shows("7500 → 7680,00 bauds, +2,40 %"))
        << hint->text().toStdString();
    ASSERT_TRUE(typed("000"));
    EXPECT_TRUE(shows("7500000 bauds: un UART estàndard no hi arriba"))
        << hint->text().toStdString();
    // The field completes "1" to the item 110, and the hint tells what is
    // shown; the completion taken away, 1 baud is what no latch makes.
    ASSERT_TRUE(key("ctrl+a") && typed("1"));
    EXPECT_TRUE(shows("110 → 110,03 bauds, +0,03 %"))
        << hint->text().toStdString();
    ASSERT_TRUE(key("Delete"));
    EXPECT_TRUE(shows("1 bauds: cal un divisor de més de 16 bits"))
        << hint->text().toStdString();
    ASSERT_TRUE(typed("04"));
    EXPECT_TRUE(shows("10400 → 10472,73 bauds, +0,70 %"))
        << hint->text().toStdString();
}

// A save that went well is confirmed at the window's foot, naming the
// file; one that failed is told in duotap's own popup, not there.
TEST_F(CausesOnADesktop, ASuccessfulSaveIsConfirmedAtTheFoot) {
    TempDir tmp{"causes-save"};
    ASSERT_TRUE(tmp.ok()) << tmp.why();
    const std::string in = tmp.path + "/in.txt", out = tmp.path + "/out.txt";
    ASSERT_TRUE(writeWholeFile(in, "R41 T42 "));
    start("answer " + in + "\ncommit CARREGAR\nanswer " + out +
              "\ncommit GUARDAR\n",
          {});
    ASSERT_EQ(RunUserInterface(), 0);
    settle();
    EXPECT_EQ(readWholeFile(out), "R41 T42 ");
    EXPECT_EQ(reportLine(m::mainpanel), "Desat a " + out);

    // Into a folder that is not there: the popup, and nothing new below.
    ASSERT_TRUE(api_->ui().script() != nullptr);
    api_.reset();
    start("answer " + in + "\ncommit CARREGAR\nanswer " + tmp.path +
              "/no/out.txt\ncommit GUARDAR\n",
          {});
    ASSERT_EQ(RunUserInterface(), 0);
    settle();
    EXPECT_EQ(reportLine(m::mainpanel), "");
}

// Every button of both panels has an access key, and no two of a panel
// share one (Carregar had none: its letters were all taken).
TEST_F(CausesOnADesktop, EveryButtonHasAnAccessKeyOfItsOwn) {
    start("", {});
    api_->ui().model().dispatch(m::mainpanel, 1, EVENT_COMMIT);  // CONFIG
    for (int panel : {m::mainpanel, m::configpanel}) {
        PanelWindow* w = backend().window(panel);
        ASSERT_NE(w, nullptr);
        QString keys;
        int buttons = 0;
        const ui::Panel* p = api_->ui().model().panel(panel);
        ASSERT_NE(p, nullptr);
        for (const auto& [id, c] : p->controls) {
            if (c.def.kind != ui::ControlKind::Command) continue;
            const auto* b = static_cast<QPushButton*>(w->widgetFor(id));
            SCOPED_TRACE(b->text().toStdString());
            ++buttons;
            const QString t = b->text();
            const qsizetype amp = t.indexOf(QLatin1Char('&'));
            ASSERT_GE(amp, 0) << "no access key";
            ASSERT_LT(amp + 1, t.size());
            const QChar key = t[amp + 1].toLower();
            EXPECT_TRUE(key.isLetter());
            EXPECT_FALSE(keys.contains(key)) << "a key shared";
            keys += key;
        }
        EXPECT_GT(buttons, 0);
    }
    EXPECT_EQ(
        static_cast<QPushButton*>(backend().window(m::mainpanel)->widgetFor(14))
            ->text()
            .toStdString(),
        "C&arregar");
}

}  // namespace
}  // namespace rte::test

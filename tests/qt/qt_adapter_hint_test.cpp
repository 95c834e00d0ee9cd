// duotap's rate hint on a desktop, with COM1 on a USB adapter: what its
// chip makes of the rate stands beside the UART's figure, on the one line
// under the field, and follows the rate and the device chosen.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QFontMetrics>
#include <QLabel>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "platform.h"
#include "support/all_ok.h"
#include "support/api_engine.h"
#include "support/desktop_test.h"
#include "support/fake_adapter.h"
#include "support/pty.h"
#include "support/qt_fixture.h"
#include "support/run_program.h"
#include "ui/qt/panel_window.h"
#include "ui/qt/qt_backend.h"
#include "ui/services.h"

namespace hint_duotap {
#include "../../monitor/tapcore.cpp"
}  // namespace hint_duotap

namespace rte::test {
namespace {

namespace m = hint_duotap;
using ui::qt::PanelWindow;
using ui::qt::QtBackend;

constexpr int kRate = 8, kCom1Device = 10, kCom2Device = 11;

class AdapterHintOnADesktop : public DesktopTest {
protected:
    void SetUpOnDesktop() override {
        ASSERT_TRUE(allOk(com1_, com2_, other_));
        ASSERT_TRUE(sys_.dress(com1_.slavePath(), "ftdi_sio", "0600",
                               "FT232R USB UART"))
            << sys_.why();
        qtInThisProcess();
        ApiEngineOptions o;
        o.com1 = com1_.slavePath();
        o.com2 = com2_.slavePath();
        o.exeDir = binDir();  // tapcore.uir sits there
        o.uiMode = "qt";
        o.callbacks = m::ProgramCallbacks();
        o.sysRoot = sys_.root();
        api_ = std::make_unique<ApiEngine>(o);
        ASSERT_TRUE(api_->ok()) << api_->why();
        engine()->diagnostics().setStream(-1);
        m::mainpanel = LoadPanel(0, "tapcore.uir", 2);
        m::configpanel = LoadPanel(0, "tapcore.uir", 1);
        ASSERT_GT(m::mainpanel, 0);
        ASSERT_GT(m::configpanel, 0);
        DisplayPanel(m::mainpanel);
        api_->ui().model().dispatch(m::mainpanel, 1, EVENT_COMMIT);  // CONFIG
        ASSERT_TRUE(desk_.find("configuració dels ports")) << desk_.why();
    }
    void TearDown() override { api_.reset(); }

    QtBackend& backend() {
        return static_cast<QtBackend&>(api_->ui().backend());
    }
    QLabel* hint() {
        PanelWindow* w = backend().window(m::configpanel);
        return w ? w->findChild<QLabel*>(QStringLiteral("rateHint")) : nullptr;
    }
    bool shows(const std::string& want) {
        return until(
            [&] { return hint() && hint()->text().toStdString() == want; },
            5000);
    }

    PtyPair com1_, com2_, other_;
    FakeAdapters sys_;
    std::unique_ptr<ApiEngine> api_;
};

TEST_F(AdapterHintOnADesktop, TheChipsRateStandsBesideTheUartsAndFollowsIt) {
    ASSERT_NE(hint(), nullptr);
    auto& model = api_->ui().model();
    // The whole line is seen: no wider than the room the label has.
    auto whole = [&] {
        return QFontMetrics(hint()->font()).horizontalAdvance(hint()->text()) <=
               hint()->width();
    };
    EXPECT_TRUE(
        shows("9600 → 9600,00 bauds, +0,00 %; FTDI FT232R: 9600,00 "
              "bauds"))
        << hint()->text().toStdString();
    ASSERT_EQ(model.setValue(m::configpanel, kRate, 10400), 0);
    EXPECT_TRUE(
        shows("10400 → 10472,73 bauds, +0,70 %; FTDI FT232R: "
              "10398,61 bauds"))
        << hint()->text().toStdString();
    EXPECT_TRUE(whole()) << hint()->text().toStdString();
    ASSERT_EQ(model.setValue(m::configpanel, kRate, 110), 0);
    EXPECT_TRUE(
        shows("110 → 110,03 bauds, +0,03 %; FTDI FT232R: no (184 a 3000000)"))
        << hint()->text().toStdString();
    EXPECT_TRUE(whole()) << hint()->text().toStdString();

    // COM2 chosen on a second adapter, another chip: no port is a UART.
    ASSERT_TRUE(sys_.dress(other_.slavePath(), "ch341")) << sys_.why();
    ASSERT_EQ(model.setText(m::configpanel, kCom2Device, other_.slavePath()),
              0);
    EXPECT_TRUE(
        shows("110 → FTDI FT232R: no (184 a 3000000); CH340/CH341: 110,04"))
        << hint()->text().toStdString();
    EXPECT_TRUE(whole()) << hint()->text().toStdString();
    ASSERT_EQ(model.setValue(m::configpanel, kRate, 10400), 0);
    EXPECT_TRUE(shows("10400 → FTDI FT232R: 10398,61; CH340/CH341: 10416,67"))
        << hint()->text().toStdString();
    EXPECT_TRUE(whole()) << hint()->text().toStdString();
    // And both back on devices no chip stands behind: the UART's alone.
    ASSERT_EQ(model.setText(m::configpanel, kCom1Device, com2_.slavePath()), 0);
    ASSERT_EQ(model.setText(m::configpanel, kCom2Device, com2_.slavePath()), 0);
    EXPECT_TRUE(shows("10400 → 10472,73 bauds, +0,70 %"))
        << hint()->text().toStdString();
}

}  // namespace
}  // namespace rte::test

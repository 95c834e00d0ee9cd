// The device chooser and the panel title in the window backend (offscreen):
// what is present is offered with what it is, the box shows the chosen path
// alone, a chosen item or a typed path reaches the model, and a title the
// platform sets is the window's.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "support/qt_fixture.h"

namespace {

using namespace rte::test;

TEST_F(QtBackendTest, TheDeviceChooserOffersWhatIsPresentAndTakesATypedPath) {
    PanelDef p;
    p.resource = 1;
    p.title = "Configuració";
    p.width = 500;
    p.height = 120;
    ControlDef d;
    d.id = 10;
    d.kind = ControlKind::Device;
    d.port = 1;
    d.caption = "Dispositiu COM1";
    d.geometry = {20, 140, 340, 26};
    p.controls = {d};
    const int h = model_.addPanel(p, {});
    rte::ui::Control* c = model_.control(h, 10);
    ASSERT_TRUE(c);
    c->offered = {
        {"/dev/serial/by-id/usb-FTDI-port0", "FT232R USB UART (ttyUSB0)"},
        {"/dev/ttyS0", "UART 16550A (ttyS0)"}};
    model_.setText(h, 10, "/dev/serial/by-id/usb-FTDI-port0");
    model_.display(h);
    settleShown(h);

    auto* box = qobject_cast<QComboBox*>(win(h)->widgetFor(10));
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->isEditable());
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0).toStdString(),
              "/dev/serial/by-id/usb-FTDI-port0  —  FT232R USB UART (ttyUSB0)");
    EXPECT_EQ(box->currentText().toStdString(),
              "/dev/serial/by-id/usb-FTDI-port0");

    // The user picks the second item: the model holds its path, and the
    // box shows the path alone.
    box->setCurrentIndex(1);
    emit box->activated(1);
    ASSERT_TRUE(syncEvents());
    EXPECT_EQ(model_.control(h, 10)->text, "/dev/ttyS0");
    EXPECT_EQ(box->currentText().toStdString(), "/dev/ttyS0");

    // A path typed by hand is taken as it is, blanks around it dropped.
    box->lineEdit()->setText("  /dev/ttyUSB3 ");
    emit box->lineEdit()->editingFinished();
    ASSERT_TRUE(syncEvents());
    EXPECT_EQ(model_.control(h, 10)->text, "/dev/ttyUSB3");

    // Typing nothing keeps the choice and shows it again.
    box->lineEdit()->setText("");
    emit box->lineEdit()->editingFinished();
    ASSERT_TRUE(syncEvents());
    EXPECT_EQ(model_.control(h, 10)->text, "/dev/ttyUSB3");
    EXPECT_EQ(box->currentText().toStdString(), "/dev/ttyUSB3");

    // A value is not what a chooser holds.
    EXPECT_EQ(model_.setValue(h, 10, 5), rte::kWrongKind);
}

TEST_F(QtBackendTest, ATitleSetByThePlatformIsTheWindowsTitle) {
    const int h = addMain();
    EXPECT_EQ(win(h)->windowTitle().toStdString(), "Principal");
    model_.setTitle(h, "Principal — COM1: ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(win(h)->windowTitle().toStdString(),
              "Principal — COM1: ttyUSB0 (FT232R USB UART)");
}

}  // namespace

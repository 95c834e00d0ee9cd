// The serial chips' rates: what each driver's chip makes of a rate, its
// reach at both ends, the refusal's words, the chip found from sysfs, and
// a port on such a chip refusing what it cannot make, at the open and
// when a divisor sets its rate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "serial/adapter_info.h"
#include "serial/chip_rates.h"
#include "serial/serial_ports.h"
#include "support/all_ok.h"
#include "support/fake_adapter.h"
#include "support/pty.h"
#include "ui/port_text.h"

namespace {

using rte::serial::chipFor;
using rte::serial::LineSettings;
using rte::serial::Ports;
using rte::serial::rateOn;
using rte::test::FakeAdapters;
using rte::test::PtyPair;

// One row a rate: the driver (with the chip's release number and product
// where they choose the chip), the rate asked, whether the port takes it
// and the rate the chip then really makes (0: not looked at).  The made
// rates are worked by hand from each chip's divisor rule: FTDI 3 MHz /
// (n + k/8) (12 MHz on the H chips from 1200 baud), CH341 48 MHz /
// (prescaler * div), CP2102 its table, CP2104 48 MHz / (2 * div), PL2303
// 384 MHz / (mantissa * 4^e).
struct RateCase {
    const char* driver;
    unsigned bcd;
    const char* product;
    long asked;
    bool taken;
    double made;
};

constexpr RateCase kRates[] = {
    // FT232R: 184 .. 3 Mbaud; 2 and 3 Mbaud the only rates above 1.6 M
    // with a divisor under 2; 3 % the tolerance.
    {"ftdi_sio", 0x600, "", 5, false, 0},
    {"ftdi_sio", 0x600, "", 183, false, 0},
    {"ftdi_sio", 0x600, "", 184, true, 183.9997},
    {"ftdi_sio", 0x600, "", 10400, true, 10398.61},
    {"ftdi_sio", 0x600, "", 10473, true, 10471.20},
    {"ftdi_sio", 0x600, "", 2000000, true, 2000000},
    {"ftdi_sio", 0x600, "", 2500000, false, 0},  // divisor 1.25
    {"ftdi_sio", 0x600, "", 2900000, false, 0},  // makes 3 M, 3.4 % off
    {"ftdi_sio", 0x600, "", 2950000, true, 3000000},
    {"ftdi_sio", 0x600, "", 3000000, true, 3000000},
    {"ftdi_sio", 0x600, "", 3000001, false, 0},
    // FT2232C and an FTDI chip of unknown release: the same 3 MHz rule.
    {"ftdi_sio", 0x500, "", 183, false, 0},
    {"ftdi_sio", 0x500, "", 10400, true, 10398.61},
    {"ftdi_sio", 0, "", 3000001, false, 0},
    {"ftdi_sio", 0, "", 184, true, 183.9997},
    // FT232H, FT2232H: 12 MHz from 1200 baud, the 3 MHz divisor below.
    {"ftdi_sio", 0x900, "", 183, false, 0},
    {"ftdi_sio", 0x900, "", 184, true, 183.9997},
    {"ftdi_sio", 0x900, "", 1199, true, 1198.98},
    {"ftdi_sio", 0x900, "", 10400, true, 10399.74},
    {"ftdi_sio", 0x700, "", 12000000, true, 12000000},
    {"ftdi_sio", 0x700, "", 12000001, false, 0},
    // FT8U232AM: fractions 0, 1/8, 1/4, 1/2 only (3/8 goes to 1/4).
    {"ftdi_sio", 0x200, "", 10403, true, 10407.63},
    // The first FTDI chip: a list.
    {"ftdi_sio", 0x100, "", 9600, true, 9600},
    {"ftdi_sio", 0x100, "", 10400, false, 0},
    {"ftdi_sio", 0x100, "", 230400, false, 0},
    // CH340/CH341: 46 .. 3 Mbaud, the nearer of two divisors.
    {"ch341", 0, "", 5, false, 0},
    {"ch341", 0, "", 45, false, 0},
    {"ch341", 0, "", 46, true, 45.956},
    {"ch341", 0, "", 10400, true, 10416.67},
    {"ch341", 0, "", 2000000, true, 2000000},
    {"ch341", 0, "", 2500000, false, 0},  // 2 M or 3 M: 20 % off
    {"ch341", 0, "", 3000000, true, 3000000},
    {"ch341", 0, "", 3000001, false, 0},
    // CP2102: 300 .. 1 Mbaud on its table.
    {"cp210x", 0, "CP2102 USB to UART Bridge Controller", 299, false, 0},
    {"cp210x", 0, "CP2102 USB to UART Bridge Controller", 300, true, 300},
    {"cp210x", 0, "CP2102 USB to UART Bridge Controller", 9612, true, 9600},
    {"cp210x", 0, "CP2102 USB to UART Bridge Controller", 10400, false, 0},
    {"cp210x", 0, "CP2102 USB to UART Bridge Controller", 1000000, true,
     1000000},
    {"cp210x", 0, "CP2102 USB to UART Bridge Controller", 1000001, false, 0},
    {"cp210x", 0, "", 10400, false, 0},  // no product: the table too
    // CP2102N: any rate up to 3 Mbaud by its divisor.
    {"cp210x", 0, "CP2102N USB to UART Bridge Controller", 10400, true, 10398},
    {"cp210x", 0, "CP2102N USB to UART Bridge Controller", 3000000, true,
     3000000},
    {"cp210x", 0, "CP2102N USB to UART Bridge Controller", 3000001, false, 0},
    // PL2303: 46 .. 12 Mbaud, its list as it is, a divisor between.
    {"pl2303", 0, "", 45, false, 0},
    {"pl2303", 0, "", 46, true, 46},
    {"pl2303", 0, "", 10400, true, 10416},
    {"pl2303", 0, "", 9600, true, 9600},
    {"pl2303", 0, "", 12000000, true, 12000000},
    {"pl2303", 0, "", 12000001, false, 0},
};

TEST(ChipRates, EachDriversChipTakesItsReachAndMakesItsDivisorsRate) {
    for (const RateCase& k : kRates) {
        SCOPED_TRACE(std::string(k.driver) + " " + std::to_string(k.bcd) + " " +
                     k.product + ": " + std::to_string(k.asked));
        const auto chip = chipFor(k.driver, k.bcd, k.product);
        ASSERT_TRUE(chip);
        const auto r = rateOn(*chip, k.asked);
        EXPECT_EQ(r.makes && r.near, k.taken) << "made " << r.made;
        EXPECT_EQ(!refusal(*chip, k.asked), k.taken);
        if (k.made > 0) {
            EXPECT_NEAR(r.made, k.made, 0.01);
        }
    }
}

TEST(ChipRates, OnlyTheKnownDriversHaveAChip) {
    // The 8250 driver refuses what its UARTs' divisor cannot make itself.
    for (const char* driver :
         {"", "usbserial_generic", "cdc_acm", "serial8250", "serial"})
        EXPECT_FALSE(chipFor(driver, 0x600, "FT232R USB UART")) << driver;
    EXPECT_EQ(chipFor("ftdi_sio", 0x600, "")->name, "FTDI FT232R");
    EXPECT_EQ(chipFor("ftdi_sio", 0x900, "")->name, "FTDI FT232H");
    EXPECT_EQ(chipFor("cp210x", 0, "CP2104 USB to UART")->name, "CP2104");
}

// The refusal says the rate, the chip and why, in English and Catalan.
TEST(ChipRates, ARefusalTellsTheChipsReachOrWhatItMakes) {
    struct Case {
        const char* driver;
        unsigned bcd;
        long asked;
        const char* english;
        const char* catalan;
    };
    const Case cases[] = {
        {"ftdi_sio", 0x600, 5, "5 baud (FTDI FT232R: 184 to 3000000 baud)",
         "5 bauds (FTDI FT232R: de 184 a 3000000 bauds)"},
        {"ftdi_sio", 0x600, 2500000,
         "2500000 baud (FTDI FT232R cannot make it)",
         "2500000 bauds (FTDI FT232R no en sap fer)"},
        {"ch341", 0, 2500000, "2500000 baud (CH340/CH341 makes 2000000.00)",
         "2500000 bauds (CH340/CH341 en fa 2000000,00)"},
    };
    for (const Case& k : cases) {
        const auto no = refusal(*chipFor(k.driver, k.bcd, ""), k.asked);
        ASSERT_TRUE(no) << k.asked;
        EXPECT_EQ(rte::serial::refusalText(*no), k.english);
        EXPECT_EQ(rte::ui::chipRefusalText(*no), k.catalan);
    }
}

// ---- the chip behind a device, from sysfs ---------------------------------

TEST(AdapterInfo, TheDriverReleaseAndProductComeFromSysfs) {
    PtyPair line, bare;
    ASSERT_TRUE(rte::test::allOk(line, bare));
    FakeAdapters sys;
    ASSERT_TRUE(
        sys.dress(line.slavePath(), "ftdi_sio", "0600", "FT232R USB UART"))
        << sys.why();
    const auto a = rte::serial::adapterOf(line.slavePath(), sys.root());
    EXPECT_EQ(a.driver, "ftdi_sio");
    EXPECT_EQ(a.bcdDevice, 0x600u);
    EXPECT_EQ(a.product, "FT232R USB UART");
    EXPECT_EQ(rte::serial::chipOfDevice(line.slavePath(), sys.root())->name,
              "FTDI FT232R");
    // A pseudo-terminal sysfs knows nothing of has no chip, and no UART.
    const auto b = rte::serial::adapterOf(bare.slavePath(), sys.root());
    EXPECT_EQ(b.driver, "");
    EXPECT_NE(b.name.find("pts!"), std::string::npos) << b.name;
    EXPECT_FALSE(rte::serial::chipOfDevice(bare.slavePath(), sys.root()));
    EXPECT_FALSE(rte::serial::uartPlace(bare.slave()));
}

// ---- ports on such a chip -------------------------------------------------

class ChipPorts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rte::test::allOk(com1, com2));
        ASSERT_TRUE(
            sys.dress(com1.slavePath(), "ftdi_sio", "0600", "FT232R USB UART"))
            << sys.why();
        diagnostics.setStream(-1);
        diagnostics.listen(
            [this](const rte::Report& r) { reports.push_back(r.text()); });
        ports.setSysRoot(sys.root());
    }
    LineSettings at(long baud) {
        LineSettings s;
        s.baud = baud;
        return s;
    }

    PtyPair com1, com2;
    FakeAdapters sys;
    rte::Diagnostics diagnostics;
    std::vector<std::string> reports;
    Ports ports{"", "", &diagnostics};
};

TEST_F(ChipPorts, AnOpenAtARateTheChipCannotMakeIsRefusedBeforeTheLineIsSet) {
    const auto before = com1.lineRate();
    ASSERT_TRUE(before);
    ASSERT_EQ(ports.open(1, at(5), com1.slavePath()), rte::kOpenFailed);
    EXPECT_EQ(ports.state(1), rte::serial::PortState::closed);
    EXPECT_EQ(com1.lineRate(), before);  // the line was not touched
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(com1.slavePath() +
                              ": the device does not take 5 baud (FTDI "
                              "FT232R: 184 to 3000000 baud)"),
              std::string::npos)
        << reports[0];
    EXPECT_EQ(rte::ui::openFailureText(1, ports.lastFailure(1)),
              "No s'ha pogut obrir COM1 (" + com1.slavePath() +
                  "): el dispositiu no admet 5 bauds (FTDI FT232R: de 184 a "
                  "3000000 bauds)");

    // The same rate on a pseudo-terminal no chip stands behind opens.
    EXPECT_EQ(ports.open(2, at(5), com2.slavePath()), 0);
    // And a rate the chip makes opens, the chip told with its rate.
    ASSERT_EQ(ports.open(1, at(10400), com1.slavePath()), 0);
    const auto chip = ports.chip(1);
    ASSERT_TRUE(chip);
    EXPECT_NEAR(rateOn(*chip, 10400).made, 10398.61, 0.01);
    EXPECT_FALSE(ports.chip(2));
}

TEST_F(ChipPorts, ADivisorsRateTheChipCannotMakeLeavesTheLineAsItWas) {
    ASSERT_EQ(ports.open(1, at(9600), com1.slavePath()), 0);
    ASSERT_EQ(ports.open(2, at(9600), com2.slavePath()), 0);
    EXPECT_EQ(ports.setLineRate(1, 5), rte::kNotSupported);
    EXPECT_EQ(com1.lineRate(), 9600u);
    EXPECT_EQ(ports.setLineRate(2, 5), 0);  // no chip: the driver's say
    EXPECT_EQ(com2.lineRate(), 5u);
    EXPECT_EQ(ports.setLineRate(1, 10473), 0);
    EXPECT_EQ(com1.lineRate(), 10473u);
    EXPECT_EQ(rte::ui::noticeLines(ports.takeNotices()),
              (std::vector<std::string>{
                  "COM1: no es pot posar a 5 bauds (FTDI FT232R: de 184 a "
                  "3000000 bauds); la línia es queda com estava"}));
}

}  // namespace

// The I/O-port backends: the emulated 16550 pair on pseudo-terminal ports,
// and the device-file backend against a plain file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform.h"
#include "portio/dev_port.h"
#include "portio/emulated_uart.h"
#include "portio/port_io.h"
#include "serial/serial_ports.h"
#include "support/all_ok.h"
#include "support/api_engine.h"
#include "support/fake_adapter.h"
#include "support/files.h"
#include "support/pty.h"
#include "support/report_log.h"
#include "ui/port_text.h"

namespace rte::portio {
namespace {

using serial::LineSettings;
using test::PtyPair;

const LineSettings k9600{9600, 0, 8, 1, 512, 512};

class EmulatedUartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::allOk(com1, com2));
        std::string why;
        io = PortIo::create("emulate", "/nonexistent/port", ports, why);
        ASSERT_NE(io, nullptr) << why;
    }

    // The five accesses divport makes to one UART.
    void programDivisor(std::uint16_t base, std::uint16_t divisor) {
        const std::uint16_t lcr = base + 3;
        io->outp(lcr, io->inp(lcr) | 0x80);
        io->outpw(base, divisor);
        io->outp(lcr, io->inp(lcr) & 0x7F);
    }

    PtyPair com1, com2;
    serial::Ports ports{com1.slavePath(), com2.slavePath()};
    std::unique_ptr<PortIo> io;
};

TEST_F(EmulatedUartTest, LineControlReadsAsTheOpenSetIt) {
    struct Case {
        int parity, dataBits, stopBits;
        std::uint8_t lcr;
    };
    const Case cases[] = {
        {0, 8, 1, 0x03}, {0, 5, 1, 0x00}, {0, 6, 1, 0x01},
        {0, 7, 1, 0x02}, {0, 8, 2, 0x07}, {1, 8, 1, 0x0B},
        {2, 7, 1, 0x1A}, {3, 8, 2, 0x2F}, {4, 5, 2, 0x3C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "parity " << c.parity << " bits " << c.dataBits
                     << " stop " << c.stopBits);
        const LineSettings s{9600, c.parity, c.dataBits, c.stopBits, 512, 512};
        ASSERT_EQ(ports.open(1, s), 0);
        ASSERT_EQ(ports.open(2, s), 0);
        EXPECT_EQ(io->inp(0x3FB), c.lcr);
        EXPECT_EQ(io->inp(0x2FB), c.lcr);
    }
}

TEST_F(EmulatedUartTest, DivisorElevenMakesTheLineRun10473Baud) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.open(2, k9600), 0);
    // What divport does, access by access, with what each read sees.
    EXPECT_EQ(io->inp(0x3FB), 0x03);
    io->outp(0x3FB, 0x83);
    EXPECT_EQ(io->inp(0x3FB), 0x83);
    io->outpw(0x3F8, 11);
    EXPECT_EQ(io->inp(0x3F8), 0x0B);    // divisor latch, low byte
    EXPECT_EQ(io->inp(0x3F9), 0x00);    // and high byte
    EXPECT_EQ(com1.lineRate(), 9600u);  // not before DLAB is cleared
    EXPECT_EQ(io->inp(0x3FB), 0x83);
    io->outp(0x3FB, 0x03);
    EXPECT_EQ(io->inp(0x3FB), 0x03);
    EXPECT_EQ(com1.lineRate(), 10473u);
    EXPECT_EQ(ports.lineRate(1), 10473);
    EXPECT_EQ(com2.lineRate(), 9600u);  // COM2's UART is another one
    // The character format the open set is untouched.
    const auto t = com1.masterAttr();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->c_cflag & (CSTOPB | PARODD | CMSPAR), 0u);
    EXPECT_EQ(t->c_lflag & ICANON, 0u);
}

TEST_F(EmulatedUartTest, Divisor23040MakesTheLineRunFiveBaud) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.open(2, k9600), 0);
    programDivisor(0x3F8, 23040);
    programDivisor(0x2F8, 23040);
    EXPECT_EQ(com1.lineRate(), 5u);
    EXPECT_EQ(com2.lineRate(), 5u);
    io->outp(0x2FB, 0x83);
    EXPECT_EQ(io->inp(0x2F8), 0x00);
    EXPECT_EQ(io->inp(0x2F9), 0x5A);
    io->outp(0x2FB, 0x03);
}

TEST_F(EmulatedUartTest, AClosedPortKeepsOnlyTheLatch) {
    // Nothing is open: the latch takes the divisor, no line changes, and
    // the next open sets its own rate.
    programDivisor(0x3F8, 11);
    io->outp(0x3FB, 0x80);
    EXPECT_EQ(io->inp(0x3F8), 0x0B);
    io->outp(0x3FB, 0x00);
    ASSERT_EQ(ports.open(1, k9600), 0);
    EXPECT_EQ(com1.lineRate(), 9600u);
}

TEST_F(EmulatedUartTest, OnlyADivisorWrittenUnderDlabChangesTheRate) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    io->outp(0x3FB, 0x83);  // DLAB set and cleared, no divisor written
    io->outp(0x3FB, 0x03);
    EXPECT_EQ(com1.lineRate(), 9600u);
    programDivisor(0x3F8, 0);  // a divisor of 0 is no rate
    EXPECT_EQ(com1.lineRate(), 9600u);
    io->outp(0x3F8, 0x01);  // DLAB clear: data register, not the latch
    io->outp(0x3FB, 0x83);
    io->outp(0x3FB, 0x03);
    EXPECT_EQ(com1.lineRate(), 9600u);
    programDivisor(0x3F8, 12);          // 115200 / 12
    EXPECT_EQ(com1.lineRate(), 9600u);  // a real change, to the same rate
    programDivisor(0x3F8, 1);
    EXPECT_EQ(com1.lineRate(), 115200u);
}

TEST_F(EmulatedUartTest, OtherRegistersAndAddresses) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    io->outp(0x3FF, 0x5A);  // scratch
    EXPECT_EQ(io->inp(0x3FF), 0x5A);
    io->outp(0x3F9, 0x0F);  // IER with DLAB clear
    EXPECT_EQ(io->inp(0x3F9), 0x0F);
    EXPECT_EQ(io->inp(0x3FA), 0x01);  // no interrupt pending
    EXPECT_EQ(io->inp(0x3FD), 0x60);  // transmitter empty, no data
    ASSERT_TRUE(com1.deliver("x"));
    EXPECT_EQ(io->inp(0x3FD), 0x61);  // data ready
    // No register behind these: an empty bus.
    for (std::uint16_t a : {0x000, 0x2F7, 0x300, 0x3F7, 0x400, 0xFFFF})
        EXPECT_EQ(io->inp(a), 0xFF) << a;
    io->outp(0x300, 0x12);
    EXPECT_EQ(io->inp(0x300), 0xFF);
}

TEST(PortIoTest, UnknownModeIsRefused) {
    serial::Ports ports("", "");
    std::string why;
    EXPECT_EQ(PortIo::create("isa", "/dev/port", ports, why), nullptr);
    EXPECT_NE(why.find("\"isa\""), std::string::npos) << why;
}

class DevPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok()) << dir.why();
        writeImage();
    }
    // A register image: 0xEE everywhere, LCRs holding 8N1.
    void writeImage() {
        std::vector<unsigned char> image(0x400, 0xEE);
        image[0x3FB] = 0x03;
        image[0x2FB] = 0x03;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, image.data(), image.size()), 0x400);
        ::close(fd);
    }
    std::vector<unsigned char> image() {
        const std::string b = test::readWholeFile(path);
        return {b.begin(), b.end()};
    }

    // COM1 and COM2 open on pseudo-terminals at 9600 baud.
    bool openBoth() {
        return com1.ok() && com2.ok() &&
               ports.open(1, k9600, com1.slavePath()) == 0 &&
               ports.open(2, k9600, com2.slavePath()) == 0;
    }
    // What the driver of each port says of its UART's place.
    static DevPort::UartLocator at(std::optional<unsigned long> com1,
                                   std::optional<unsigned long> com2) {
        return [=](int com) -> std::optional<serial::UartPlace> {
            const auto& base = com == 1 ? com1 : com2;
            if (!base) return std::nullopt;
            return serial::UartPlace{*base, 4};
        };
    }

    const test::TempDir dir{"portio_test"};
    const std::string path = dir.file("port");
    PtyPair com1, com2;
    test::ReportLog log;  // what the ports and the device tell
    serial::Ports ports{"", "", log.sink()};
};

// divport's accesses to both UARTs, on a machine where COM1 and COM2 are
// the UARTs at 0x3F8 and 0x2F8: every byte lands at its address.
TEST_F(DevPortTest, WritesTheBytesAtTheirAddresses) {
    ASSERT_TRUE(openBoth());
    DevPort io(path, ports, nullptr, at(0x3F8, 0x2F8));
    const auto before = image();
    for (std::uint16_t base : {0x3F8, 0x2F8}) {
        const std::uint16_t lcr = base + 3;
        const std::uint8_t v = io.inp(lcr);
        EXPECT_EQ(v, 0x03);
        io.outp(lcr, v | 0x80);
        EXPECT_EQ(image()[lcr], 0x83);
        io.outpw(base, base == 0x3F8 ? 11 : 23040);
        io.outp(lcr, io.inp(lcr) & 0x7F);
    }
    auto expected = before;
    expected[0x3F8] = 0x0B;
    expected[0x3F9] = 0x00;
    expected[0x3FB] = 0x03;
    expected[0x2F8] = 0x00;
    expected[0x2F9] = 0x5A;
    expected[0x2FB] = 0x03;
    EXPECT_EQ(image(), expected);  // and not a byte elsewhere
    EXPECT_EQ(rte::ui::noticeLines(io.takeNotices()),
              std::vector<std::string>{});
}

// A COM port's UART registers are reached only while that port is open on
// the UART whose registers they are; every other case leaves the file as
// it was, however the program's sequence goes, and tells why.
TEST_F(DevPortTest, AUartsRegistersAreReachedOnlyThroughItsOwnOpenPort) {
    struct Case {
        const char* what;
        bool open1;
        std::optional<unsigned long> com1At, com2At;
        bool writes1, writes2;
        const char* notice1;  // "" : none
    };
    const Case cases[] = {
        {"both where they belong", true, 0x3F8, 0x2F8, true, true, ""},
        {"COM2 without a UART", true, 0x3F8, std::nullopt, true, false, ""},
        {"the two swapped", true, 0x2F8, 0x3F8, false, false,
         "és el port de 0x2f8, no el de 0x3f8: no s'escriu el divisor de "
         "0x3f8"},
        {"COM1 a UART elsewhere", true, 0xE000, 0x2F8, false, true,
         "és el port de 0xe000, no el de 0x3f8"},
        {"COM1 without a UART", true, std::nullopt, 0x2F8, false, true,
         "no té adreça d'E/S: no s'escriu el divisor de 0x3f8"},
        {"COM1 not open", false, 0x3F8, 0x2F8, false, true,
         "COM1 no està obert: no s'escriu el divisor de 0x3f8"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        writeImage();
        ASSERT_TRUE(openBoth());
        if (!k.open1) ports.close(1);
        DevPort io(path, ports, log.sink(), at(k.com1At, k.com2At));
        const auto before = image();
        log.clear();
        for (std::uint16_t base : {0x3F8, 0x2F8}) {
            const std::uint16_t lcr = base + 3;
            io.outp(lcr, io.inp(lcr) | 0x80);
            io.outpw(base, 23040);
            io.outp(lcr, io.inp(lcr) & 0x7F);
        }
        const std::string err = log.take();
        auto expected = before;
        if (k.writes1) expected[0x3F9] = 0x5A, expected[0x3F8] = 0x00;
        if (k.writes2) expected[0x2F9] = 0x5A, expected[0x2F8] = 0x00;
        EXPECT_EQ(image(), expected);
        const auto notices = rte::ui::noticeLines(io.takeNotices());
        if (*k.notice1 == 0) {
            EXPECT_EQ(notices.size(), k.writes2 ? 0u : 1u);
        } else {
            ASSERT_FALSE(notices.empty());
            EXPECT_NE(notices[0].find(k.notice1), std::string::npos)
                << notices[0];
            EXPECT_NE(err.find("I/O ports: " + path + ": COM1"),
                      std::string::npos)
                << err;
        }
        // The pseudo-terminals are no USB adapters: their rates stay.
        if (k.open1) {
            EXPECT_EQ(com1.lineRate(), 9600u);
        }
        EXPECT_EQ(com2.lineRate(), 9600u);
    }
}

TEST_F(DevPortTest, OpensLazilyAndReportsAFailureOnce) {
    const std::string missing = dir.file("missing");
    std::string why;
    auto io = PortIo::create("hw", missing, ports, why, log.sink());
    ASSERT_NE(io, nullptr) << why;
    EXPECT_EQ(log.take(), "");  // nothing opened
    EXPECT_EQ(io->inp(0x3FB), 0xFF);
    io->outp(0x3FB, 0x83);
    EXPECT_EQ(io->inp(0x3F8), 0xFF);
    EXPECT_EQ(log.take(),
              "I/O ports: " + missing + ": No such file or directory\n");
    struct stat st {};
    EXPECT_NE(::stat(missing.c_str(), &st), 0);  // and nothing was created
}

// A USB adapter's rate goes to its driver though the device cannot be
// opened (a user without root): the failure is told once, as ever, and
// the line runs at the divisor's rate all the same.  The reads give the
// empty bus's 0xFF, as everywhere without the device.
TEST_F(DevPortTest, AnAdaptersRateNeedsNoDevice) {
    test::FakeAdapters sys;
    ASSERT_TRUE(com1.ok() && com2.ok());
    ASSERT_TRUE(sys.dress(com1.slavePath(), "ftdi_sio", "0600")) << sys.why();
    ports.setSysRoot(sys.root());
    ASSERT_TRUE(openBoth());
    const std::string missing = dir.file("missing");
    DevPort io(missing, ports, log.sink());
    log.clear();
    for (std::uint16_t base : {0x3F8, 0x2F8}) {
        const std::uint16_t lcr = base + 3;
        io.outp(lcr, io.inp(lcr) | 0x80);
        io.outpw(base, 11);
        io.outp(lcr, io.inp(lcr) & 0x7F);
    }
    const std::string err = log.take();
    EXPECT_EQ(com1.lineRate(), 10473u);  // asked of the adapter's driver
    EXPECT_EQ(com2.lineRate(), 9600u);   // a pseudo-terminal: nothing
    std::size_t told = 0;
    for (std::size_t at = 0;
         (at = err.find("No such file or directory", at)) != std::string::npos;
         ++at)
        ++told;
    EXPECT_EQ(told, 1u) << err;
    EXPECT_NE(err.find("COM1 (" + com1.slavePath() +
                       ") is a USB adapter (FTDI FT232R)"),
              std::string::npos)
        << err;
    // COM2's pseudo-terminal is not told: the device's failure says why.
    const auto notices = rte::ui::noticeLines(io.takeNotices());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("COM1 (", 0), 0u) << notices[0];
}

TEST_F(DevPortTest, EmulationNeverTouchesTheDevice) {
    std::string why;
    auto io = PortIo::create("emulate", path, ports, why);
    ASSERT_NE(io, nullptr) << why;
    const auto before = image();
    io->outp(0x3FB, 0x83);
    io->outpw(0x3F8, 11);
    io->outp(0x3FB, 0x03);
    io->outp(0x2FF, 0x77);
    EXPECT_EQ(image(), before);
}

// ---- the API functions
// ----------------------------------------------------------

// divport's apply, through the API: every access in the trace, in hex.
TEST(PortIoApiTest, DivisorProgrammingIsTracedInHex) {
    PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok());
    test::ApiEngine api{com1.slavePath(), com2.slavePath()};
    ASSERT_TRUE(api.ok()) << api.why();
    ASSERT_EQ(OpenComConfig(1, "", 9600, 0, 8, 1, 512, 512), 0);
    api.clearTrace();
    EXPECT_EQ(outp(0x3FB, inp(0x3FB) | 0x80), 0x83);
    EXPECT_EQ(outpw(0x3F8, 11), 11);
    EXPECT_EQ(outp(0x3FB, inp(0x3FB) & 0x7F), 0x03);
    EXPECT_EQ(com1.lineRate(), 10473u);
    const std::vector<std::string> expected = {
        "inp(0x3fb) = 0x03", "outp(0x3fb, 0x83)", "outpw(0x3f8, 0x000b)",
        "inp(0x3fb) = 0x83", "outp(0x3fb, 0x03)",
    };
    EXPECT_EQ(api.traceLines(), expected);
}

TEST(PortIoApiTest, AddressesAndValuesAreCutToTheirWidth) {
    test::ApiEngine api;
    ASSERT_TRUE(api.ok()) << api.why();
    EXPECT_LT(inp(-1), 0);
    EXPECT_LT(inp(0x10000), 0);
    EXPECT_LT(outp(0x10000, 1), 0);
    EXPECT_LT(outpw(0xFFFF, 1), 0);       // no address + 1
    EXPECT_EQ(outp(0x2FF, 0x1A5), 0xA5);  // a byte port takes the low byte
    EXPECT_EQ(inp(0x2FF), 0xA5);
    EXPECT_EQ(outpw(0x2F8, 0x12345), 0x2345);
    EXPECT_EQ(inp(0x300), 0xFF);
    EXPECT_EQ(api.traceLines().back(), "inp(0x300) = 0xff");
}

TEST(PortIoApiTest, HardwareBackendThroughTheEngine) {
    const test::TempDir dir("portio_api");
    ASSERT_TRUE(dir.ok()) << dir.why();
    const std::string dev = dir.file("port");
    std::vector<unsigned char> image(0x400, 0x00);
    image[0x2FB] = 0x03;
    {
        const int fd = ::open(dev.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(::write(fd, image.data(), image.size()), 0x400);
        ::close(fd);
    }
    {
        test::ApiEngine api{{"", "", "hw", dev}};
        ASSERT_TRUE(api.ok()) << api.why();
        // Outside the two UARTs the file's bytes are the machine's ports.
        EXPECT_EQ(outpw(0x300, 0x5A0B), 0x5A0B);
        EXPECT_EQ(inp(0x301), 0x5A);
        // COM2 is not open: nothing says the UART at 0x2F8 is its own.
        EXPECT_EQ(outp(0x2FB, inp(0x2FB) | 0x80), 0x80);
        EXPECT_EQ(outpw(0x2F8, 23040), 23040);
        EXPECT_EQ(outp(0x2FB, inp(0x2FB) & 0x7F), 0x00);
        std::vector<std::string> told;
        for (const auto& l : api.reportLines())
            if (l.find("COM2 is not open") != std::string::npos)
                told.push_back(l);
        EXPECT_EQ(told.size(), 1u) << testing::PrintToString(api.reportLines());
    }
    std::vector<unsigned char> expected = image;
    expected[0x300] = 0x0B;
    expected[0x301] = 0x5A;
    const std::string b = test::readWholeFile(dev);
    EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.end()), expected);
}

TEST(PortIoApiTest, UnknownModeStopsTheEngine) {
    test::ApiEngine api{{"", "", "bogus", ""}};
    EXPECT_FALSE(api.ok());
    EXPECT_NE(api.why().find("bogus"), std::string::npos) << api.why();
}

}  // namespace
}  // namespace rte::portio

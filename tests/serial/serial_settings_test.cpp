// Settings that hold, on pseudo-terminals: what the driver did not take
// fails the open with that cause (a stand-in driver plays one that drops
// mark parity or cannot go down to 5 baud); what another program changes
// is put back by the next capture, and told when it happens during one;
// the driver's error counts are told in Catalan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "program/counts_line.h"
#include "serial/adapter.h"
#include "serial/open_failure.h"
#include "serial/serial_ports.h"
#include "serial/termios2.h"
#include "support/pty.h"
#include "support/report_log.h"
#include "ui/port_text.h"
#include "util/diagnostics.h"

namespace rte::serial {
namespace {

using test::PtyPair;
using test::stty;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const LineSettings k9600{9600, 0, 8, 1, 512, 512};

// A USB adapter's driver as many are: no mark or space parity (it keeps
// the parity bit plain), nothing below 50 baud (it sets 50 instead) and no
// 10400 (it sets 9600, 8 % off), all without a word.
class NarrowDriver : public LineDriver {
public:
    int setAttr(int fd, const termios& t) override {
        termios taken = t;
        taken.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
        return LineDriver::setAttr(fd, taken);
    }
    bool setRate(int fd, unsigned baud) override {
        return LineDriver::setRate(fd, baud < 50       ? 50
                                       : baud == 10400 ? 9600
                                                       : baud);
    }
};

class SerialSettings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(com1.ok()) << com1.why(); }
    // Writes every byte value and reads them back through the port.
    std::string roundTrip() {
        std::string all;
        for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
        if (!com1.write(all)) return "cannot write";
        unsigned char b[256];
        const int n = ports.read(1, b);
        return std::string(reinterpret_cast<char*>(b), n > 0 ? n : 0) == all
                   ? ""
                   : "the bytes came back changed";
    }
    PtyPair com1;
    test::ReportLog log;  // what the ports tell
    Ports ports{com1.slavePath(), "", log.sink()};
};

TEST_F(SerialSettings, WhatTheDriverDoesNotTakeFailsTheOpenWithTheCause) {
    ports.useDriver(std::make_unique<NarrowDriver>());
    struct Case {
        LineSettings s;
        const char* english;
        const char* catalan;
    };
    const Case cases[] = {
        {{9600, 3, 7, 1, 512, 512}, "mark parity", "la paritat mark"},
        {{10400, 4, 8, 2, 512, 512}, "space parity", "la paritat space"},
        {{5, 0, 8, 1, 512, 512}, "5 baud (it runs at 50)", "5 bauds (va a 50)"},
        {{10400, 0, 8, 1, 512, 512},
         "10400 baud (it runs at 9600)",
         "10400 bauds (va a 9600)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        const auto before = com1.masterAttr();
        ASSERT_TRUE(before);
        log.clear();
        EXPECT_EQ(ports.open(1, c.s), kOpenFailed);
        EXPECT_EQ(log.take(), "COM1: " + com1.slavePath() +
                                  ": the device does not take " + c.english +
                                  "\n");
        EXPECT_EQ(ports.state(1), PortState::closed);
        EXPECT_EQ(rte::ui::openFailureText(1, ports.lastFailure(1)),
                  "No s'ha pogut obrir COM1 (" + com1.slavePath() +
                      "): el dispositiu no admet " + c.catalan);
        // The line is left as it was found, but for the driver's own
        // XON/XOFF, left off for the next open (quiet.h).
        const auto after = com1.masterAttr();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->c_cflag, before->c_cflag);
        EXPECT_EQ(after->c_iflag,
                  before->c_iflag & ~static_cast<tcflag_t>(IXON | IXOFF));
    }
    // What it does take opens as before, and so does the real driver.
    EXPECT_EQ(ports.open(1, LineSettings{9600, 1, 7, 2, 512, 512}), 0);
    ports.useDriver(std::make_unique<LineDriver>());
    EXPECT_EQ(ports.open(1, LineSettings{5, 3, 7, 1, 512, 512}), 0);
}

// The divisor write reaches the driver as a rate; one it does not take is
// told with the rate the line really runs at.
TEST_F(SerialSettings, ARateTheDriverDoesNotTakeIsToldWithTheRealOne) {
    ports.useDriver(std::make_unique<NarrowDriver>());
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setLineRate(1, 10473), 0);
    EXPECT_TRUE(ports.takeNotices().empty());
    log.clear();
    ASSERT_EQ(ports.setLineRate(1, 5), 0);
    EXPECT_EQ(log.take(),
              "COM1: " + com1.slavePath() +
                  ": the driver does not take 5 baud; the line runs at 50\n");
    EXPECT_EQ(rte::ui::noticeLines(ports.takeNotices()),
              std::vector<std::string>{
                  "COM1: el controlador no admet 5 bauds; la línia va a 50 "
                  "bauds"});
    EXPECT_TRUE(ports.takeNotices().empty());  // told once
}

// Another program strips bit 7 and turns 0x0d into 0x0a between two
// captures: the next capture starts from the settings of the open.
TEST_F(SerialSettings, SttyBetweenCapturesIsPutBackByTheNext) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 2.0), 0);
    ASSERT_EQ(ports.flushIn(1), 0);
    EXPECT_EQ(roundTrip(), "");
    EXPECT_TRUE(ports.takeNotices().empty());
    ASSERT_TRUE(stty(com1.slavePath(), {"istrip", "icrnl"}));
    const auto changed = com1.masterAttr();
    ASSERT_TRUE(changed);
    ASSERT_NE(changed->c_iflag & ISTRIP, 0u);
    log.clear();
    ASSERT_EQ(ports.setCtsMode(1, false), 0);  // as REBRE starts a capture
    ASSERT_EQ(ports.flushIn(1), 0);
    log.take();
    const auto back = com1.masterAttr();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->c_iflag & (ISTRIP | ICRNL), 0u);
    EXPECT_EQ(roundTrip(), "");
    EXPECT_TRUE(ports.takeNotices().empty());
}

TEST_F(SerialSettings, SttyDuringACaptureIsToldAfterItAndPutBack) {
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 2.0), 0);
    ASSERT_EQ(ports.flushIn(1), 0);
    ASSERT_TRUE(stty(com1.slavePath(), {"istrip", "icrnl"}));
    log.clear();
    const std::vector<std::string> told =
        rte::ui::noticeLines(ports.takeNotices());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0],
              "COM1: un altre programa ha canviat la configuració durant "
              "la captura; s'ha restablert");
    EXPECT_THAT(told[1], StartsWith("COM1: cap octet de COM1 no ha arribat amb "
                                    "la configuració canviada (de 0,"));
    EXPECT_THAT(log.take(),
                StartsWith("COM1: " + com1.slavePath() +
                           ": settings changed by another program during the "
                           "capture, put back; no byte of COM1 came in under "
                           "them (0."));
    EXPECT_EQ(roundTrip(), "");
    // Outside a capture nothing is looked at.
    ASSERT_TRUE(stty(com1.slavePath(), {"istrip"}));
    EXPECT_TRUE(ports.takeNotices().empty());
    // Stop bits, parity and handshake are control flags, looked at as the
    // input flags are (a pseudo-terminal keeps PARODD, not PARENB).
    for (const char* change : {"cstopb", "parodd", "crtscts"}) {
        SCOPED_TRACE(change);
        log.clear();
        ASSERT_EQ(ports.flushIn(1), 0);
        ASSERT_TRUE(stty(com1.slavePath(), {change}));
        const std::vector<std::string> notices =
            rte::ui::noticeLines(ports.takeNotices());
        log.take();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices[0], told[0]);
        const auto back = com1.masterAttr();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->c_cflag & (CSTOPB | PARODD | CRTSCTS), 0u);
    }
}

// The bytes taken while another program's settings held are marked: from
// the first that came in after the last look that found the settings
// right, to the last that had come in when they were put back, waiting
// ones included; those before and after are not.  Bit 7 stripped shows
// which bytes the driver really took in under the change.
TEST_F(SerialSettings, TheBytesTakenUnderAnothersSettingsAreNamed) {
    ports.lookAtSettingsEvery(std::chrono::steady_clock::duration::zero());
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 2.0), 0);
    ASSERT_EQ(ports.flushIn(1), 0);
    auto readN = [&](std::size_t n) {
        std::string got;
        unsigned char b[16];
        while (got.size() < n) {
            const int r = ports.read(1, {b, n - got.size()});
            if (r <= 0) break;
            got.append(reinterpret_cast<const char*>(b),
                       static_cast<std::size_t>(r));
        }
        return got;
    };
    ASSERT_TRUE(com1.deliver("\xc1\xc2"));
    EXPECT_EQ(readN(2), "\xc1\xc2");
    ASSERT_TRUE(stty(com1.slavePath(), {"istrip"}));
    ASSERT_TRUE(com1.deliver("\xc3\xc4\xc5"));  // in under the change
    EXPECT_EQ(readN(3), "\x43\x44\x45");
    ASSERT_TRUE(com1.deliver("\xc6"));  // after the read put them back
    EXPECT_EQ(readN(1), "\xc6");
    log.clear();
    const std::vector<std::string> told =
        rte::ui::noticeLines(ports.takeNotices());
    const std::string err = log.take();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_THAT(told[1],
                AllOf(StartsWith("COM1: els octets 3 a 5 de COM1 (de "),
                      EndsWith(" s de la captura) poden haver arribat "
                               "amb la configuració canviada")));
    EXPECT_THAT(err, HasSubstr("; bytes 3 to 5 of COM1 ("));
    EXPECT_THAT(err, HasSubstr(" into the capture) may have come in under "
                               "them\n"));
    // The next capture starts clean.
    ASSERT_EQ(ports.flushIn(1), 0);
    ASSERT_TRUE(com1.deliver("\xc7"));
    EXPECT_EQ(readN(1), "\xc7");
    EXPECT_TRUE(ports.takeNotices().empty());
}

// Bytes already read ahead when another program changes the settings
// came in before the change, and a read served from them alone does not
// look at the driver: however the reads fall, the bytes named are exactly
// those the driver took in under the change (bit 7 stripped).
TEST(SerialSettingsReadAhead, TheBytesNamedAreThoseTakenInUnderTheChange) {
    struct Case {
        const char* name;
        std::size_t before;  // bytes read before the change
        std::size_t each;    // the reads' size after it
    };
    const Case cases[] = {
        {"the read-ahead drained a byte at a time", 1, 1},
        {"one read past the bytes read ahead", 1, 5},
        {"two reads, the second past them", 1, 3},
        {"all four read before the change", 4, 1},
    };
    PtyPair com1;
    ASSERT_TRUE(com1.ok()) << com1.why();
    Diagnostics diagnostics;
    diagnostics.setStream(-1);
    Ports ports{com1.slavePath(), "", &diagnostics};
    ports.lookAtSettingsEvery(std::chrono::steady_clock::duration::zero());
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.setTimeout(1, 2.0), 0);
    auto readN = [&](std::size_t n, std::size_t each) {
        std::string got;
        unsigned char b[16];
        while (got.size() < n) {
            const int r = ports.read(1, {b, std::min(each, n - got.size())});
            if (r <= 0) break;
            got.append(reinterpret_cast<const char*>(b),
                       static_cast<std::size_t>(r));
        }
        return got;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ports.flushIn(1), 0);
        ASSERT_TRUE(com1.deliver("\xc1\xc2\xc3\xc4"));
        std::string got = readN(c.before, c.before);
        ASSERT_TRUE(stty(com1.slavePath(), {"istrip"}));
        ASSERT_TRUE(com1.deliver("\xc5\xc6"));
        got += readN(6 - got.size(), c.each);
        ASSERT_EQ(got.size(), 6u);
        std::size_t first = 0, last = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if ((static_cast<unsigned char>(got[i]) & 0x80) != 0) continue;
            if (first == 0) first = i + 1;
            last = i + 1;
        }
        ASSERT_NE(first, 0u) << "the change did not reach the driver";
        ASSERT_FALSE(ports.takeNotices().empty());
        ASSERT_FALSE(diagnostics.recent().empty());
        const std::string named =
            first == last ? "; byte " + std::to_string(first) + " of COM1 ("
                          : "; bytes " + std::to_string(first) + " to " +
                                std::to_string(last) + " of COM1 (";
        EXPECT_THAT(diagnostics.recent().back().cause, HasSubstr(named));
        // The settings are back for the next case.
        const auto back = com1.masterAttr();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->c_iflag & ISTRIP, 0u);
    }
}

TEST(LineCountsTest, GrowthIsToldInCatalanOnlyWhenThereIsSome) {
    struct Case {
        LineCounts after;
        const char* text;
    };
    const LineCounts before{10, 20, 30, 40, 50};
    const Case cases[] = {
        {{10, 20, 30, 40, 50}, ""},
        {{13, 20, 30, 40, 50}, "COM1: 3 errors de trama"},
        {{11, 21, 31, 40, 51},
         "COM1: 1 error de trama, 1 error de paritat, 1 octet perdut, 1 "
         "senyal de break"},
        {{13, 20, 37, 45, 50}, "COM1: 3 errors de trama, 12 octets perduts"},
        {{10, 22, 30, 40, 50}, "COM1: 2 errors de paritat"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rte::ui::noticeLines(std::vector<rte::Notice>{
                      countsGrown(1, before, c.after)}),
                  *c.text ? std::vector<std::string>{c.text}
                          : std::vector<std::string>{});
}

// taprec's summary says the same growth in every count, as numbers.
TEST(LineCountsTest, TaprecsSummarySaysWhatEachCountGrewBy) {
    const LineCounts before{10, 20, 30, 40, 50};
    struct Case {
        std::optional<LineCounts> start, end;
        const char* text;
    };
    const Case cases[] = {
        {before, before,
         "0 framing errors, 0 parity errors, 0 overruns (bytes lost), 0 "
         "breaks"},
        {before, LineCounts{13, 22, 37, 45, 52},
         "3 framing errors, 2 parity errors, 12 overruns (bytes lost), 2 "
         "breaks"},
        {std::nullopt, before,
         "line errors and overruns not counted by its driver"},
        {before, std::nullopt,
         "its driver's counts of line errors lost with the port"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(taprec::countsLine(c.start, c.end), c.text);
}

}  // namespace
}  // namespace rte::serial

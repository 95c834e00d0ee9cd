// divport, the divisor port tool, run as the user runs it: build/bin/divport
// as a child process driven by a script, headless, with its call trace on.
// Ports are pseudo-terminals; the other end of each line is the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/all_ok.h"
#include "support/divport_run.h"
#include "support/fake_adapter.h"
#include "support/pty.h"

namespace fs = std::filesystem;
using rte::test::DivportRun;
using rte::test::PtyPair;
using rte::test::readBytes;
using rte::test::startsWith;
using rte::test::writeBytes;

namespace {

struct Settings {
    int baud = 9600, parity = 0, dataBits = 8, stopBits = 1;
    int inputQueue = 4096, outputQueue = 512;
};

std::string hex8(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02x", v & 0xff);
    return b;
}
std::string hex16(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", v & 0xffff);
    return b;
}

// The calls of one apply, as the trace shows them, for UARTs whose line
// control registers read `lcr1` and `lcr2` after the opens.
std::vector<std::string> applyCalls(int mainPanel, int configPanel,
                                    const Settings& s, int divisor, int lcr1,
                                    int lcr2) {
    const std::string C = std::to_string(configPanel);
    const std::string M = std::to_string(mainPanel);
    auto open = [&](int port, int r) {
        return "OpenComConfig(" + std::to_string(port) + ", \"\", " +
               std::to_string(s.baud) + ", " + std::to_string(s.parity) + ", " +
               std::to_string(s.dataBits) + ", " + std::to_string(s.stopBits) +
               ", " + std::to_string(s.inputQueue) + ", " +
               std::to_string(s.outputQueue) + ") = " + std::to_string(r);
    };
    std::vector<std::string> v = {
        "HidePanel(" + C + ") = 0",
        "DisplayPanel(" + M + ") = 0",
        "GetCtrlVal(" + C + ", 6, &) = 0",
        "GetCtrlVal(" + C + ", 8, &) = 0",
        "GetCtrlVal(" + C + ", 9, &) = 0",
        "GetCtrlVal(" + C + ", 3, &) = 0",
        "GetCtrlVal(" + C + ", 2, &) = 0",
        "GetCtrlVal(" + C + ", 4, &) = 0",
        open(1, 0),
        open(2, 0),
    };
    struct Uart {
        const char *base, *lcr;
        int value;
    };
    for (const Uart& u :
         {Uart{"0x3f8", "0x3fb", lcr1}, Uart{"0x2f8", "0x2fb", lcr2}}) {
        const std::string reg = u.lcr;
        v.push_back("inp(" + reg + ") = " + hex8(u.value));
        v.push_back("outp(" + reg + ", " + hex8(u.value | 0x80) + ")");
        v.push_back(std::string("outpw(") + u.base + ", " + hex16(divisor) +
                    ")");
        v.push_back("inp(" + reg + ") = " + hex8(u.value | 0x80));
        v.push_back("outp(" + reg + ", " + hex8(u.value) + ")");
    }
    return v;
}

// A script line that goes on once the test has marked the trace with
// `what` (BackgroundRun::mark), the test's own wait being bounded apart.
std::string waitFor(const std::string& what) {
    return "wait 60000 ^# " + what + "$\n";
}

// Script lines that set the six controls of the configuration panel.
std::string setSettings(const Settings& s) {
    return "set 1 6 " + std::to_string(s.baud) + "\nset 1 8 " +
           std::to_string(s.inputQueue) + "\nset 1 9 " +
           std::to_string(s.outputQueue) + "\nset 1 3 " +
           std::to_string(s.dataBits) + "\nset 1 2 " +
           std::to_string(s.stopBits) + "\nset 1 4 " +
           std::to_string(s.parity) + "\n";
}

std::string dumpLine(int com, const std::vector<unsigned char>& bytes) {
    std::string s = std::to_string(com) + ": ";
    for (unsigned char b : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02x ", b);
        s += h;
    }
    return s;
}

class Divport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rte::test::allOk(com1, com2, run));
        run.setEnv("RTE_COM1", com1.slavePath());
        run.setEnv("RTE_COM2", com2.slavePath());
    }
    PtyPair com1, com2;
    DivportRun run;
};

// ---- the shell, presets and the divisor override (trace) -----------------

TEST_F(Divport, PresetsWriteTheirDivisorIntoBothUartsInTheOrderChosen) {
    ASSERT_TRUE(
        run.start("commit CONFIG2\ncommit SCONFI\n"
                  "commit CONFIG1\ncommit SCONFI\ncommit SORTIR\n"));
    ASSERT_EQ(run.wait(), 0) << run.describe();
    const int M = run.panelHandle(2), C = run.panelHandle(1);
    ASSERT_GT(M, 0);
    ASSERT_GT(C, 0);

    const auto blocks = run.blocksFrom("HidePanel(" + std::to_string(C) + ")");
    ASSERT_EQ(blocks.size(), 2u) << run.trace();
    const Settings s;
    EXPECT_EQ(run.slice(blocks[0], 20),
              applyCalls(M, C, s, 0x5a00, 0x03, 0x03));
    EXPECT_EQ(run.slice(blocks[1], 20),
              applyCalls(M, C, s, 0x000b, 0x03, 0x03));
    // Both opened: nobody is told of a failure.
    EXPECT_EQ(run.count("MessagePopup("), 0) << run.trace();

    EXPECT_EQ(run.transcriptLines(),
              (std::vector<std::string>{"panel 2 shown", "panel 2 hidden",
                                        "panel 1 shown", "panel 1 hidden",
                                        "panel 2 shown", "panel 2 hidden",
                                        "panel 1 shown", "panel 1 hidden",
                                        "panel 2 shown", "panel 2 hidden"}));
}

TEST_F(Divport, MainShowsTheMainPanelBeforeLoadingTheConfigurationPanel) {
    ASSERT_TRUE(run.start("commit SORTIR\n"));
    ASSERT_EQ(run.wait(), 0) << run.describe();
    const auto t = run.traceLines();
    std::vector<std::string> calls;
    for (const auto& l : t) calls.push_back(l.substr(0, l.find('(')));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "InitRunTime", "LoadPanel", "DisplayPanel",
                         "LoadPanel", "RunUserInterface", "QuitUserInterface",
                         "DiscardPanel", "DiscardPanel"}))
        << run.trace();
    const int M = run.panelHandle(2), C = run.panelHandle(1);
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[1], "LoadPanel(0, \"divport.uir\", 2) = " + std::to_string(M));
    EXPECT_EQ(t[2], "DisplayPanel(" + std::to_string(M) + ") = 0");
    EXPECT_EQ(t[3], "LoadPanel(0, \"divport.uir\", 1) = " + std::to_string(C));
    EXPECT_EQ(t[6], "DiscardPanel(" + std::to_string(M) + ") = 0");
    EXPECT_EQ(t[7], "DiscardPanel(" + std::to_string(C) + ") = 0");
}

// The line control register keeps the character format the open set: only
// bit 7 changes between what is read and what is written.
TEST_F(Divport, LineControlKeepsTheCharacterFormatOfTheOpen) {
    struct Case {
        int dataBits, parity, stopBits, lcr;
    };
    const Case cases[] = {
        {8, 0, 1, 0x03},  // 8N1
        {7, 2, 1, 0x1a},  // 7E1
        {5, 0, 2, 0x04},  // 5N2
        {6, 1, 1, 0x09},  // 6O1
        {8, 3, 2, 0x2f},  // 8M2
        {7, 4, 1, 0x3a},  // 7S1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("data bits " + std::to_string(k.dataBits) + " parity " +
                     std::to_string(k.parity) + " stop bits " +
                     std::to_string(k.stopBits));
        DivportRun r;
        ASSERT_TRUE(r.ok()) << r.why();
        r.setEnv("RTE_COM1", com1.slavePath());
        r.setEnv("RTE_COM2", com2.slavePath());
        Settings s;
        s.baud = 19200;
        s.dataBits = k.dataBits;
        s.parity = k.parity;
        s.stopBits = k.stopBits;
        ASSERT_TRUE(r.start("commit CONFIG1\n" + setSettings(s) +
                            "commit SCONFI\ncommit SORTIR\n"));
        ASSERT_EQ(r.wait(), 0) << r.describe();
        const int M = r.panelHandle(2), C = r.panelHandle(1);
        const auto b = r.blocksFrom("HidePanel(" + std::to_string(C) + ")");
        ASSERT_EQ(b.size(), 1u) << r.trace();
        EXPECT_EQ(r.slice(b[0], 20), applyCalls(M, C, s, 0x000b, k.lcr, k.lcr));
    }
}

// What touches a port or a UART register, by call name.
const char* const kPortCalls[] = {"OpenComConfig(", "CloseCom(",  "ComRd(",
                                  "FlushInQ(",      "FlushOutQ(", "SetComTime(",
                                  "SetCTSMode(",    "GetInQLen(", "inp(",
                                  "outp(",          "outpw("};

TEST_F(Divport, QuittingWithoutApplyingTouchesNoPortAndNoRegister) {
    // A register file of the real-machine backend, so that any access,
    // reads included through the trace, would show.
    const std::string regs = run.dir() + "/ports";
    std::vector<unsigned char> seed(0x400, 0);
    seed[0x3fb] = 0x03;
    seed[0x2fb] = 0x03;
    ASSERT_TRUE(writeBytes(regs, seed));
    run.setEnv("RTE_PORTIO", "hw");
    run.setEnv("RTE_PORTIO_DEV", regs);

    // Straight out, and through a preset left without applying it (the
    // script ends with the configuration panel up).
    for (const char* script : {"commit SORTIR\n", "commit CONFIG2\n",
                               "commit CONFIG1\nprint 2 2\n"}) {
        SCOPED_TRACE(script);
        DivportRun r;
        ASSERT_TRUE(r.ok());
        r.setEnv("RTE_COM1", com1.slavePath());
        r.setEnv("RTE_COM2", com2.slavePath());
        r.setEnv("RTE_PORTIO", "hw");
        r.setEnv("RTE_PORTIO_DEV", regs);
        ASSERT_TRUE(r.start(script));
        EXPECT_EQ(r.wait(), 0) << r.describe();
        for (const char* call : kPortCalls)
            EXPECT_EQ(r.count(call), 0) << call << "\n" << r.trace();
        EXPECT_EQ(r.count("DiscardPanel("), 2) << r.trace();
    }
    EXPECT_EQ(readBytes(regs), seed);
}

TEST(DivportStart, ResourceFileWithoutConfigurationPanelFailsAfterShowingMain) {
    DivportRun run;
    ASSERT_TRUE(run.ok()) << run.why();
    // A copy of the program beside a resource file that has panel 2 only.
    std::ifstream in(std::string(RTE_SOURCE_DIR) + "/divisor/divport.uir");
    std::string uir((std::istreambuf_iterator<char>(in)), {});
    const auto cut = uir.find("[[panel]]\nresource = 1");
    ASSERT_NE(cut, std::string::npos);
    uir.resize(cut);
    const std::string exe = run.dir() + "/divport";
    fs::copy_file(std::string(RTE_BIN_DIR) + "/divport", exe);
    std::ofstream(run.dir() + "/divport.uir") << uir;
    run.setProgram(exe);

    ASSERT_TRUE(run.start("commit SORTIR\n"));
    EXPECT_EQ(run.wait(), 255);
    EXPECT_EQ(run.transcriptLines(),
              (std::vector<std::string>{"panel 2 shown"}));
    EXPECT_NE(run.stderrText().find("divport.uir"), std::string::npos)
        << run.stderrText();
    EXPECT_EQ(run.count("RunUserInterface"), 0);
}

// ---- on the line: rates and dumps ----------------------------------------

TEST_F(Divport, TheLineRunsAtThePresetRateWhateverThePanelSaid) {
    Settings first;
    first.baud = 9600;
    Settings second;
    second.baud = 1200;
    ASSERT_TRUE(
        run.start("commit CONFIG1\n" + setSettings(first) + "commit SCONFI\n" +
                  waitFor("first") + "commit CONFIG2\n" + setSettings(second) +
                  "commit SCONFI\n" + waitFor("second") + "commit SORTIR\n"));
    // One apply ends with COM2's line control write; read the rates then.
    ASSERT_TRUE(run.waitForCount("outp(0x2fb, ", 2)) << run.trace();
    EXPECT_EQ(com1.lineRate(), 10473u);
    EXPECT_EQ(com2.lineRate(), 10473u);
    ASSERT_TRUE(run.mark("first"));
    ASSERT_TRUE(run.waitForCount("outp(0x2fb, ", 4)) << run.trace();
    EXPECT_EQ(com1.lineRate(), 5u);
    EXPECT_EQ(com2.lineRate(), 5u);
    ASSERT_TRUE(run.mark("second"));
    ASSERT_EQ(run.wait(), 0) << run.describe();
    // The ports were opened at the panel's rates all the same.
    EXPECT_EQ(run.count("OpenComConfig(1, \"\", 9600, "), 1);
    EXPECT_EQ(run.count("OpenComConfig(1, \"\", 1200, "), 1);
}

TEST_F(Divport, DumpShowsEachQueueAsUnsignedHexBehindThePortDigit) {
    ASSERT_TRUE(run.start("commit CONFIG1\ncommit SCONFI\n" + waitFor("sent") +
                          "commit REBRE\ncommit REBRE\nprint 2 2\n"
                          "commit SORTIR\n"));
    // The open discards stale input: send once both ports are set up.
    ASSERT_TRUE(run.waitForCount("outp(0x2fb, ", 2)) << run.trace();
    const std::vector<unsigned char> a = {0x00, 0x7f, 0x80, 0xff};
    const std::vector<unsigned char> b = {0x55, 0xaa, 0x01};
    ASSERT_TRUE(com1.deliver(a));
    ASSERT_TRUE(com2.deliver(b));
    ASSERT_TRUE(run.mark("sent"));
    ASSERT_EQ(run.wait(), 0) << run.describe();

    EXPECT_EQ(run.printed(2, 2),
              (std::vector<std::string>{"1: 00 7f 80 ff ", "2: 55 aa 01 ",
                                        "1: ", "2: "}));
    // The bytes shown are gone from the queues.
    EXPECT_EQ(com1.slaveQueue(), 0);
    EXPECT_EQ(com2.slaveQueue(), 0);
}

TEST_F(Divport, BytesArrivingAfterARunAreShownByTheNextAtTheNextPositions) {
    ASSERT_TRUE(
        run.start("commit CONFIG2\ncommit SCONFI\n"
                  "commit REBRE\n" +
                  waitFor("sent") +
                  "commit REBRE\n"
                  "print 2 2\ncommit SORTIR\n"));
    ASSERT_TRUE(run.waitForCount("InsertTextBoxLine(", 2)) << run.trace();
    ASSERT_TRUE(com1.deliver(std::string("\x01\x02", 2)));
    ASSERT_TRUE(com2.deliver(std::string("\xfe", 1)));
    ASSERT_TRUE(run.mark("sent"));
    ASSERT_EQ(run.wait(), 0) << run.describe();

    EXPECT_EQ(run.printed(2, 2),
              (std::vector<std::string>{"1: ", "2: ", "1: 01 02 ", "2: fe "}));
    const std::string m = std::to_string(run.panelHandle(2));
    EXPECT_EQ(run.grep("InsertTextBoxLine("),
              (std::vector<std::string>{
                  "InsertTextBoxLine(" + m + ", 2, 0, \"1: \") = 0",
                  "InsertTextBoxLine(" + m + ", 2, 1, \"2: \") = 0",
                  "InsertTextBoxLine(" + m + ", 2, 2, \"1: 01 02 \") = 0",
                  "InsertTextBoxLine(" + m + ", 2, 3, \"2: fe \") = 0"}));
}

TEST_F(Divport, AFullQueueMakesOneLongLine) {
    ASSERT_TRUE(run.start("commit CONFIG1\ncommit SCONFI\n" + waitFor("sent") +
                          "commit REBRE\nprint 2 2\ncommit SORTIR\n"));
    ASSERT_TRUE(run.waitForCount("outp(0x2fb, ", 2)) << run.trace();
    std::vector<unsigned char> all(4095);
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = static_cast<unsigned char>(k * 7 + 3);
    ASSERT_TRUE(com2.deliver(all));
    ASSERT_TRUE(run.mark("sent"));
    ASSERT_EQ(run.wait(), 0) << run.describe();
    const auto lines = run.printed(2, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1: ");
    EXPECT_EQ(lines[1].size(), 3u + 3u * 4095u);
    EXPECT_EQ(lines[1], dumpLine(2, all));
}

TEST_F(Divport, DumpBeforeApplyGivesThePrefixesWithoutReading) {
    // Bytes wait on the lines, but the ports are not open yet.
    ASSERT_TRUE(com1.write(std::string("\x41\x42", 2)));
    ASSERT_TRUE(
        run.start("commit REBRE\ncommit REBRE\nprint 2 2\n"
                  "commit SORTIR\n"));
    ASSERT_EQ(run.wait(), 0) << run.describe();
    EXPECT_EQ(run.printed(2, 2),
              (std::vector<std::string>{"1: ", "2: ", "1: ", "2: "}));
    EXPECT_EQ(run.count("GetInQLen("), 4);
    // A port that is not open is not read (a read would wait its time-out).
    EXPECT_EQ(run.count("ComRd("), 0);
    EXPECT_EQ(run.count("OpenComConfig("), 0);
}

TEST_F(Divport, APortThatDoesNotOpenIsReportedAndTheOtherStillWorks) {
    const std::string missing = run.dir() + "/no-such-com2";
    run.setEnv("RTE_COM2", missing);
    ASSERT_TRUE(run.start("commit CONFIG1\ncommit SCONFI\n" + waitFor("sent") +
                          "commit REBRE\nprint 2 2\ncommit SORTIR\n"));
    const std::string told =
        "No s'ha pogut obrir COM2 (" + missing + "): no existeix";
    // The popup is the configuration's last call: marked only after it, so
    // the mark never lands among the calls the slice below reads.
    ASSERT_TRUE(run.waitForCount("MessagePopup(", 1)) << run.trace();
    EXPECT_EQ(com1.lineRate(), 10473u);
    ASSERT_TRUE(com1.deliver(std::string("\x10\x20", 2)));
    ASSERT_TRUE(run.mark("sent"));
    ASSERT_EQ(run.wait(), 0) << run.describe();

    EXPECT_EQ(run.printed(2, 2),
              (std::vector<std::string>{"1: 10 20 ", "2: "}));
    const auto t = run.transcriptLines();
    EXPECT_EQ(std::count(t.begin(), t.end(), "popup Atenció! | " + told), 1);
    EXPECT_EQ(std::count_if(t.begin(), t.end(),
                            [](const std::string& l) {
                                return l.find("obrir COM1") !=
                                       std::string::npos;
                            }),
              0);
    // The register writes stay, and the user is told after them.
    const int M = run.panelHandle(2), C = run.panelHandle(1);
    const auto b = run.blocksFrom("HidePanel(" + std::to_string(C) + ")");
    ASSERT_EQ(b.size(), 1u);
    auto calls = run.slice(b[0], 22);
    ASSERT_EQ(calls.size(), 22u);
    const std::string popup = calls.back();
    calls.pop_back();
    // The cause is asked for after the register writes, before the popup.
    EXPECT_EQ(calls.back(),
              "GetComErrorText(2, &) = " + std::to_string(told.size()));
    calls.pop_back();
    // COM2's line control register reads as last written (0) while its
    // port is closed; the failed open's code is the platform's own.
    auto expected = applyCalls(M, C, Settings{}, 0x000b, 0x03, 0x00);
    const std::string open2 =  // "OpenComConfig(2, ...) = " and a sign
        expected[9].substr(0, expected[9].size() - 1) + "-";
    EXPECT_TRUE(startsWith(calls[9], open2)) << calls[9];
    expected[9] = calls[9];
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(popup, "MessagePopup(\"Atenció!\", \"" + told + "\") = 0");
    EXPECT_NE(run.stderrText().find(missing), std::string::npos)
        << run.stderrText();
}

TEST(DivportPorts, NeitherPortOpensTwoPopupsInPortOrder) {
    DivportRun run;
    ASSERT_TRUE(run.ok()) << run.why();
    run.setEnv("RTE_COM1", run.dir() + "/none1");
    run.setEnv("RTE_COM2", run.dir() + "/none2");
    ASSERT_TRUE(run.start("commit CONFIG2\ncommit SCONFI\ncommit SORTIR\n"));
    ASSERT_EQ(run.wait(), 0) << run.describe();
    EXPECT_EQ(run.transcriptLines(),
              (std::vector<std::string>{
                  "panel 2 shown", "panel 2 hidden", "panel 1 shown",
                  "panel 1 hidden", "panel 2 shown",
                  "popup Atenció! | No s'ha pogut obrir COM1 (" + run.dir() +
                      "/none1): no existeix",
                  "popup Atenció! | No s'ha pogut obrir COM2 (" + run.dir() +
                      "/none2): no existeix",
                  "panel 2 hidden"}));
    // Both latches were written all the same.
    EXPECT_EQ(run.count("outpw(0x3f8, 0x5a00)"), 1);
    EXPECT_EQ(run.count("outpw(0x2f8, 0x5a00)"), 1);
}

// ---- the real-machine backend, against a plain file -----------------------

// With COM1 and COM2 on pseudo-terminals, no byte of the real machine's
// ports is written, whatever the preset: neither is the UART at 0x3f8 or
// 0x2f8, which may be anything (the console).  The program's calls are
// those of any apply; stderr and a popup say why, per port.  Dressed as
// FTDI adapters (their sysfs), the preset's rate is asked of the driver
// instead, where the chip makes it.
TEST_F(Divport, HwBackendWritesNoLatchOfAPortThatIsNotTheUartThere) {
    struct Case {
        const char* preset;
        bool usb;
        int divisor;
        unsigned rate;        // the lines' rate afterwards
        const char* english;  // what stderr says of COM1, after its device
        const char* catalan;  // the popups' words of COM1, after its device
    };
    const Case cases[] = {
        {"CONFIG1", false, 0x000b, 9600,
         "has no UART on I/O ports: the divisor latch at 0x3f8 is not "
         "written",
         "no té adreça d'E/S: no s'escriu el divisor de 0x3f8"},
        {"CONFIG2", false, 0x5a00, 9600,
         "has no UART on I/O ports: the divisor latch at 0x3f8 is not "
         "written",
         "no té adreça d'E/S: no s'escriu el divisor de 0x3f8"},
        {"CONFIG1", true, 0x000b, 10473,
         "is a USB adapter (FTDI FT232R), not the UART at 0x3f8: no "
         "divisor latch is written; the rate is asked of its driver",
         "és un adaptador USB (FTDI FT232R), no el port de 0x3f8: no "
         "s'escriu cap divisor; la velocitat es demana al controlador"},
        {"CONFIG2", true, 0x5a00, 9600,
         "is a USB adapter (FTDI FT232R), not the UART at 0x3f8: no "
         "divisor latch is written; the rate is asked of its driver",
         "és un adaptador USB (FTDI FT232R), no el port de 0x3f8: no "
         "s'escriu cap divisor; la velocitat es demana al controlador"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.preset) + (k.usb ? " on FTDI" : ""));
        DivportRun r;
        ASSERT_TRUE(r.ok()) << r.why();
        // Marks in the latch bytes, line control bytes as an open would
        // leave them.
        const std::string regs = r.dir() + "/ports";
        std::vector<unsigned char> file(0x400, 0);
        for (int a : {0x3f8, 0x3f9, 0x2f8, 0x2f9}) file[a] = 0xa5;
        file[0x3fb] = 0x03;
        file[0x2fb] = 0x1a;
        ASSERT_TRUE(writeBytes(regs, file));
        rte::test::FakeAdapters sys;
        if (k.usb) {
            ASSERT_TRUE(sys.dress(com1.slavePath(), "ftdi_sio", "0600"))
                << sys.why();
            ASSERT_TRUE(sys.dress(com2.slavePath(), "ftdi_sio", "0600"))
                << sys.why();
            r.setEnv("RTE_SYSROOT", sys.root());
        }
        r.setEnv("RTE_COM1", com1.slavePath());
        r.setEnv("RTE_COM2", com2.slavePath());
        r.setEnv("RTE_PORTIO", "hw");
        r.setEnv("RTE_PORTIO_DEV", regs);
        ASSERT_TRUE(r.start(std::string("commit ") + k.preset +
                            "\ncommit SCONFI\n" + waitFor("read") +
                            "commit SORTIR\n"));
        ASSERT_TRUE(r.waitForCount("outp(0x2fb, ", 2)) << r.trace();
        EXPECT_EQ(com1.lineRate(), k.rate);
        EXPECT_EQ(com2.lineRate(), k.rate);
        ASSERT_TRUE(r.mark("read"));
        ASSERT_EQ(r.wait(), 0) << r.describe();

        EXPECT_EQ(readBytes(regs), file);  // not a byte written
        const int M = r.panelHandle(2), C = r.panelHandle(1);
        const auto b = r.blocksFrom("HidePanel(" + std::to_string(C) + ")");
        ASSERT_EQ(b.size(), 1u) << r.trace();
        EXPECT_EQ(r.slice(b[0], 20),
                  applyCalls(M, C, Settings{}, k.divisor, 0x03, 0x03));
        const std::string err = r.stderrText();
        EXPECT_NE(err.find("I/O ports: " + regs + ": COM1 (" +
                           com1.slavePath() + ") " + k.english),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(": COM2 (" + com2.slavePath() + ") "),
                  std::string::npos)
            << err;
        std::vector<std::string> popups;
        for (const std::string& l : r.transcriptLines())
            if (startsWith(l, "popup ")) popups.push_back(l);
        ASSERT_GE(popups.size(), 2u) << r.describe();
        EXPECT_EQ(popups[0], "popup Atenció! | COM1 (" + com1.slavePath() +
                                 ") " + k.catalan);
        EXPECT_TRUE(startsWith(
            popups[1], "popup Atenció! | COM2 (" + com2.slavePath() + ") "))
            << popups[1];
        if (k.usb && k.rate == 9600) {
            ASSERT_EQ(popups.size(), 4u) << r.describe();
            EXPECT_EQ(popups[2],
                      "popup Atenció! | COM1: no es pot posar a 5 bauds "
                      "(FTDI FT232R: de 184 a 3000000 bauds); la línia es "
                      "queda com estava");
        } else {
            EXPECT_EQ(popups.size(), 2u) << r.describe();
        }
    }
}

}  // namespace

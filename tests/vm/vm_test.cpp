// The programs on the kernel's own serial drivers, in a virtual machine:
// the 8250 driver in front of the emulator's 16550s at 0x3f8 and 0x2f8,
// and ftdi_sio in front of its FTDI adapters.  This process plays both
// lines' far ends; the guest runs one case a boot and reports through
// marks on its console (tests/vm/lib.sh).  docs/vm-tests.md tells how a
// case is added.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "vm/vm_guest.h"

namespace rte::test::vm {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Bytes = std::vector<std::uint8_t>;

// The rate the emulator's FTDI model is set to when ftdi_sio is asked for
// 10400 baud: 3 MHz over the divisor 288.5, cut.
constexpr long kFtdi10400 = 10398;

// ---- reading what the guest's programs showed

// The values of every "@@NAME VALUE" mark, in order.
std::vector<std::string> marks(const std::string& out, std::string_view name) {
    const std::string head = "@@" + std::string(name) + " ";
    std::vector<std::string> v;
    for (const std::string& l : lines(out))
        if (l.rfind(head, 0) == 0) v.push_back(l.substr(head.size()));
    return v;
}

// Every popup record, as "TITLE | MESSAGE".
std::vector<std::string> popups(const std::string& out) {
    std::vector<std::string> v;
    for (const std::string& l : lines(out))
        if (l.rfind("popup ", 0) == 0) v.push_back(l.substr(6));
    return v;
}

// The lines of the last print of text box `control` of panel `panel`.
std::vector<std::string> box(const std::string& out, int panel, int control) {
    const std::vector<std::string> all = lines(out);
    const std::string head =
        "text " + std::to_string(panel) + " " + std::to_string(control) + ": ";
    std::vector<std::string> v;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].rfind(head, 0) != 0) continue;
        v.clear();
        const int n = std::atoi(all[i].c_str() + head.size());
        for (int k = 1; k <= n && i + k < all.size(); ++k) {
            std::string l = all[i + k];
            if (l.size() >= 2 && l.front() == '|' && l.back() == '|')
                l = l.substr(1, l.size() - 2);
            v.push_back(l);
        }
    }
    return v;
}

// A capture box's entries ("R0a", "T1f") in order.
std::vector<std::string> entries(const std::vector<std::string>& boxLines) {
    std::vector<std::string> v;
    for (const std::string& l : boxLines) {
        for (std::size_t i = 0; i + 3 <= l.size(); i += 4)
            v.push_back(l.substr(i, 3));
    }
    return v;
}

std::string hex(std::uint8_t b) {
    char s[3];
    std::snprintf(s, sizeof s, "%02x", b);
    return s;
}

// A csv recording's rows (the "@@csv" marks) as capture entries, "R61":
// the direction and the byte in two lower-case hex digits, in the order
// of the rows; the byte is read from the column its header names (hex
// as 0x61, or a bare byte column).  The times, in *times when given.
std::vector<std::string> csvEntries(const std::string& out,
                                    std::vector<double>* times = nullptr) {
    std::vector<std::string> v;
    int dirCol = -1, hexCol = -1, byteCol = -1;
    for (const std::string& row : marks(out, "csv")) {
        if (row.empty() || row[0] == '#') continue;
        std::vector<std::string> cells;
        std::stringstream in(row);
        for (std::string c; std::getline(in, c, ',');) cells.push_back(c);
        if (row.rfind("time,", 0) == 0) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] == "dir") dirCol = static_cast<int>(i);
                if (cells[i] == "hex") hexCol = static_cast<int>(i);
                if (cells[i] == "byte") byteCol = static_cast<int>(i);
            }
            continue;
        }
        const int col = hexCol >= 0 ? hexCol : byteCol;
        if (dirCol < 0 || col < 0 ||
            static_cast<int>(cells.size()) <= std::max(dirCol, col)) {
            v.push_back("unreadable row: " + row);
            continue;
        }
        std::string b = cells[static_cast<std::size_t>(col)];
        if (b.rfind("0x", 0) == 0) b = b.substr(2);
        for (char& c : b) c = static_cast<char>(std::tolower(c));
        v.push_back(cells[static_cast<std::size_t>(dirCol)] + b);
        if (times) times->push_back(std::atof(cells[0].c_str()));
    }
    return v;
}

// ---- the fixture

class Vm : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
    }

    // Boots the case; null (and a test failure) when the guest did not
    // start.
    std::unique_ptr<Guest> boot(Boot b) {
        auto g = std::make_unique<Guest>(std::move(b));
        if (!g->start()) {
            ADD_FAILURE() << "the guest did not start: " << g->why();
            return nullptr;
        }
        return g;
    }

    // Ends the case and checks it ran to its end mark with status 0.
    static void finish(Guest& g) {
        ASSERT_TRUE(g.finish()) << g.describe();
        ASSERT_EQ(g.caseStatus(), 0) << g.describe();
        ASSERT_THAT(marks(g.caseOutput(), "timeout"), IsEmpty())
            << g.describe();
    }
};

// A case that runs on both kinds of line.
class VmLines : public Vm, public ::testing::WithParamInterface<Lines> {
protected:
    static bool uart() { return GetParam() == Lines::uart; }
    // COM1's or COM2's device in the guest.
    static std::string dev(int com) {
        return std::string(uart() ? "/dev/ttyS" : "/dev/ttyUSB") +
               std::to_string(com - 1);
    }
    static Boot lines() {
        Boot b;
        b.lines = GetParam();
        return b;
    }
};

std::string lineName(const ::testing::TestParamInfo<Lines>& p) {
    return p.param == Lines::uart ? "Uart16550" : "Ftdi";
}

}  // namespace

void PrintTo(Lines l, std::ostream* os) {
    *os << (l == Lines::uart ? "Uart16550" : "Ftdi");
}

namespace {

// ---- divport on the 16550s

struct DivisorCase {
    const char* preset;
    int divisor;
    long rate;  // what the UART makes of it: 115200 / divisor, cut
    friend void PrintTo(const DivisorCase& c, std::ostream* os) {
        *os << c.preset;
    }
};

class VmDivport : public Vm,
                  public ::testing::WithParamInterface<DivisorCase> {};

// The divisor divport writes through the guest's /dev/port reaches both
// UARTs' latches (the emulator tells the rate it computes from them), and
// the dump shows what each far end sent afterwards, every byte as sent.
TEST_P(VmDivport, TheDivisorReachesBothUartsAndTheDumpShowsTheFarEnds) {
    const DivisorCase& c = GetParam();
    Boot b;
    b.files["s"] = std::string("commit ") + c.preset +
                   "\ncommit SCONFI\ntitle 2\nwait 60000 far sent\n"
                   "commit REBRE\nprint 2 2\ncommit SORTIR\n";
    b.caseScript =
        ". /lib.sh\n"
        "start divport /s RTE_PORTIO=hw RTE_PORTIO_DEV=/dev/port\n"
        "until_true COM1 rx_at_least 0 4 && until_true COM2 rx_at_least 1 5"
        " && echo 'far sent' >>/tmp/divport.trace\n"
        "finish\ncounts\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->awaitConsole("title 2:", 60000)) << g->describe();
    ASSERT_TRUE(g->send(1, {0x55, 0x00, 0xff, 0x0d}));
    ASSERT_TRUE(g->send(2, {0xaa, 0x80, 0x7f, 0x0a, 0x11}));
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    EXPECT_THAT(box(out, 2, 2),
                ElementsAre("1: 55 00 ff 0d ", "2: aa 80 7f 0a 11 "))
        << out;
    // Both UARTs end at the divisor's rate, and the close leaves it
    // there.  (On the way the UART computes a rate at each write of the
    // line control register: the latches' halves are written one by one.)
    const std::vector<long> rates = g->rates();
    ASSERT_GE(rates.size(), 2u) << g->describe();
    EXPECT_THAT(std::vector<long>(rates.end() - 2, rates.end()),
                ElementsAre(c.rate, c.rate))
        << g->describe();
}

INSTANTIATE_TEST_SUITE_P(Presets, VmDivport,
                         ::testing::Values(DivisorCase{"CONFIG1", 11, 10472},
                                           DivisorCase{"CONFIG2", 23040, 5}),
                         [](const auto& p) {
                             return "Divisor" + std::to_string(p.param.divisor);
                         });

// ---- duotap

// duotap's script lines: configure at `baud` and capture for `seconds`,
// then show the capture and the status box and quit.
std::string duotapCapture(int baud, int seconds) {
    return "commit CONFIG\nset 1 8 " + std::to_string(baud) +
           "\ncommit SCONFI\nset 2 11 " + std::to_string(seconds) +
           "\ncommit REBRE\nprint 2 2\nprint 2 5\ncommit SORTIR\n";
}

// The guest side of a duotap capture: "@@capturing" once REBRE has
// flushed the ports and is reading them.
const char* const kDuotapCaptureCase =
    ". /lib.sh\n"
    "start duotap /s\n"
    "until_true capture holds /tmp/duotap.trace '\"Rebent....\"'"
    " && echo @@capturing\n"
    "finish\ncounts\n";

// Requests on COM1 and replies on COM2, every byte value on each port,
// as one exchange after another; the entries a capture must show.
struct Exchanges {
    std::vector<Bytes> bursts;  // COM1, COM2, COM1, ...
    std::vector<std::string> entries;
};

Exchanges requestsAndReplies() {
    Exchanges x;
    for (int k = 0; k < 16; ++k) {
        Bytes b;
        const char tag = k % 2 ? 'T' : 'R';
        // COM1 takes the values 0x00-0xff in rising order, COM2 falling.
        for (int i = 0; i < 32; ++i) {
            const int n = (k / 2) * 32 + i;
            const auto v = static_cast<std::uint8_t>(k % 2 ? 255 - n : n);
            b.push_back(v);
            x.entries.push_back(tag + hex(v));
        }
        x.bursts.push_back(b);
    }
    return x;
}

// Plays the exchanges, a burst at the line's pace and a silence between.
void play(Guest& g, const Exchanges& x, int byteUs, int silenceMs) {
    for (std::size_t k = 0; k < x.bursts.size(); ++k) {
        ASSERT_TRUE(g.pace(k % 2 ? 2 : 1, x.bursts[k], byteUs));
        g.pump(silenceMs);
    }
}

// At 10400 baud: the popup tells the rate the UART really makes, which is
// the rate the emulator computes from the latches the 8250 driver wrote;
// request/reply exchanges come out in the order sent, every byte value
// intact on both ports.
TEST_P(VmLines, DuotapAt10400ShowsTheRateTheOrderAndEveryByte) {
    Boot b = lines();
    b.files["s"] = duotapCapture(10400, 3);
    b.caseScript = kDuotapCaptureCase;
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->awaitConsole("@@capturing", 60000)) << g->describe();
    const Exchanges x = requestsAndReplies();
    play(*g, x, 960, 30);
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    EXPECT_THAT(popups(out),
                ElementsAre("Atenció! BaudRate Real | 10472.73 bauds"));
    // The popup keeps the 16550's figure on any line.  The UARTs run at
    // it; the FTDI adapters at what their divisor makes of 10400.
    if (uart()) {
        const std::vector<long> rates = g->rates();
        EXPECT_GE(std::count(rates.begin(), rates.end(), 10472L), 2)
            << g->describe();
    } else {
        EXPECT_THAT(g->adapterRates(), Contains(kFtdi10400)) << g->describe();
    }
    EXPECT_THAT(entries(box(out, 2, 2)), ElementsAreArray(x.entries)) << out;
}

// A break from COM1's far end comes into the capture as the byte the
// driver hands on for it (0x00, in its place among the line's bytes) and
// is counted after the capture under the legend.
TEST_P(VmLines, DuotapTakesABreakIntoTheCaptureAndCountsIt) {
    if (!uart())
        GTEST_SKIP() << "the emulator's FTDI model sends a break as a status "
                        "packet without its byte, of which ftdi_sio hands "
                        "on and counts nothing (tried: no byte, 0 breaks)";
    Boot b = lines();
    b.files["s"] = duotapCapture(9600, 2);
    b.caseScript = kDuotapCaptureCase;
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->awaitConsole("@@capturing", 60000)) << g->describe();
    ASSERT_TRUE(g->pace(1, {0x61, 0x62}, 1100));
    g->pump(20);
    ASSERT_TRUE(g->sendBreak(1));
    g->pump(20);
    ASSERT_TRUE(g->pace(1, {0x63, 0x64}, 1100));
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    EXPECT_THAT(entries(box(out, 2, 2)),
                ElementsAre("R61", "R62", "R00", "R63", "R64"))
        << out;
    EXPECT_THAT(box(out, 2, 5), Contains("COM1: 1 senyal de break")) << out;
}

// ---- nothing on the lines but the far ends

// Both far ends talk until the console holds `needle`: about every 2 ms
// each sends its next byte (every value in turn), as a line does, so
// only when the emulator has taken the one before.  While a port is
// closed its UART's FIFO fills and the far end falls silent, as a real
// UART would lose what follows; nothing piles up for the open.
bool talkUntil(Guest& g, std::string_view needle, int timeoutMs) {
    std::uint8_t v = 0;
    for (int waited = 0; waited < timeoutMs; waited += 2) {
        for (int com : {1, 2})
            if (g.unread(com) == 0 &&
                !g.send(com, {static_cast<std::uint8_t>(com == 1 ? v : ~v)}))
                return false;
        ++v;
        if (g.awaitConsole(needle, 2)) return true;
    }
    return false;
}

struct QuietCase {
    const char* name;
    Lines lines;
    const char* program;
    const char* script;  // "-": none
    const char* args;    // variables and arguments after the script
    // What used the ports once before the link talks: "program" for a
    // run of the case's own program, else a shell line.
    const char* firstUse;
    friend void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }
};

class VmQuiet : public Vm, public ::testing::WithParamInterface<QuietCase> {};

// While the link talks on both lines from before the open until after the
// close, no program puts a byte on either: the 8250 driver's transmit
// counts stay 0 and neither far end reads anything.  The ports were used
// once before, while the line was silent, as after any first use: the
// 8250 and usb-serial drivers hand an open the settings the last close
// left, and those are quiet from the open's first instant.  (The first
// open after boot or plug-in finds the driver's own, which echo: see
// VmLines.ThePortKeepsTheSettingsTheLastCloseLeft.)
TEST_P(VmQuiet, NoProgramTransmitsWhileTheLinkTalks) {
    const QuietCase& c = GetParam();
    Boot b;
    b.lines = c.lines;
    if (std::string(c.script) != "-") b.files["s"] = c.script;
    const std::string run = std::string("start ") + c.program + " " +
                            (std::string(c.script) == "-" ? "-" : "/s") + " " +
                            c.args + "\n";
    const std::string firstUse =
        std::string(c.firstUse) == "program"
            ? run + "wait $pid\necho \"@@used $?\"\n"
            : std::string(c.firstUse) + "\necho \"@@used $?\"\n";
    b.caseScript = ". /lib.sh\n" + firstUse + "echo @@talk\nread -r go\n" +
                   run + "finish\necho @@closed\ncounts\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->awaitConsole("@@talk", 60000)) << g->describe();
    ASSERT_TRUE(talkUntil(*g, "@@talk", 10));  // the link talks first
    ASSERT_TRUE(g->tell("go"));
    ASSERT_TRUE(talkUntil(*g, "@@closed", 60000)) << g->describe();
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "used"), ElementsAre("0")) << out;
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    EXPECT_THAT(g->received(1), IsEmpty()) << out;
    EXPECT_THAT(g->received(2), IsEmpty()) << out;
    if (c.lines == Lines::uart) {
        EXPECT_THAT(marks(out, "tx0"), ElementsAre("0")) << out;
        EXPECT_THAT(marks(out, "tx1"), ElementsAre("0")) << out;
        // The lines really talked to the program.
        EXPECT_THAT(marks(out, "rx0"), Not(ElementsAre("0"))) << out;
    }
}

const char* const kDuotapQuiet =
    "commit CONFIG\nset 1 8 10400\ncommit SCONFI\n"
    "set 2 11 1\ncommit REBRE\ncommit SORTIR\n";
const char* const kDivportQuiet =
    "commit CONFIG1\ncommit SCONFI\ncommit REBRE\ncommit SORTIR\n";
const char* const kDivportHw = "RTE_PORTIO=hw RTE_PORTIO_DEV=/dev/port";
const char* const kTaprecQuiet =
    "--baud 10400 --seconds 1 --force -o /tmp/rec.csv";

// What a user can do before tapping a port nothing opened since boot or
// plug-in (the README shows it, and a udev rule running it): the same
// bits off that our close leaves off.
const char* const kQuietStty =
    "for d in \"$RTE_COM1\" \"$RTE_COM2\"; do stty -F \"$d\" -echo -echoe"
    " -echok -echonl -echoctl -echoke -echoprt -ixon -ixoff || exit 1; done";

INSTANTIATE_TEST_SUITE_P(
    UsedOnce, VmQuiet,
    ::testing::Values(QuietCase{"DuotapUart16550", Lines::uart, "duotap",
                                kDuotapQuiet, "", "program"},
                      QuietCase{"DivportUart16550", Lines::uart, "divport",
                                kDivportQuiet, kDivportHw, "program"},
                      QuietCase{"TaprecUart16550", Lines::uart, "taprec", "-",
                                kTaprecQuiet, "program"},
                      QuietCase{"DuotapFtdi", Lines::ftdi, "duotap",
                                kDuotapQuiet, "", "program"},
                      QuietCase{"DivportFtdi", Lines::ftdi, "divport",
                                kDivportQuiet, "", "program"},
                      QuietCase{"TaprecFtdi", Lines::ftdi, "taprec", "-",
                                kTaprecQuiet, "program"},
                      QuietCase{"DuotapUart16550AfterStty", Lines::uart,
                                "duotap", kDuotapQuiet, "", kQuietStty},
                      QuietCase{"DuotapFtdiAfterStty", Lines::ftdi, "duotap",
                                kDuotapQuiet, "", kQuietStty}),
    [](const auto& p) { return std::string(p.param.name); });

// The words of `stty -a`'s marked line.
std::vector<std::string> sttyWords(const std::string& out,
                                   std::string_view name) {
    const std::vector<std::string> m = marks(out, name);
    std::vector<std::string> v;
    if (m.size() != 1) return v;
    std::string w;
    for (char ch : m[0] + " ") {
        if (ch == ' ' || ch == ';') {
            if (!w.empty()) v.push_back(w);
            w.clear();
        } else {
            w += ch;
        }
    }
    std::sort(v.begin(), v.end());
    return v;
}

// The kernel keeps a closed port's settings and hands them to its next
// open.  A port nothing opened since boot or plug-in has the driver's
// own, which echo (what comes in the microseconds before a program's
// first settings goes back out: the README's wiring section tells what
// that did here and what a user can do).  After one run of ours it has
// the settings it had before but for the echo and the XON/XOFF, every
// other one as found, so that the next open is quiet from its start.
TEST_P(VmLines, ThePortKeepsTheSettingsTheLastCloseLeft) {
    Boot b = lines();
    b.caseScript =
        ". /lib.sh\n"
        "for n in 1 2; do eval d=\\$RTE_COM$n; echo \"@@before$n $(stty -F "
        "$d -a | tr '\\n' ' ')\"; done\n"
        "start taprec - --baud 10400 --seconds 1 -o /tmp/rec.csv\nfinish\n"
        "for n in 1 2; do eval d=\\$RTE_COM$n; echo \"@@after$n $(stty -F "
        "$d -a | tr '\\n' ' ')\"; done\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    const std::vector<std::string> speaking = {"echo",    "echoe",   "echok",
                                               "echonl",  "echoctl", "echoke",
                                               "echoprt", "ixon",    "ixoff"};
    for (const char* n : {"1", "2"}) {
        SCOPED_TRACE(std::string("COM") + n);
        const std::vector<std::string> before =
            sttyWords(out, std::string("before") + n);
        const std::vector<std::string> after =
            sttyWords(out, std::string("after") + n);
        ASSERT_FALSE(before.empty()) << out;
        // The driver's own settings echo and take XON/XOFF.
        for (const char* on : {"echo", "echoe", "echok", "echoctl", "echoke",
                               "ixon", "icanon", "isig", "opost"})
            EXPECT_THAT(before, Contains(on)) << out;
        // Given back: every speaking bit off, every other word as found.
        std::vector<std::string> want;
        for (const std::string& w : before) {
            const bool off = w[0] == '-';
            const std::string bare = off ? w.substr(1) : w;
            want.push_back(std::find(speaking.begin(), speaking.end(), bare) !=
                                   speaking.end()
                               ? "-" + bare
                               : w);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(after, want) << out;
    }
}

// ---- settings, flags and other openers

// The rates the UART traced with their parity letter, as "10472 E"
// (the emulator has no letter for mark and space: it shows them as odd
// and even).
std::vector<std::string> uartSettings(const Guest& g) {
    std::vector<std::string> v;
    for (const std::string& l : g.rateLines()) {
        const std::size_t b = l.find("baudrate="), p = l.find("parity='");
        if (b == std::string::npos || p == std::string::npos) continue;
        v.push_back(std::to_string(std::atol(l.c_str() + b + 9)) + " " +
                    l.substr(p + 8, 1));
    }
    return v;
}

// Each rate with each parity, applied one after the other in one run: the
// driver holds 5, 10400 and 115200 baud with every parity, and the UART
// runs at what its divisor makes of them; 230400 is beyond the UART's
// 115200, so the open is refused with the cause, on both ports, in the
// status box and on stderr.
TEST_F(Vm, SettingsTheDriverHoldsAreTakenTheOthersRefusedWithTheCause) {
    struct Rate {
        int asked;
        long made;  // by the UART, as the emulator computes it
        bool held;
    };
    const Rate rates[] = {{5, 5, true},
                          {10400, 10472, true},
                          {115200, 115200, true},
                          {230400, 0, false}};
    const char* const letters = "NOE";  // none, odd, even
    std::string script;
    for (const Rate& r : rates)
        for (int parity = 0; parity <= 4; ++parity)
            script += "commit CONFIG\nset 1 8 " + std::to_string(r.asked) +
                      "\nset 1 4 " + std::to_string(parity) +
                      "\ncommit SCONFI\nprint 2 5\n";
    Boot b;
    b.files["s"] = script + "commit SORTIR\n";
    b.caseScript = ". /lib.sh\nstart duotap /s\nfinish\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;

    // What the refusal's parentheses say of the UART's reach is the rate
    // table's; here it must be there, after the device and the rate.
    std::vector<std::string> want, errs;
    for (const Rate& r : rates)
        for (int parity = 0; parity <= 4; ++parity) {
            if (r.held) {
                want.push_back("Configurat!");
                continue;
            }
            const std::string a = std::to_string(r.asked);
            for (int port : {1, 2}) {
                const std::string com = "COM" + std::to_string(port),
                                  dev = "/dev/ttyS" + std::to_string(port - 1);
                want.push_back("No s'ha pogut obrir " + com + " (" + dev +
                               "): el dispositiu no admet " + a + " bauds (");
                errs.push_back(com + ": " + dev +
                               ": the device does not take " + a + " baud (");
            }
        }
    // Each status box printed, its lines up to a cause's parenthesis.
    auto cut = [](const std::string& l) {
        const std::size_t p = l.find(" bauds (");
        const std::size_t q = l.find(" baud (");
        if (p != std::string::npos) return l.substr(0, p + 8);
        if (q != std::string::npos) return l.substr(0, q + 7);
        return l;
    };
    std::vector<std::string> got, gotErrs;
    const std::vector<std::string> all = lines(out);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].rfind("text 2 5: ", 0) == 0) {
            const int n = std::atoi(all[i].c_str() + 10);
            for (int k = 1; k <= n && i + k < all.size(); ++k)
                got.push_back(cut(all[i + k].substr(1, all[i + k].size() - 2)));
        }
    for (const std::string& e : marks(out, "err")) gotErrs.push_back(cut(e));
    EXPECT_EQ(got, want) << out;
    EXPECT_EQ(gotErrs, errs) << out;

    // The UARTs ran at what each held setting makes, with its parity.
    const std::vector<std::string> uart = uartSettings(*g);
    for (const Rate& r : rates)
        for (int parity = 0; parity <= 2; ++parity)
            if (r.held) {
                EXPECT_THAT(uart, Contains(std::to_string(r.made) + " " +
                                           letters[parity]))
                    << r.asked << " baud, parity " << parity;
            }
}

// The driver's flags of both UARTs (sysfs, ASYNC_* bits: low latency is
// 0x2000) before a capture, while it runs and after the program ended:
// what the open changed is given back.
TEST_F(Vm, TheLowLatencyFlagIsGivenBack) {
    Boot b;
    b.files["s"] = duotapCapture(10400, 1);
    b.caseScript =
        ". /lib.sh\n"
        "flags() { for l in 0 1; do echo \"@@$1$l $(cat "
        "/sys/class/tty/ttyS$l/flags)\"; done; }\n"
        "flags before\n"
        "start duotap /s\n"
        "until_true capture holds /tmp/duotap.trace '\"Rebent....\"' && flags "
        "during\n"
        "finish\nflags after\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    for (const char* l : {"0", "1"}) {
        const std::vector<std::string> before =
            marks(out, std::string("before") + l);
        ASSERT_EQ(before.size(), 1u) << out;
        EXPECT_EQ(marks(out, std::string("after") + l), before)
            << "ttyS" << l << ", while capturing: "
            << ::testing::PrintToString(marks(out, std::string("during") + l))
            << "\n"
            << out;
    }
}

// A second program asking for a port duotap is capturing on is refused,
// with the device and the cause, and the capture goes on undisturbed.
TEST_P(VmLines, ASecondProgramIsToldThePortIsTaken) {
    Boot b = lines();
    b.files["s"] = duotapCapture(9600, 3);
    b.caseScript =
        ". /lib.sh\n"
        "start duotap /s\nfirst=$pid\n"
        "until_true capture holds /tmp/duotap.trace '\"Rebent....\"' || exit "
        "1\n"
        "start taprec - --seconds 1 -o /tmp/rec.csv\nfinish\n"
        "pid=$first prog=duotap\nfinish\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    finish(*g);
    const std::string out = g->caseOutput();
    const std::vector<std::string> status = marks(out, "status");
    ASSERT_EQ(status.size(), 2u) << out;
    EXPECT_NE(status[0], "0") << "taprec beside a capture\n" << out;
    EXPECT_EQ(status[1], "0") << out;
    EXPECT_THAT(marks(out, "err"),
                Contains(HasSubstr("COM1: " + dev(1) + ": in use by duotap")))
        << out;
}

// taprec's csv rows come in the order the exchanges were sent, every byte
// value intact on both ports, and their times never run backwards.
TEST_P(VmLines, TaprecsCsvKeepsTheOrderSent) {
    Boot b = lines();
    b.caseScript =
        ". /lib.sh\n"
        "start taprec - --baud 10400 --seconds 3 --format csv -o /tmp/rec.csv\n"
        "until_true start holds /tmp/taprec.err 'recording COM1' && echo "
        "@@recording\n"
        "finish\nsed 's/^/@@csv /' /tmp/rec.csv\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->awaitConsole("@@recording", 60000)) << g->describe();
    const Exchanges x = requestsAndReplies();
    play(*g, x, 960, 30);
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    std::vector<double> times;
    const std::vector<std::string> got = csvEntries(out, &times);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i], times[i - 1]) << "row " << i << "\n" << out;
    EXPECT_THAT(got, ElementsAreArray(x.entries)) << out;
}

// taprec takes a break from the far end into the recording (0x00 in its
// place) and tells it in its summary with the other line errors.
TEST_P(VmLines, TaprecTakesABreakAndTellsTheCounts) {
    if (!uart())
        GTEST_SKIP() << "the emulator's FTDI model sends a break as a status "
                        "packet without its byte, of which ftdi_sio hands "
                        "on and counts nothing (tried: no byte, 0 breaks)";
    Boot b = lines();
    b.caseScript =
        ". /lib.sh\n"
        "start taprec - --baud 9600 --seconds 2 --format csv -o /tmp/rec.csv\n"
        "until_true start holds /tmp/taprec.err 'recording COM1' && echo "
        "@@recording\n"
        "finish\nsed 's/^/@@csv /' /tmp/rec.csv\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->awaitConsole("@@recording", 60000)) << g->describe();
    ASSERT_TRUE(g->pace(1, {0x61, 0x62}, 1100));
    g->pump(20);
    ASSERT_TRUE(g->sendBreak(1));
    g->pump(20);
    ASSERT_TRUE(g->pace(1, {0x63, 0x64}, 1100));
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    EXPECT_THAT(csvEntries(out), ElementsAre("R61", "R62", "R00", "R63", "R64"))
        << out;
    EXPECT_THAT(marks(out, "err"),
                Contains(HasSubstr("COM1 " + dev(1) +
                                   ": 5 bytes, 0 framing errors, "
                                   "0 parity errors, 0 overruns (bytes lost), "
                                   "1 breaks")))
        << out;
}

struct ReaderCase {
    const char* name;
    Lines lines;
    const char* program;
    const char* script;  // "-": none
    const char* args;
    const char* started;  // a guest command that waits for the capture
    friend void PrintTo(const ReaderCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class VmLateReader : public Vm,
                     public ::testing::WithParamInterface<ReaderCase> {};

// A reader that opens COM1 in the middle of a capture or a recording
// takes bytes from it; the program tells so (the status box, the
// summary) and taprec ends non-zero.
TEST_P(VmLateReader, AReaderOpeningMidCaptureIsTold) {
    const ReaderCase& c = GetParam();
    Boot b;
    b.lines = c.lines;
    const std::string com1 =
        c.lines == Lines::uart ? "/dev/ttyS0" : "/dev/ttyUSB0";
    if (std::string(c.script) != "-") b.files["s"] = c.script;
    b.caseScript =
        std::string(". /lib.sh\n") + "start " + c.program + " " +
        (std::string(c.script) == "-" ? "-" : "/s") + " " + c.args + "\n" +
        c.started +
        " || exit 1\n"
        "cat " +
        com1 +
        " >/tmp/cat.out & reader=$!\n"
        "until_true reader has_open $reader " +
        com1 +
        " && echo @@reader\n"
        "finish\nkill $reader\necho \"@@took $(wc -c </tmp/cat.out)\"\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->awaitConsole("@@reader", 60000)) << g->describe();
    Bytes far;
    for (int i = 0; i < 200; ++i)
        far.push_back(static_cast<std::uint8_t>('a' + i % 26));
    ASSERT_TRUE(g->pace(1, far, 1000));
    finish(*g);
    const std::string out = g->caseOutput();
    const std::vector<std::string> status = marks(out, "status");
    ASSERT_EQ(status.size(), 1u) << out;
    if (std::string(c.program) == "taprec") {
        EXPECT_NE(status[0], "0") << out;
        EXPECT_THAT(marks(out, "err"),
                    Contains(HasSubstr(com1 + ": opened by cat (pid ")))
            << out;
    } else {
        const std::vector<std::string> box5 = box(out, 2, 5);
        EXPECT_THAT(box5, Contains(HasSubstr("COM1: cat (pid "))) << out;
    }
}

const char* const kDuotapLong =
    "commit CONFIG\nset 1 8 10400\ncommit SCONFI\n"
    "set 2 11 4\ncommit REBRE\nprint 2 5\ncommit SORTIR\n";
const char* const kDuotapStarted =
    "until_true capture holds /tmp/duotap.trace '\"Rebent....\"'";
const char* const kTaprecLong = "--baud 10400 --seconds 4 -o /tmp/rec.csv";
const char* const kTaprecStarted =
    "until_true start holds /tmp/taprec.err 'recording COM1'";

INSTANTIATE_TEST_SUITE_P(
    Programs, VmLateReader,
    ::testing::Values(ReaderCase{"DuotapUart16550", Lines::uart, "duotap",
                                 kDuotapLong, "", kDuotapStarted},
                      ReaderCase{"TaprecUart16550", Lines::uart, "taprec", "-",
                                 kTaprecLong, kTaprecStarted},
                      ReaderCase{"DuotapFtdi", Lines::ftdi, "duotap",
                                 kDuotapLong, "", kDuotapStarted},
                      ReaderCase{"TaprecFtdi", Lines::ftdi, "taprec", "-",
                                 kTaprecLong, kTaprecStarted}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- FTDI adapters only

// Each adapter's latency timer (sysfs, ms) before a program and after it
// ended: every program gives back what its open changed.
struct TimerCase {
    const char* name;
    const char* program;
    const char* script;
    const char* args;
    friend void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }
};

class VmLatencyTimer : public Vm,
                       public ::testing::WithParamInterface<TimerCase> {};

TEST_P(VmLatencyTimer, EachAdaptersLatencyTimerIsAsFoundAfterTheProgram) {
    const TimerCase& c = GetParam();
    Boot b;
    b.lines = Lines::ftdi;
    if (std::string(c.script) != "-") b.files["s"] = c.script;
    b.caseScript =
        std::string(". /lib.sh\n") +
        "timers() { for l in 0 1; do echo \"@@$1$l $(cat "
        "/sys/bus/usb-serial/devices/ttyUSB$l/latency_timer)\"; done; }\n"
        "timers before\nstart " +
        c.program + " " + (std::string(c.script) == "-" ? "-" : "/s") + " " +
        c.args + "\nfinish\ntimers after\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    for (const char* l : {"0", "1"}) {
        const std::vector<std::string> before =
            marks(out, std::string("before") + l);
        ASSERT_EQ(before.size(), 1u) << out;
        EXPECT_EQ(marks(out, std::string("after") + l), before)
            << "ttyUSB" << l << "\n"
            << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, VmLatencyTimer,
    ::testing::Values(TimerCase{"Duotap", "duotap", kDuotapQuiet, ""},
                      TimerCase{"Divport", "divport", kDivportQuiet, ""},
                      TimerCase{"Taprec", "taprec", "-", kTaprecQuiet}),
    [](const auto& p) { return std::string(p.param.name); });

// On the adapters: 5 baud is below what an FTDI chip can divide its clock
// down to, so it is refused with the cause on both ports; 10400, 115200
// and 230400 are held with each parity, the adapters set to what their
// divisors make of them (the emulator's model tells it).
TEST_F(Vm, FtdiRatesTheChipCannotMakeAreRefused) {
    struct Rate {
        int asked;
        long made;  // 0: refused
    };
    const Rate rates[] = {
        {5, 0}, {10400, kFtdi10400}, {115200, 115384}, {230400, 230769}};
    std::string script;
    for (const Rate& r : rates)
        for (int parity = 0; parity <= 4; ++parity)
            script += "commit CONFIG\nset 1 8 " + std::to_string(r.asked) +
                      "\nset 1 4 " + std::to_string(parity) +
                      "\ncommit SCONFI\nprint 2 5\n";
    Boot b;
    b.lines = Lines::ftdi;
    b.files["s"] = script + "commit SORTIR\n";
    b.caseScript = ". /lib.sh\nstart duotap /s\nfinish\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    std::vector<std::string> want;
    for (const Rate& r : rates)
        for (int parity = 0; parity <= 4; ++parity) {
            if (r.made) {
                want.push_back("Configurat!");
                continue;
            }
            for (int port : {1, 2})
                want.push_back("No s'ha pogut obrir COM" +
                               std::to_string(port) + " (/dev/ttyUSB" +
                               std::to_string(port - 1) +
                               "): el dispositiu no admet " +
                               std::to_string(r.asked) + " bauds (");
        }
    std::vector<std::string> got;
    const std::vector<std::string> all = lines(out);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].rfind("text 2 5: ", 0) == 0) {
            const int n = std::atoi(all[i].c_str() + 10);
            for (int k = 1; k <= n && i + k < all.size(); ++k) {
                std::string l = all[i + k].substr(1, all[i + k].size() - 2);
                const std::size_t p = l.find(" bauds (");
                got.push_back(p == std::string::npos ? l : l.substr(0, p + 8));
            }
        }
    EXPECT_EQ(got, want) << out;
    EXPECT_EQ(marks(out, "err").size(), 10u) << out;
    const std::vector<long> made = g->adapterRates();
    for (const Rate& r : rates)
        if (r.made) {
            EXPECT_GE(std::count(made.begin(), made.end(), r.made), 10)
                << r.asked << " baud\n"
                << g->describe();
        }
}

struct AdapterPreset {
    const char* preset;
    long made;  // what each adapter runs at; 0: the chip cannot make it
    friend void PrintTo(const AdapterPreset& c, std::ostream* os) {
        *os << c.preset;
    }
};

class VmDivportOnAdapters
    : public Vm,
      public ::testing::WithParamInterface<AdapterPreset> {};

// divport with direct I/O on adapters: the UARTs at 0x3f8 and 0x2f8 are
// not COM1 and COM2 then, so no latch of theirs is written (their rates
// stay the 9600 the kernel's probe left at boot, which the trace shows
// several times), and the popup and stderr say why.  The divisor's rate
// is asked of the adapters' driver instead: 10472.73 baud runs at what
// the chip's divisor makes of it; 5 baud, below what an FTDI chip can
// divide its clock down to, is refused with the cause and the adapters
// stay at the rate the open set.
TEST_P(VmDivportOnAdapters, TheOnboardUartsAreLeftAloneAndTheAdaptersAsked) {
    const AdapterPreset& c = GetParam();
    Boot b;
    b.lines = Lines::ftdi;
    b.files["s"] =
        std::string("commit ") + c.preset + "\ncommit SCONFI\ncommit SORTIR\n";
    b.caseScript =
        ". /lib.sh\nstart divport /s " + std::string(kDivportHw) + "\nfinish\n";
    auto g = boot(std::move(b));
    ASSERT_TRUE(g);
    finish(*g);
    const std::string out = g->caseOutput();
    EXPECT_THAT(marks(out, "status"), ElementsAre("0")) << out;
    EXPECT_THAT(g->rates(), Each(9600L)) << g->describe();
    const std::vector<long> made = g->adapterRates();
    if (c.made) {
        EXPECT_EQ(std::count(made.begin(), made.end(), c.made), 2)
            << g->describe();
    } else {
        EXPECT_THAT(made, Each(9600L)) << g->describe();
    }
    for (int com : {1, 2}) {
        const std::string named = "COM" + std::to_string(com) +
                                  " (/dev/ttyUSB" + std::to_string(com - 1) +
                                  ")";
        EXPECT_THAT(popups(out),
                    Contains(HasSubstr(named + " és un adaptador USB")))
            << out;
        EXPECT_THAT(marks(out, "err"),
                    Contains(HasSubstr(named + " is a USB adapter")))
            << out;
        // The refusal names the chip's reach, and the line stays.
        const std::string no =
            "COM" + std::to_string(com) + ": no es pot posar a 5 bauds (FTDI ";
        const std::string noEnglish =
            "COM" + std::to_string(com) + ": /dev/ttyUSB" +
            std::to_string(com - 1) + ": cannot set 5 baud (FTDI ";
        if (c.made) {
            EXPECT_THAT(popups(out), Not(Contains(HasSubstr(no)))) << out;
        } else {
            EXPECT_THAT(popups(out), Contains(HasSubstr(no))) << out;
            EXPECT_THAT(marks(out, "err"), Contains(HasSubstr(noEnglish)))
                << out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, VmDivportOnAdapters,
                         ::testing::Values(AdapterPreset{"CONFIG1", 10471},
                                           AdapterPreset{"CONFIG2", 0}),
                         [](const auto& p) {
                             return std::string(p.param.preset);
                         });

INSTANTIATE_TEST_SUITE_P(Lines, VmLines,
                         ::testing::Values(Lines::uart, Lines::ftdi), lineName);

}  // namespace
}  // namespace rte::test::vm

// Bad input to the real programs, a table of cases each: configuration
// values that no control offers, and resource files damaged as a whole
// (capture files and file names: bad_input_files_test.cpp).  Every run is
// a scripted run of the built program on pseudo-terminals; each case must
// end in a clear result, never a crash or a hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/divport_run.h"
#include "support/monitor_session.h"
#include "support/program_copy.h"
#include "support/pty.h"
#include "support/test_names.h"

namespace rte::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

std::string source(const std::string& relative) {
    return readWholeFile(std::string(RTE_SOURCE_DIR) + "/" + relative);
}

// ---- configuration values ---------------------------------------------------

// The settings a case changes, and where each program's configuration
// panel holds them (monitor, divport).
enum class Setting {
    baud,
    dataBits,
    parity,
    stopBits,
    inputQueue,
    outputQueue
};

struct Controls {
    int monitor, divport;
};
constexpr Controls kControls[] = {{8, 6}, {3, 3}, {4, 4},
                                  {2, 2}, {6, 8}, {7, 9}};

int monitorControl(Setting s) { return kControls[static_cast<int>(s)].monitor; }
int divportControl(Setting s) { return kControls[static_cast<int>(s)].divport; }

struct ConfigCase {
    const char* what;
    Setting setting;
    long long value;
    const char* rateText;  // what the monitor's real-rate popup says
    // Why the serial layer refuses the open; nullptr when it takes it.
    const char* refusal;
};

const ConfigCase kConfigCases[] = {
    {"good baseline", Setting::baud, 9600, "9600.00 bauds", nullptr},
    {"baud 0", Setting::baud, 0, "BaudRate no vàlid",
     "baud rate 0 (must be positive)"},
    {"baud -1", Setting::baud, -1, "BaudRate no vàlid",
     "baud rate -1 (must be positive)"},
    // Above 230400 no UART divisor gives the rate, but a line that takes
    // any rate (termios2) is opened at exactly that rate.
    {"baud 230401", Setting::baud, 230401,
     "Un UART estàndard no arriba a 230401 bauds", nullptr},
    {"baud 2147483647", Setting::baud, 2147483647,
     "Un UART estàndard no arriba a 2147483647 bauds", nullptr},
    {"data bits 4", Setting::dataBits, 4, "9600.00 bauds",
     "data bits 4 (5 to 8)"},
    {"data bits 9", Setting::dataBits, 9, "9600.00 bauds",
     "data bits 9 (5 to 8)"},
    {"parity 7", Setting::parity, 7, "9600.00 bauds",
     "parity 7 (0 none, 1 odd, 2 even, 3 mark, 4 space)"},
    {"parity -1", Setting::parity, -1, "9600.00 bauds",
     "parity -1 (0 none, 1 odd, 2 even, 3 mark, 4 space)"},
    {"stop bits 0", Setting::stopBits, 0, "9600.00 bauds",
     "stop bits 0 (1 or 2)"},
    {"stop bits 3", Setting::stopBits, 3, "9600.00 bauds",
     "stop bits 3 (1 or 2)"},
    {"input queue 0", Setting::inputQueue, 0, "9600.00 bauds",
     "input queue 0 (1 to 65536)"},
    {"input queue -1", Setting::inputQueue, -1, "9600.00 bauds",
     "input queue -1 (1 to 65536)"},
    {"input queue 10^9", Setting::inputQueue, 1000000000, "9600.00 bauds",
     "input queue 1000000000 (1 to 65536)"},
    {"input queue 65537", Setting::inputQueue, 65537, "9600.00 bauds",
     "input queue 65537 (1 to 65536)"},
    {"output queue 0", Setting::outputQueue, 0, "9600.00 bauds",
     "output queue 0 (1 to 65536)"},
    {"output queue -1", Setting::outputQueue, -1, "9600.00 bauds",
     "output queue -1 (1 to 65536)"},
    {"output queue 10^9", Setting::outputQueue, 1000000000, "9600.00 bauds",
     "output queue 1000000000 (1 to 65536)"},
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.what; }

// What the window says of a refused open: the device and the cause.
std::string refusedInWindow(const ConfigCase& c, int port,
                            const std::string& dev) {
    std::string cause = "valor no vàlid";
    if (c.setting == Setting::baud)
        cause += " (" + std::to_string(c.value) + " bauds)";
    return "No s'ha pogut obrir COM" + std::to_string(port) + " (" + dev +
           "): " + cause;
}

std::vector<std::string> refusalLines(const ConfigCase& c,
                                      const std::string& dev1,
                                      const std::string& dev2) {
    if (!c.refusal) return {};
    return {"COM1: " + dev1 + ": bad setting: " + c.refusal,
            "COM2: " + dev2 + ": bad setting: " + c.refusal};
}

// The real resource file with every ring open to typed values: the
// script then sets what no item of the panel offers.
bool placeWithOpenRings(const ProgramCopy& p, const std::string& uir,
                        const std::string& sourcePath) {
    const std::string text = source(sourcePath);
    return !text.empty() && p.writeResource(uir, withEditableRings(text));
}

class BadInputMonitorConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(BadInputMonitorConfig, GivesAClearResultAndAWorkingCapture) {
    const ConfigCase& c = GetParam();
    ProgramCopy prog("duotap");
    ASSERT_TRUE(prog.ok()) << prog.why();
    ASSERT_TRUE(placeWithOpenRings(prog, "tapcore.uir", "monitor/tapcore.uir"));
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    s.options.program = prog.exe();
    const bool taken = c.refusal == nullptr;
    // A taken open is looked at while the capture holds the lines open.
    s.start("commit CONFIG\nset 1 " +
            std::to_string(monitorControl(c.setting)) + " " +
            std::to_string(c.value) +
            "\ncommit SCONFI\nprint 2 5\nprint 2 4\n"
            "set 2 11 " +
            (taken ? "2" : "0") + "\ncommit REBRE\nprint 2 5\n");
    if (taken) {
        ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
        const long long baud = c.setting == Setting::baud ? c.value : 9600;
        for (int port : {1, 2}) {
            EXPECT_EQ(s.com(port).lineRate(), static_cast<unsigned>(baud))
                << "COM" << port;
            const auto attr = s.com(port).masterAttr();
            ASSERT_TRUE(attr.has_value());
            EXPECT_EQ(attr->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
            EXPECT_EQ(attr->c_cflag & (PARENB | CSTOPB), 0u);
        }
    }
    const RunResult r = s.finish();
    expectCleanEnd(r);
    EXPECT_THAT(
        popups(r.out),
        ElementsAre(std::string("Atenció! BaudRate Real | ") + c.rateText));
    const std::vector<std::string> status =
        taken ? std::vector<std::string>{"Configurat!"}
              : std::vector<std::string>{
                    refusedInWindow(c, 1, s.com(1).slavePath()),
                    refusedInWindow(c, 2, s.com(2).slavePath())};
    EXPECT_EQ(textRecord(r.out, 2, 5, 0), status);
    EXPECT_THAT(RunResult::lines(r.out),
                ::testing::Contains("ctrl 2 4: value=0 dimmed=0"));
    // After the capture the legend, and why the capture is empty: the
    // refusals, kept until the next apply.
    std::vector<std::string> legend{"COM1 R:", "COM2 T:"};
    if (!taken) legend.insert(legend.end(), status.begin(), status.end());
    EXPECT_EQ(textRecord(r.out, 2, 5, 1), legend);
    // One line per refused port, naming it, its device and the cause;
    // the capture after it adds nothing.
    EXPECT_EQ(r.errLines(),
              refusalLines(c, s.com(1).slavePath(), s.com(2).slavePath()))
        << r.err;
    const auto opens = traceCalls(r.trace, "OpenComConfig(");
    ASSERT_EQ(opens.size(), 2u);
    for (const std::string& o : opens) {
        EXPECT_THAT(o, HasSubstr(std::to_string(c.value)));
        EXPECT_EQ(o.substr(o.rfind(" = ") + 3, 1), taken ? "0" : "-") << o;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputMonitorConfig,
                         ::testing::ValuesIn(kConfigCases), NameFromWhat());

class BadInputDivportConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(BadInputDivportConfig, RefusedOpensArePoppedUpAndTheDumpGoesOn) {
    const ConfigCase& c = GetParam();
    ProgramCopy prog("divport");
    ASSERT_TRUE(prog.ok()) << prog.why();
    ASSERT_TRUE(placeWithOpenRings(prog, "divport.uir", "divisor/divport.uir"));
    PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok()) << com1.why() << com2.why();
    DivportRun run;
    ASSERT_TRUE(run.ok()) << run.why();
    run.setProgram(prog.exe());
    run.setEnv("RTE_COM1", com1.slavePath());
    run.setEnv("RTE_COM2", com2.slavePath());
    ASSERT_TRUE(run.start("commit CONFIG1\nset 1 " +
                          std::to_string(divportControl(c.setting)) + " " +
                          std::to_string(c.value) +
                          "\ncommit SCONFI\ncommit REBRE\nprint 2 2\n"));
    EXPECT_EQ(run.wait(), 0) << run.describe();
    std::vector<std::string> shown;
    for (const std::string& l : run.transcriptLines())
        if (l.rfind("popup ", 0) == 0) shown.push_back(l.substr(6));
    if (c.refusal)
        EXPECT_THAT(
            shown,
            ElementsAre(
                "Atenció! | " + refusedInWindow(c, 1, com1.slavePath()),
                "Atenció! | " + refusedInWindow(c, 2, com2.slavePath())));
    else
        EXPECT_THAT(shown, IsEmpty());
    EXPECT_EQ(RunResult::lines(run.stderrText()),
              refusalLines(c, com1.slavePath(), com2.slavePath()))
        << run.stderrText();
    // Both latches are still written, and the dump shows two empty queues.
    EXPECT_EQ(run.count("outpw("), 2);
    EXPECT_THAT(run.printed(2, 2), ElementsAre("1: ", "2: "));
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputDivportConfig,
                         ::testing::ValuesIn(kConfigCases), NameFromWhat());

// ---- damaged resource files -------------------------------------------------

int lineAt(const std::string& text, std::size_t pos) {
    return 1 + static_cast<int>(std::count(
                   text.begin(),
                   text.begin() + static_cast<long>(std::min(pos, text.size())),
                   '\n'));
}

struct Damage {
    std::string bytes;  // what the file then holds
    int line = 0;       // where the reader must place the fault; 0: any
};

struct ResourceCase {
    const char* what;
    Damage (*damage)(const std::string& good);
    // The cause as the program words it (after "PATH: "), or nullptr when
    // the TOML reader words it: then only "PATH:LINE: " is ours.
    const char* cause;
    enum class Place { file, folder, fifo, unreadable } place = Place::file;
};

std::size_t firstNonAscii(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return i;
    return std::string::npos;
}

const ResourceCase kResourceCases[] = {
    {"truncated inside an item list",
     [](const std::string& g) {
         const std::string t = g.substr(0, g.find("items = [") + 20);
         return Damage{t, lineAt(t, t.size())};
     },
     nullptr},
    {"cut inside a UTF-8 letter",
     [](const std::string& g) {
         const std::string t = g.substr(0, firstNonAscii(g) + 1);
         return Damage{t, lineAt(t, t.size())};
     },
     nullptr},
    {"a zero byte inside a caption",
     [](const std::string& g) {
         std::string t = g;
         const std::size_t at = t.find("caption = \"") + 12;
         t[at] = '\0';
         return Damage{t, lineAt(t, at)};
     },
     nullptr},
    {"a block of zero bytes",
     [](const std::string& g) {
         std::string t = g;
         const std::size_t at = t.find('\n', t.size() / 2) + 1;
         t.replace(at, 1024, std::string(1024, '\0'));
         return Damage{t, lineAt(t, at)};
     },
     nullptr},
    {"Latin 1 letters, not UTF-8",
     [](const std::string& g) {
         // The first two-byte letter (à é ó ...) as its one Latin 1 byte.
         std::string t = g;
         const std::size_t at = firstNonAscii(t);
         const unsigned char b0 = static_cast<unsigned char>(t[at]),
                             b1 = static_cast<unsigned char>(t[at + 1]);
         t.replace(at, 2, 1,
                   static_cast<char>(((b0 & 0x03) << 6) | (b1 & 0x3f)));
         return Damage{t, lineAt(t, at)};
     },
     nullptr},
    {"binary garbage",
     [](const std::string&) {
         std::mt19937 gen(7);
         std::string t(8192, '\0');
         for (char& ch : t) ch = static_cast<char>(gen() & 0xff);
         return Damage{t, 0};
     },
     nullptr},
    {"line ends turned into bare CRs",
     [](const std::string& g) {
         std::string t = g;
         std::replace(t.begin(), t.end(), '\n', '\r');
         return Damage{t, 1};
     },
     nullptr},
    // Far beyond any panel's file: refused before the parser sees it.
    {"two megabytes of nested brackets",
     [](const std::string&) {
         return Damage{"x = " + std::string(2 << 20, '['), 0};
     },
     "longer than 1048576 bytes"},
    {"eight megabytes of comments then cut short",
     [](const std::string& g) {
         std::string t;
         const std::string comment = "# " + std::string(77, 'x') + "\n";
         while (t.size() < (8u << 20)) t += comment;
         // Cut after a key's "=", a third of the way in: a value is
         // missing wherever the third falls in the file.
         t += g.substr(0, g.find('=', g.size() / 3) + 1);
         return Damage{t, 0};
     },
     "longer than 1048576 bytes"},
    {"the whole file twice over (a botched copy)",
     [](const std::string& g) {
         // The first panel appears again at its place in the second copy.
         return Damage{
             g + g, lineAt(g, g.size()) - 1 + lineAt(g, g.find("[[panel]]"))};
     },
     nullptr},
    {"emptied",
     [](const std::string&) {
         return Damage{"", 0};
     },
     "no panel 2"},
    {"a folder in its place", [](const std::string&) { return Damage{}; },
     "a folder, not a file", ResourceCase::Place::folder},
    {"a FIFO in its place", [](const std::string&) { return Damage{}; },
     "not a regular file", ResourceCase::Place::fifo},
    {"no read permission",
     [](const std::string& g) {
         return Damage{g, 0};
     },
     "Permission denied", ResourceCase::Place::unreadable},
};

void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.what; }

struct ProgramFiles {
    const char* program;
    const char* uir;
    const char* sourcePath;
};

const ProgramFiles kPrograms[] = {
    {"duotap", "tapcore.uir", "monitor/tapcore.uir"},
    {"divport", "divport.uir", "divisor/divport.uir"},
};

void PrintTo(const ProgramFiles& f, std::ostream* os) { *os << f.program; }

class BadInputResource
    : public ::testing::TestWithParam<std::tuple<ProgramFiles, ResourceCase>> {
};

TEST_P(BadInputResource, EndsWithStatus255AndOneLineNamingTheFile) {
    const auto& [files, c] = GetParam();
    ProgramCopy prog(files.program);
    ASSERT_TRUE(prog.ok()) << prog.why();
    const std::string good = source(files.sourcePath);
    ASSERT_FALSE(good.empty());
    const Damage d = c.damage(good);
    const std::string path = prog.path(files.uir);
    RunOptions o;
    o.program = prog.exe();
    if (c.place == ResourceCase::Place::folder) {
        ASSERT_TRUE(fs::create_directory(path));
    } else if (c.place == ResourceCase::Place::fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
        ASSERT_TRUE(prog.writeResource(files.uir, d.bytes));
        if (c.place == ResourceCase::Place::unreadable) {
            ASSERT_EQ(::chmod(path.c_str(), 0), 0);
            withoutPermissionOverride(o);
        }
    }
    PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok());
    o.env["RTE_COM1"] = com1.slavePath();
    o.env["RTE_COM2"] = com2.slavePath();
    o.script = "commit CONFIG\ncommit CONFIG1\ncommit SCONFI\n";
    o.timeoutMs = 60000;
    const RunResult r = runProgram(o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0) << r.describe();
    EXPECT_EQ(r.status, 255) << r.describe();
    const std::vector<std::string> err = r.errLines();
    ASSERT_EQ(err.size(), 1u) << r.err;
    if (c.cause) {
        EXPECT_EQ(err[0].substr(0, path.size() + 2 + std::strlen(c.cause)),
                  path + ": " + c.cause);
    } else {
        const std::string head =
            path + ":" + (d.line ? std::to_string(d.line) : "") + ":";
        if (d.line)
            EXPECT_EQ(err[0].substr(0, head.size()), head) << err[0];
        else
            EXPECT_THAT(err[0], MatchesRegex(".*:[0-9]+: .+")) << err[0];
        EXPECT_EQ(err[0].rfind(path + ":", 0), 0u) << err[0];
        EXPECT_GT(err[0].size(), head.size() + 2) << "a cause follows";
    }
    EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer")));
    // Nothing shown, no port touched: the run stopped at the first load.
    EXPECT_EQ(r.out, "");
    for (const std::string& l : r.traceLines())
        EXPECT_TRUE(l.rfind("InitRunTime(", 0) == 0 ||
                    l.rfind("LoadPanel(", 0) == 0)
            << l;
    EXPECT_EQ(traceCalls(r.trace, "LoadPanel(").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInputResource,
    ::testing::Combine(::testing::ValuesIn(kPrograms),
                       ::testing::ValuesIn(kResourceCases)),
    [](const auto& p) {
        return testName(std::string(std::get<0>(p.param).program) + " " +
                        std::get<1>(p.param).what);
    });

// What an editor on another system leaves is no damage: a UTF-8
// byte-order mark (the TOML reader skips it) and CR LF line ends.  The
// program runs as with the plain file.
struct AcceptedCase {
    const char* what;
    std::string (*change)(const std::string& good);
};

std::string crlf(const std::string& g) {
    std::string t;
    for (char ch : g)
        t += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return t;
}

const AcceptedCase kAcceptedCases[] = {
    {"byte-order mark",
     [](const std::string& g) { return "\xef\xbb\xbf" + g; }},
    {"CR LF line ends", [](const std::string& g) { return crlf(g); }},
    {"both", [](const std::string& g) { return "\xef\xbb\xbf" + crlf(g); }},
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.what; }

class BadInputResourceAccepted : public ::testing::TestWithParam<AcceptedCase> {
};

TEST_P(BadInputResourceAccepted, RunsAsWithThePlainFile) {
    ProgramCopy prog("duotap");
    ASSERT_TRUE(prog.ok()) << prog.why();
    ASSERT_TRUE(prog.writeResource(
        "tapcore.uir", GetParam().change(source("monitor/tapcore.uir"))));
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    s.options.program = prog.exe();
    const RunResult r =
        s.run("commit CONFIG\nprint 1 8\ncommit SCONFI\nprint 2 5\n");
    expectCleanEnd(r);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(RunResult::lines(r.out),
                ::testing::Contains("ctrl 1 8: value=9600 dimmed=0"));
    EXPECT_EQ(textRecord(r.out, 2, 5),
              (std::vector<std::string>{"Configurat!"}));
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputResourceAccepted,
                         ::testing::ValuesIn(kAcceptedCases), NameFromWhat());

}  // namespace
}  // namespace rte::test

// The platform's result codes and its one diagnostics path: every code
// distinct and named, the line a report makes (escaped, one write), and
// failures of the API reaching the engine's sink with the backends there
// are, read by the test without touching the process's stderr.
#include "util/diagnostics.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform.h"
#include "support/api_engine.h"
#include "ui/report_text.h"
#include "ui/window_reports.h"
#include "util/result.h"

namespace rte {
namespace {

using ::testing::ElementsAre;

TEST(ResultCodes, EveryCodeIsDistinctNegativeAndNamed) {
    std::set<int> values;
    std::set<std::string_view> names;
    for (const CodeInfo& c : allCodes()) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.code, 0);
        EXPECT_TRUE(values.insert(c.code).second) << "value used twice";
        EXPECT_TRUE(names.insert(c.name).second) << "name used twice";
        EXPECT_EQ(codeName(c.code), c.name);
        EXPECT_EQ(codeMessage(c.code), c.message);
        EXPECT_FALSE(c.message.empty());
        // Short, and one word as the trace prints it.
        EXPECT_EQ(c.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"),
                  std::string_view::npos);
    }
    EXPECT_EQ(values.size(), static_cast<std::size_t>(-kLastCode));
    // What the programs of ours have always seen: a read of a port that is
    // not open gives -1.
    EXPECT_EQ(kNotOpen, -1);
    EXPECT_EQ(kBadArgument, -2);
    for (int notACode : {0, 1, 250, kLastCode - 1, -1000})
        EXPECT_EQ(codeName(notACode), "") << notACode;
}

struct TextCase {
    Report report;
    const char* line;  // as written, newline included
};

const TextCase kTextCases[] = {
    {{kOpenFailed, Place::com(1), "/dev/ttyUSB0", 0, EACCES,
      "Permission denied (is the user in group dialout?)"},
     "COM1: /dev/ttyUSB0: Permission denied (is the user in group "
     "dialout?)\n"},
    {{kBadPort, Place::com(3), "", 0, 0, "no such port (COM1 or COM2)"},
     "COM3: no such port (COM1 or COM2)\n"},
    {{kMalformed, {}, "/x/t.uir", 12, 0, "bad value"},
     "/x/t.uir:12: bad value\n"},
    {{kFileError, {}, "/x/a.txt", 0, 0, "not a regular file"},
     "/x/a.txt: not a regular file\n"},
    {{kScriptError, Place::of(Place::Kind::script), "", 0, 0,
      "line 3: unknown command \"x\""},
     "error: line 3: unknown command \"x\"\n"},
    // Each of the platform's own places by its name on stderr.
    {{kOpenFailed, Place::of(Place::Kind::ioPorts), "/dev/port", 0, ENOENT,
      "No such file or directory"},
     "I/O ports: /dev/port: No such file or directory\n"},
    {{kFileError, Place::of(Place::Kind::trace), "/t/trace", 0, ENOSPC, "x"},
     "RTE_TRACE: /t/trace: x\n"},
    {{kFileError, Place::of(Place::Kind::standardOutput), "", 0, EPIPE, "x"},
     "standard output: x\n"},
    // A name cannot end the line, start another or reach the terminal;
    // a backslash and letters beyond ASCII stay as they are.
    {{kFileError, {}, "a\nCOM1: forged", 0, 0, "x"}, "a\\nCOM1: forged: x\n"},
    {{kFileError, {}, std::string("n\0ul\r\t", 6), 0, 0, "x"},
     "n\\x00ul\\r\\t: x\n"},
    {{kFileError, {}, "\x1b[2J\x7f", 0, 0, "x"}, "\\x1b[2J\\x7f: x\n"},
    {{kFileError, {}, "a\\nb àç.txt", 0, 0, "x"}, "a\\nb àç.txt: x\n"},
};

TEST(Diagnostics, ALineEachReportEscapedInOneWrite) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    Diagnostics d;
    d.setStream(fds[1]);
    for (const TextCase& c : kTextCases) {
        d.report(c.report);
        char b[512];
        const ssize_t n = ::read(fds[0], b, sizeof b);
        ASSERT_GT(n, 0) << c.line;
        EXPECT_EQ(std::string(b, static_cast<std::size_t>(n)), c.line);
        EXPECT_EQ(Diagnostics::escapedLine(c.report), c.line);
    }
    // No stream: the listeners still hear it, nothing is written.
    std::vector<Code> heard;
    d.listen([&](const Report& r) { heard.push_back(r.code); });
    d.setStream(-1);
    d.report({.code = kIoError, .cause = "gone"});
    char b[8];
    EXPECT_EQ(::read(fds[0], b, sizeof b), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_THAT(heard, ElementsAre(kIoError));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(Diagnostics, ListenersInOrderAndTheLatestReportsKept) {
    Diagnostics d;
    d.setStream(-1);
    std::vector<std::string> heard;
    const int first =
        d.listen([&](const Report& r) { heard.push_back("1 " + r.cause); });
    d.listen([&](const Report& r) { heard.push_back("2 " + r.cause); });
    d.report({.code = kIoError, .cause = "a"});
    d.unlisten(first);
    d.report({.code = kIoError, .cause = "b"});
    EXPECT_THAT(heard, ElementsAre("1 a", "2 a", "2 b"));
    for (std::size_t i = 0; i < Diagnostics::kKept + 3; ++i)
        d.report({.code = kFileError, .cause = std::to_string(i)});
    ASSERT_EQ(d.recent().size(), Diagnostics::kKept);
    EXPECT_EQ(d.recent().front().cause, "3");
    EXPECT_EQ(d.recent().back().cause, std::to_string(Diagnostics::kKept + 2));
}

struct WindowTextCase {
    Report report;
    const char* text;  // as the window's status line tells it
};

// The window's sentence comes from the code, the place, the subject, the
// line and the errno, never from the English cause.
const WindowTextCase kWindowTexts[] = {
    {{kOpenFailed, Place::com(1), "/dev/ttyUSB0", 0, EACCES,
      "Permission denied"},
     "No s'ha pogut obrir COM1 (/dev/ttyUSB0): permís denegat"},
    {{kOpenFailed, Place::of(Place::Kind::ioPorts), "/dev/port", 0, ENOENT,
      "x"},
     "No s'ha pogut obrir l'accés als ports d'E/S (/dev/port): no existeix"},
    {{kIoError, Place::com(2), "/dev/pts/7", 0, EIO,
      "line hung up (port closed)"},
     "Ha fallat COM2 (/dev/pts/7): error d'entrada i sortida"},
    {{kIoError, Place::of(Place::Kind::trace), "/t/trace", 0, ENOSPC, "x"},
     "Ha fallat la traça (/t/trace): el disc és ple"},
    {{kFileError, {}, "/x/a.txt", 0, EISDIR, "x"},
     "No s'ha pogut llegir o escriure l'arxiu /x/a.txt: és una carpeta"},
    // No errno: the code's own words; the line of a file after its name.
    {{kFileError, {}, "/x/a.txt", 0, 0, "not a regular file"},
     "No s'ha pogut llegir o escriure l'arxiu /x/a.txt: no és un fitxer "
     "normal"},
    {{kMalformed, {}, "/x/t.uir", 12, 0, "bad value"},
     "No s'ha pogut llegir l'arxiu /x/t.uir (línia 12): el contingut no és "
     "vàlid"},
    {{kBadSetting, Place::com(1), "/dev/pts/3", 0, 0, "bad setting: baud 0"},
     "No s'ha pogut configurar COM1 (/dev/pts/3): valor no vàlid"},
    {{kFileError, Place::of(Place::Kind::standardOutput), "", 0, ENOSPC, "x"},
     "No s'ha pogut llegir o escriure la sortida estàndard: el disc és ple"},
    {{kScriptError, Place::of(Place::Kind::script), "", 0, 0, "line 3: x"},
     "S'ha aturat el guió: no s'ha pogut executar"},
    // A port keeps its name, whatever its number; nothing
    // named at all leaves the lead alone.
    {{kIoError, Place::com(3), "", 0, 0, "x"},
     "Ha fallat COM3: el dispositiu ho ha refusat"},
    {{kNoEngine, {}, "", 0, 0, "x"}, "Ha fallat: error"},
    // A name cannot break the line: its control bytes are escaped.
    {{kFileError, {}, "a\x1b[2J\n", 0, ENOENT, "x"},
     "No s'ha pogut llegir o escriure l'arxiu a\\x1b[2J\\n: no existeix"},
};

TEST(ReportText, TheWindowsSentenceIsBuiltFromTheReportsParts) {
    for (const WindowTextCase& c : kWindowTexts) {
        EXPECT_EQ(ui::reportText(c.report), c.text) << c.report.text();
        EXPECT_TRUE(ui::shownInWindow(c.report));
    }
    // A notice after something that went right is not the window's.
    EXPECT_FALSE(ui::shownInWindow(
        {.subject = "/x/a.txt", .cause = "the folder could not be synced"}));
}

struct LostPortCase {
    int port;
    const char* device;
    bool hungUp;
    int err;
    const char* text;
};

// A port lost after its open, from the serial layer's facts: a hang-up, a
// device gone, any other errno in its words, none the driver's refusal;
// the device escaped as in every sentence.
const LostPortCase kLostPorts[] = {
    {1, "/dev/ttyUSB0", true, EIO,
     "No s'ha pogut llegir COM1 (/dev/ttyUSB0): la línia s'ha penjat (port "
     "tancat)"},
    {2, "/dev/pts/4", true, 0,
     "No s'ha pogut llegir COM2 (/dev/pts/4): la línia s'ha penjat (port "
     "tancat)"},
    {1, "/dev/ttyUSB0", false, ENODEV,
     "No s'ha pogut llegir COM1 (/dev/ttyUSB0): el dispositiu ja no hi és "
     "(port tancat)"},
    {1, "/dev/ttyS0", false, EIO,
     "No s'ha pogut llegir COM1 (/dev/ttyS0): error d'entrada i sortida "
     "(port tancat)"},
    {2, "/dev/ttyS1", false, 0,
     "No s'ha pogut llegir COM2 (/dev/ttyS1): el dispositiu ho ha refusat "
     "(port tancat)"},
    {1, "a\nb", true, 0,
     "No s'ha pogut llegir COM1 (a\\nb): la línia s'ha penjat (port tancat)"},
    {1, "", true, 0,
     "No s'ha pogut llegir COM1: la línia s'ha penjat (port tancat)"},
};

TEST(ReportText, ALostPortIsToldWithItsDeviceAndCause) {
    for (const LostPortCase& c : kLostPorts)
        EXPECT_EQ(ui::lostPortText(c.port, c.device, c.hungUp, c.err), c.text)
            << c.device;
    EXPECT_EQ(
        ui::notOpenText(2, "No s'ha pogut obrir COM2 (/d/x): no existeix"),
        "COM2 no està obert. No s'ha pogut obrir COM2 (/d/x): no "
        "existeix");
}

// What the window is handed: each failure once, in order, only when the
// posted task runs; a failure told by other means meanwhile, or a notice,
// never; nothing once the reports' keeper is gone.
TEST(WindowReports, FailuresWaitForTheTaskAndToldOnesAreLeftOut) {
    Diagnostics d;
    d.setStream(-1);
    std::vector<std::function<void()>> tasks;
    std::vector<std::string> shown;
    auto keeper = std::make_unique<ui::WindowReports>(
        d, [&](std::function<void()> t) { tasks.push_back(std::move(t)); },
        [&](const std::string& t) { shown.push_back(t); });

    d.report({.code = kOpenFailed,
              .where = Place::com(1),
              .subject = "/d/a",
              .err = ENOENT});
    d.report({.subject = "/d/f", .cause = "a notice"});
    d.report({.code = kOpenFailed,
              .where = Place::of(Place::Kind::ioPorts),
              .subject = "/d/p",
              .err = ENOENT});
    d.report({.code = kFileError, .subject = "/d/f", .err = ENOSPC});
    ASSERT_EQ(tasks.size(), 1u) << "one task for the reports of one turn";
    EXPECT_TRUE(shown.empty());
    keeper->told([](const Report& r) { return r.where == Place::com(1); });
    tasks[0]();
    EXPECT_THAT(shown,
                ElementsAre("No s'ha pogut obrir l'accés als ports d'E/S "
                            "(/d/p): no existeix",
                            "No s'ha pogut llegir o escriure l'arxiu /d/f: el "
                            "disc és ple"));

    // A note is the window's alone and in its words: it waits its turn
    // with the reports, and no told() drops it.
    keeper->note("COM1 no està obert. Per què");
    d.report({.code = kOpenFailed, .where = Place::com(1), .err = ENOENT});
    keeper->told([](const Report&) { return true; });
    ASSERT_EQ(tasks.size(), 2u);
    tasks[1]();
    EXPECT_EQ(shown.back(), "COM1 no està obert. Per què");
    EXPECT_EQ(shown.size(), 3u);
    shown.pop_back();
    tasks.pop_back();

    // A later report posts again; told afterwards, it is already shown.
    d.report({.code = kIoError,
              .where = Place::com(2),
              .subject = "/d/b",
              .err = EIO});
    ASSERT_EQ(tasks.size(), 2u);
    tasks[1]();
    EXPECT_EQ(shown.size(), 3u);

    d.report({.code = kIoError,
              .where = Place::com(2),
              .subject = "/d/b",
              .err = EIO});
    ASSERT_EQ(tasks.size(), 3u);
    keeper.reset();
    tasks[2]();  // runs after the keeper is gone: nothing, no crash
    d.report({.code = kIoError, .where = Place::com(2), .err = EIO});
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(tasks.size(), 3u) << "no longer listening";
}

// The API's failures, each with the backends this build has: the call
// returns the code the report carries, the report names the device or
// file with its errno, and the trace line ends with the code's name.
class DiagnosticsThroughTheEngine
    : public ::testing::TestWithParam<const char*> {};

TEST_P(DiagnosticsThroughTheEngine, FailedCallsReportToTheEnginesSink) {
    test::ApiEngineOptions o;
    o.uiMode = GetParam();
    o.portioMode = "hw";  // on a missing file in the test's folder
    o.script = "# the load's popup is not waited on\n";
    test::ApiEngine api(o);
    ASSERT_TRUE(api.ok()) << api.why();
    Diagnostics& d = engine()->diagnostics();
    d.setStream(-1);
    std::vector<Report> got;
    d.listen([&](const Report& r) { got.push_back(r); });

    const std::string folder = api.dir() + "/a folder";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const unsigned char bytes[] = {'R', '4', '1'};
    EXPECT_EQ(OpenComConfig(1, "", 9600, 0, 8, 1, 512, 512), kOpenFailed);
    EXPECT_EQ(LoadPanel(0, "absent.uir", 2), kNotFound);
    EXPECT_EQ(ArrayToFile(folder.c_str(), bytes, 8, 3, 1, 0, 1, 0, 10, 1, 0),
              kFileError);
    EXPECT_EQ(inp(0x3f8), 0xff);  // an empty bus, told once

    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].code, kOpenFailed);
    EXPECT_EQ(got[0].where.name(), "COM1");
    EXPECT_EQ(got[0].subject, api.dir() + "/no-com1");
    EXPECT_EQ(got[0].err, ENOENT);
    EXPECT_EQ(got[1].code, kNotFound);
    EXPECT_EQ(got[1].subject, "absent.uir");
    EXPECT_EQ(got[2].code, kFileError);
    EXPECT_EQ(got[2].subject, folder);
    EXPECT_EQ(got[2].err, EISDIR);
    EXPECT_EQ(got[3].code, kOpenFailed);
    EXPECT_EQ(got[3].where.name(), "I/O ports");
    EXPECT_EQ(got[3].subject, api.dir() + "/no-port");
    EXPECT_EQ(got[3].err, ENOENT);
    EXPECT_EQ(d.recent().size(), 4u);

    const std::vector<std::string> trace = api.traceLines();
    EXPECT_THAT(trace, testing::Contains("OpenComConfig(1, \"\", 9600, 0, 8, "
                                         "1, 512, 512) = -6 (open_failed)"));
    EXPECT_THAT(trace, testing::Contains("LoadPanel(0, \"absent.uir\", 2) = "
                                         "-16 (not_found)"));
}

const char* const kBackends[] = {"headless",
#ifdef RTE_WITH_QT
                                 "qt"
#endif
};

INSTANTIATE_TEST_SUITE_P(Backends, DiagnosticsThroughTheEngine,
                         ::testing::ValuesIn(kBackends));

}  // namespace
}  // namespace rte

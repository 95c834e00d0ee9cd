// duotap's standard streams and call trace under a hostile start: closed
// standard descriptors, a standard output whose reader left or whose disk
// is full, a trace that is a FIFO or hits the file-size limit, and names
// holding control bytes.  Each row is the real program run through bash,
// which sets the streams up as a shell or a careless user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/shell_run.h"

namespace rte::test {
namespace {

using Lines = std::vector<std::string>;

bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Configures with COM1 on a device that does not exist (one stderr line),
// then goes on: a run that stops early never reaches the quit.
const char* kGoesOnAfterAnError =
    "commit CONFIG\n"
    "commit SCONFI\n"
    "set 2 11 0\n"
    "commit REBRE\n"
    "commit CLEAN\n"
    "commit SORTIR\n";

const char* kCom1Missing = "COM1: /dev/null/com1: Not a directory";
const char* kCom2Missing = "COM2: /dev/null/com2: Not a directory";

struct Case {
    const char* what;
    const char* shell;  // bash -c text; "$0" is duotap
    bool trace;         // RTE_TRACE set by the run (else by `shell`)
    int status;
    std::function<void(const RunResult&)> check;
};

const Case kCases[] = {
    {"closed standard descriptors are opened on /dev/null",
     R"(exec "$0" <&- >&- 2>&-)", true, 0,
     [](const RunResult& r) {
         // The open failure's message did not end the run as a signal
         // would: every command after it ran, up to the quit.
         const Lines t = r.traceLines();
         EXPECT_TRUE(has(t, "ResetTextBox(1, 2, \"\") = 0")) << r.trace;
         EXPECT_TRUE(has(t, "QuitUserInterface(0) = 0")) << r.trace;
     }},
    {"a standard output whose reader left is told once",
     // A FIFO opened for writing while a reader existed, then left
     // without one: every write to it fails with EPIPE.
     R"(mkfifo out && exec 3<>out 1>out 3<&- && exec "$0")", true, 3,
     [](const RunResult& r) {
         EXPECT_EQ(r.errLines(),
                   (Lines{"standard output: the transcript cannot be written "
                          "(Broken pipe)",
                          kCom1Missing, kCom2Missing}));
         EXPECT_TRUE(has(r.traceLines(), "QuitUserInterface(0) = 0"));
     }},
    {"a full standard output is told once", R"(exec "$0" >/dev/full)", true, 3,
     [](const RunResult& r) {
         EXPECT_EQ(r.errLines(),
                   (Lines{"standard output: the transcript cannot be written "
                          "(No space left on device)",
                          kCom1Missing, kCom2Missing}));
     }},
    {"a trace FIFO without a reader is refused at once",
     R"(mkfifo t && RTE_TRACE=$PWD/t exec "$0")", false, 255,
     [](const RunResult& r) {
         ASSERT_EQ(r.errLines().size(), 1u) << r.err;
         EXPECT_NE(r.err.find("/t: not a regular file"), std::string::npos)
             << r.err;
         EXPECT_EQ(r.out, "");
     }},
    {"a trace FIFO with a reader is refused too",
     R"(mkfifo t && exec 3<>t && RTE_TRACE=$PWD/t exec "$0")", false, 255,
     [](const RunResult& r) {
         EXPECT_NE(r.err.find("/t: not a regular file"), std::string::npos)
             << r.err;
     }},
    {"a terminal as the trace is refused", R"(RTE_TRACE=/dev/tty exec "$0")",
     false, 255,
     [](const RunResult& r) {
         EXPECT_EQ(r.errLines(),
                   Lines{"RTE_TRACE: /dev/tty: not a regular file"});
     }},
    {"a trace past the file-size limit turns off, the run goes on",
     R"(ulimit -f 1 && exec "$0")", true, 0,
     [](const RunResult& r) {
         const Lines err = r.errLines();
         EXPECT_EQ(std::count_if(err.begin(), err.end(),
                                 [](const std::string& l) {
                                     return l.find(
                                                "/trace.txt: cannot be "
                                                "written (File too large); "
                                                "the trace is off") !=
                                            std::string::npos;
                                 }),
                   1)
             << r.err;
         EXPECT_EQ(err.size(), 3u) << r.err;
         EXPECT_LE(r.trace.size(), 1024u);
         EXPECT_TRUE(has(r.outLines(), "panel 2 hidden")) << r.out;
     }},
    {"control bytes in a device path are escaped",
     R"(RTE_COM1=$'/dev/null/a\nerror: line 1: forged\e[2J' exec "$0")", true,
     0,
     [](const RunResult& r) {
         EXPECT_EQ(r.errLines(), (Lines{"COM1: /dev/null/a\\nerror: line 1: "
                                        "forged\\x1b[2J: Not a directory",
                                        kCom2Missing}));
     }},
    {"control bytes in the trace's name are escaped",
     R"(RTE_TRACE=$'/dev/null/t\rx' exec "$0")", false, 255,
     [](const RunResult& r) {
         EXPECT_EQ(r.errLines(),
                   Lines{"RTE_TRACE: /dev/null/t\\rx: Not a directory"});
     }},
};

TEST(StandardStreams, EachHostileStartIsToldOnceAndNeverHangs) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RunOptions o = throughShell(c.shell);
        o.script = kGoesOnAfterAnError;
        o.trace = c.trace;
        const RunResult r = runProgram(o);
        if (!expectEnded(r, c.status)) continue;
        c.check(r);
    }
}

}  // namespace
}  // namespace rte::test

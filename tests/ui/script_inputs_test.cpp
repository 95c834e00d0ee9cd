// What RTE_SCRIPT may name, and scripts that would leave a run waiting for
// a person: each row the real duotap, headless, started through bash so
// that a row can set up its own FIFO or standard input.  A refusal ends
// the start with one line naming the script and the cause; a script error
// ends the run with status 3 after the usual tidy-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/shell_run.h"

namespace rte::test {
namespace {

using ::testing::Contains;
using Lines = std::vector<std::string>;

struct Case {
    const char* what;
    const char* shell;      // bash -c text; "$0" is duotap
    const char* script;     // the text of the script file, or null
    const char* rteScript;  // RTE_SCRIPT, when not the script file
    int status;
    Lines err;        // exactly
    const char* out;  // a line stdout must hold, or null
};

const char* kGo = R"(exec "$0")";

const Case kCases[] = {
    {"a folder is refused",
     kGo,
     nullptr,
     "/tmp",
     255,
     {"RTE_SCRIPT: /tmp: a folder, not a file"},
     nullptr},
    {"a device is refused, never read",
     kGo,
     nullptr,
     "/dev/zero",
     255,
     {"RTE_SCRIPT: /dev/zero: not a regular file nor a FIFO"},
     nullptr},
    {"a file that cannot be read is refused",
     kGo,
     nullptr,
     "/proc/self/mem",
     255,
     {"RTE_SCRIPT: /proc/self/mem: cannot be read (Input/output error)"},
     nullptr},
    {"a file far beyond a script is refused unread",
     R"(head -c 5000000 /dev/zero | tr '\0' '#' > big && RTE_SCRIPT=$PWD/big exec "$0")",
     nullptr,
     nullptr,
     255,
     {"RTE_SCRIPT: BIG: longer than 4194304 bytes"},
     nullptr},
    {"endless standard input is refused at the bound",
     R"(RTE_SCRIPT=- exec "$0" </dev/zero)",
     nullptr,
     nullptr,
     255,
     {"RTE_SCRIPT: standard input: longer than 4194304 bytes"},
     nullptr},
    {"a FIFO with a writer is read",
     R"(mkfifo s && { printf 'commit SORTIR\n' > s & } && RTE_SCRIPT=$PWD/s exec "$0")",
     nullptr,
     nullptr,
     0,
     {},
     "panel 2 hidden"},
    {"a key capture with no keys queued is an error, and is stopped",
     kGo,
     "commit CONFIG\ncommit SCONFI\nset 2 10 0\ncommit REBRE\ncommit SORTIR\n",
     nullptr,
     3,
     {"COM1: /dev/null/com1: Not a directory",
      "COM2: /dev/null/com2: Not a directory",
      "error: line 4: the stdio window waits for a key and the script "
      "queued none (keys MS)"},
     "stdio hidden"},
    {"a queued stop lets a key capture go without keys",
     kGo,
     "commit CONFIG\ncommit SCONFI\nset 2 10 0\ncommit ATURA 100\n"
     "commit REBRE\nprint 2 5\n",
     nullptr,
     0,
     {"COM1: /dev/null/com1: Not a directory",
      "COM2: /dev/null/com2: Not a directory"},
     "|COM2 T:|"},
    {"a delay on a control that is not a stop is an error",
     kGo,
     "commit CONFIG 100\n",
     nullptr,
     3,
     {"error: line 1: CONFIG: a delay is only for a control operable while "
      "busy"},
     nullptr},
    {"a delay that is not a number is an error",
     kGo,
     "commit ATURA soon\n",
     nullptr,
     3,
     {"error: line 1: commit: delay \"soon\" is not a number >= 0"},
     nullptr},
};

TEST(ScriptInputs, EachIsRefusedOnceOrRunsWithoutWaitingForAPerson) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RunOptions o = throughShell(c.shell);
        if (c.script) o.script = c.script;
        if (c.rteScript) o.env["RTE_SCRIPT"] = c.rteScript;
        const RunResult r = runProgram(o);
        if (!expectEnded(r, c.status)) continue;
        Lines err = r.errLines();
        for (std::string& l : err)  // the big file's folder is the run's own
            if (l.find("/big: ") != std::string::npos)
                l = "RTE_SCRIPT: BIG" + l.substr(l.find("/big: ") + 4);
        EXPECT_EQ(err, c.err) << r.describe();
        if (c.out) {
            EXPECT_THAT(r.outLines(), Contains(c.out)) << r.out;
        }
        if (c.status == 3) {  // the tidy-up ran all the same
            EXPECT_THAT(r.traceLines(), Contains("DiscardPanel(2) = 0"))
                << r.trace;
        }
    }
}

}  // namespace
}  // namespace rte::test

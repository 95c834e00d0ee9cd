// duotap's shell, run as a program: start-up failures, a scripted run and
// its trace, script errors, and an orderly quit on a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/program_copy.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using rte::test::RunOptions;
using rte::test::RunResult;
using Lines = std::vector<std::string>;

namespace {

// Path of the built program, for the tests that run it in place; the start-up failure table runs a
// copy from another directory instead.
std::string duotap() { return rte::test::binDir() + "/duotap"; }

// Runs duotap to its end with a script and extra environment. A test that needs standard input, a
// signal or another working directory fills in RunOptions itself.
RunResult run(const std::string& script,
              std::map<std::string, std::string> env = {}) {
    RunOptions o;
    o.program = duotap();
    o.script = script;
    o.env = std::move(env);
    return rte::test::runProgram(o);
}

// The trace lines from RunUserInterface on.
Lines afterRun(const RunResult& r) {
    Lines t = r.traceLines();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == "RunUserInterface()")
            return Lines(t.begin() + static_cast<long>(i), t.end());
    // A run that never reached the loop gives an empty list, so comparing it with the expected
    // calls fails instead of passing on a part of the trace.
    return {};
}

bool startsWith(const std::string& s, const std::string& p) {
    // A string shorter than the prefix is compared as it is and found unequal; position 0 is valid
    // even for an empty string, so this never throws.
    return s.compare(0, p.size(), p) == 0;
}

// Drops the result of the ports' calls: they belong to the serial module
// and depend on the machine's ports; only the call and its order matter.
Lines withoutPortResults(Lines t) {
    // Cuts just after the first closing bracket: "CloseCom(1) = 0" becomes "CloseCom(1)", so the
    // port number is still compared.
    for (auto& l : t)
        if (startsWith(l, "CloseCom(")) l = l.substr(0, l.find(')') + 1);
    return t;
}

TEST(MonitorShell, StartTraceShowsTheOrderOfMain) {
    const RunResult r = run("commit CONFIG\n");
    ASSERT_EQ(r.status, 0) << r.describe();
    // The transcript names panels by their resource number, the trace by the handle LoadPanel
    // returned. No HidePanel call in the trace goes with the last "panel 1 hidden".
    EXPECT_EQ(r.outLines(), (Lines{"panel 2 shown", "panel 2 hidden",
                                   "panel 1 shown", "panel 1 hidden"}));
    const Lines t = r.traceLines();
    ASSERT_GE(t.size(), 6u) << r.trace;
    EXPECT_EQ(t[0], "InitRunTime(0, &, 0) = 1");
    // Handles follow the order of loading: resource 2 is loaded first and gets handle 1, resource
    // 1 gets handle 2. So DisplayPanel(1) below is what the transcript calls "panel 2 shown".
    EXPECT_EQ(t[1], "LoadPanel(0, \"tapcore.uir\", 2) = 1");
    EXPECT_EQ(t[2], "LoadPanel(0, \"tapcore.uir\", 1) = 2");
    EXPECT_TRUE(startsWith(t[3], "GetProjectDir(&) = ")) << t[3];
    EXPECT_EQ(t[4], "DisplayPanel(1) = 0");
    // The script ended after CONFIG: the loop ends as after QuitUserInterface.
    EXPECT_EQ(withoutPortResults(afterRun(r)),
              (Lines{"RunUserInterface()", "HidePanel(1) = 0",
                     "DisplayPanel(2) = 0", "CloseCom(1)", "CloseCom(2)",
                     "DiscardPanel(1) = 0", "DiscardPanel(2) = 0"}));
}

TEST(MonitorShell, CleanEmptiesSortirEnds) {
    // The commit after SORTIR is the probe: had it run, HidePanel(1) and DisplayPanel(2) would
    // stand in the trace and panel 1 in the transcript.
    const RunResult r =
        run("commit CLEAN\nprint 2 2\ncommit SORTIR\ncommit CONFIG\n");
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.outLines(),
              (Lines{"panel 2 shown", "text 2 2: 0 lines", "panel 2 hidden"}));
    // Only the commits did anything; the CONFIG after SORTIR never ran.
    EXPECT_EQ(withoutPortResults(afterRun(r)),
              (Lines{"RunUserInterface()", "ResetTextBox(1, 2, \"\") = 0",
                     "QuitUserInterface(0) = 0", "CloseCom(1)", "CloseCom(2)",
                     "DiscardPanel(1) = 0", "DiscardPanel(2) = 0"}));
}

TEST(MonitorShell, AScriptErrorEndsWithStatus3AfterTheTidyUp) {
    // The second command would quit the loop in the normal way. That no QuitUserInterface line is
    // in the trace shows the script stopped at its first error, while ports and panels were still
    // given back.
    const RunResult r = run("commit NOBODY\ncommit SORTIR\n");
    EXPECT_EQ(r.status, 3) << r.describe();
    EXPECT_EQ(r.errLines(),
              Lines{"error: line 1: no control is bound to NOBODY"});
    const Lines after = withoutPortResults(afterRun(r));
    EXPECT_EQ(after, (Lines{"RunUserInterface()", "CloseCom(1)", "CloseCom(2)",
                            "DiscardPanel(1) = 0", "DiscardPanel(2) = 0"}));
}

TEST(MonitorShell, AScriptOnStandardInput) {
    RunOptions o;
    o.program = duotap();
    o.script = "commit SORTIR\n";
    o.scriptOnStdin = true;
    const RunResult r = rte::test::runProgram(o);
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.outLines(), (Lines{"panel 2 shown", "panel 2 hidden"}));
}

TEST(MonitorShell, AMissingScriptFileStopsTheStart) {
    const RunResult r = run("", {{"RTE_SCRIPT", "/nonexistent/script.txt"}});
    // 255 is the status of a run that failed before showing anything, apart from the 3 of a script
    // that failed once the loop was running.
    EXPECT_EQ(r.status, 255) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.errLines(),
        Lines{
            "RTE_SCRIPT: /nonexistent/script.txt: No such file or directory"});
}

TEST(MonitorShell, ABadEnvironmentStopsTheStart) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string err;
    };
    const Case cases[] = {
        {{{"RTE_UI", "bogus"}}, "RTE_UI: \"bogus\" is neither headless nor qt"},
        {{{"RTE_TRACE", "/nonexistent/dir/trace.txt"}},
         "RTE_TRACE: /nonexistent/dir/trace.txt: No such file or directory"},
        // Set but empty, a variable that names hardware is refused rather
        // than left to its default (the machine's own port, /dev/port).
        {{{"RTE_COM1", ""}},
         "RTE_COM1 is set but empty: name a device or unset it"},
        {{{"RTE_COM2", ""}},
         "RTE_COM2 is set but empty: name a device or unset it"},
        {{{"RTE_PORTIO", "hw"}, {"RTE_PORTIO_DEV", ""}},
         "RTE_PORTIO_DEV is set but empty: name a device or unset it"},
    };
    // The script is a sound one, so only the environment can stop the run. Comparing the whole
    // list also demands that the cause is the single line on stderr.
    for (const Case& c : cases) {
        const RunResult r = run("commit SORTIR\n", c.env);
        EXPECT_EQ(r.status, 255) << r.describe();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.errLines(), Lines{c.err});
    }
}

TEST(MonitorShell, HeadlessWithoutAScriptQuitsInOrderOnSigterm) {
    RunOptions o;
    o.program = duotap();
    // Waiting for this line means the panel is already displayed when the signal goes out; sent
    // sooner, it could arrive during the start and test something else.
    o.signalWhen = "panel 2 shown\n";
    o.signalToSend = SIGTERM;
    o.timeoutMs = 20000;
    const RunResult r = rte::test::runProgram(o);
    EXPECT_FALSE(r.timedOut);
    // Status 0 tells an orderly end from a death by the signal; with no script, nothing else in
    // the test asks the loop to end.
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.outLines(), (Lines{"panel 2 shown", "panel 2 hidden"}));
    EXPECT_EQ(withoutPortResults(afterRun(r)),
              (Lines{"RunUserInterface()", "CloseCom(1)", "CloseCom(2)",
                     "DiscardPanel(1) = 0", "DiscardPanel(2) = 0"}));
}

// ---- start-up failures: a copy of the program beside a crafted file -------

const char* kPanel2 =
    "[[panel]]\nresource = 2\n[[panel.control]]\nid = 2\nkind = \"textbox\"\n"
    "[[panel.control]]\nid = 9\nkind = \"command\"\ncallback = \"SORTIR\"\n";

struct StartFailure {
    const char* what;
    const char* uir;    // null: no file beside the program
    const char* cause;  // the end of the stderr line
    // Picks the trace expected: true for three lines, with panel 2 loaded and panel 1 refused;
    // false for two, with the first load refused.
    bool panel2Loaded;
};

const StartFailure kFailures[] = {
    {"file_missing", nullptr, "tapcore.uir: not found next to the program",
     false},
    {"panel_2_missing", "[[panel]]\nresource = 1\n", "tapcore.uir: no panel 2",
     false},
    {"panel_1_missing", nullptr /* kPanel2 below */, "tapcore.uir: no panel 1",
     true},
    {"malformed", "[[panel]]\nresource = 2\n[[panel.control]\n",
     "tapcore.uir:3: ", false},
    {"unknown_callback",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 4\nkind = \"command\"\n"
     "callback = \"REBREX\"\n",
     "tapcore.uir:3: control 4: callback \"REBREX\" is not defined by the "
     "program",
     false},
};

// Has to stay in the namespace of StartFailure for GoogleTest to find it; failures then show the
// row's name instead of its raw bytes.
void PrintTo(const StartFailure& f, std::ostream* os) { *os << f.what; }

class MonitorStartFailure : public testing::TestWithParam<StartFailure> {};

TEST_P(MonitorStartFailure, EndsWith255NothingShownAndTheCause) {
    const StartFailure& f = GetParam();
    // Not a symbolic link: the lookup follows /proc/self/exe to the file.
    const rte::test::ProgramCopy prog("duotap");
    ASSERT_TRUE(prog.ok()) << prog.why();
    const std::string& dir = prog.dir();
    // The row for a missing panel 1 is recognised by its name, so renaming it in the table alone
    // would leave it with no file at all. The inner test keeps a null pointer out of std::string.
    const std::string uir = std::string(f.what) == "panel_1_missing"
                                ? kPanel2
                                : (f.uir ? f.uir : "");
    if (!uir.empty()) {
        ASSERT_TRUE(prog.writeResource("tapcore.uir", uir));
    }
    // A good file in the working directory must not be picked up.
    const std::string cwd = prog.path("cwd");
    fs::create_directory(cwd);
    // This file is complete, so a lookup that fell back to the working directory would start the
    // program and fail the status check below.
    fs::copy_file(rte::test::binDir() + "/tapcore.uir", cwd + "/tapcore.uir");

    RunOptions o;
    o.program = prog.exe();
    o.cwd = cwd;
    o.script = "commit SORTIR\n";
    const RunResult r = rte::test::runProgram(o);

    EXPECT_EQ(r.status, 255) << r.describe();
    EXPECT_EQ(r.out, "") << "nothing shown";
    const Lines err = r.errLines();
    ASSERT_EQ(err.size(), 1u) << r.err;
    // Searched for anywhere in the line, since the path comes before it and, for the malformed
    // file, the parser's own words may follow "tapcore.uir:3: ".
    EXPECT_NE(err[0].find(f.cause), std::string::npos) << err[0];
    if (!uir.empty()) {  // the file found is named by its path
        EXPECT_NE(err[0].find(dir + "/tapcore.uir"), std::string::npos)
            << err[0];
    }

    const Lines t = r.traceLines();
    ASSERT_GE(t.size(), 2u) << r.trace;
    EXPECT_EQ(t[0], "InitRunTime(0, &, 0) = 1");
    // The exact sizes show that the start stops at the first refused load, with no further call
    // traced. Matching up to the minus sign accepts any negative error code.
    if (f.panel2Loaded) {
        ASSERT_EQ(t.size(), 3u) << r.trace;
        EXPECT_EQ(t[1], "LoadPanel(0, \"tapcore.uir\", 2) = 1");
        EXPECT_TRUE(startsWith(t[2], "LoadPanel(0, \"tapcore.uir\", 1) = -"))
            << t[2];
    } else {
        ASSERT_EQ(t.size(), 2u) << r.trace;
        EXPECT_TRUE(startsWith(t[1], "LoadPanel(0, \"tapcore.uir\", 2) = -"))
            << t[1];
    }
    // Nothing displayed, no port touched.
    for (const auto& l : t) {
        EXPECT_FALSE(startsWith(l, "DisplayPanel")) << l;
        EXPECT_FALSE(startsWith(l, "CloseCom") || startsWith(l, "OpenCom"))
            << l;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MonitorStartFailure,
                         testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<StartFailure>& i) {
                             // GoogleTest makes this part of the test's name, so each row's name
                             // must be unique and use only letters, digits and underscores.
                             return std::string(i.param.what);
                         });

}  // namespace

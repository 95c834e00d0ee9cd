// The programs' command line: what the parser makes of each form, what
// --help, --version, --list-ports and a bad option print and return, a run
// with nothing to show the panels on, and the order in which the device
// behind a COM port is chosen.
#include "engine/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "engine/engine.h"
#include "support/api_engine.h"
#include "support/files.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using rte::CommandLine;
using rte::test::RunOptions;
using rte::test::RunResult;
using Lines = std::vector<std::string>;

namespace {

CommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/duotap");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return rte::parseCommandLine(static_cast<int>(args.size()), argv.data());
}

RunResult runWith(const std::string& program, std::vector<std::string> args,
                  std::map<std::string, std::string> env = {},
                  std::optional<std::string> script = std::nullopt) {
    RunOptions o;
    o.program = rte::test::binDir() + "/" + program;
    o.args = std::move(args);
    o.env = std::move(env);
    o.script = std::move(script);
    o.timeoutMs = 20000;
    return rte::test::runProgram(o);
}

}  // namespace

TEST(CommandLine, EachFormIsReadAsGnuToolsReadIt) {
    using A = CommandLine::Action;
    struct Case {
        std::vector<std::string> args;
        A action;
        std::string com1, com2;
        Lines toolkit;  // after argv[0]
        std::string error;
    };
    const Case cases[] = {
        {{}, A::Run, "", "", {}, ""},
        {{"--help"}, A::Help, "", "", {}, ""},
        {{"-h", "--bogus"},
         A::BadUsage,
         "",
         "",
         {},
         "unrecognized option '--bogus'"},
        {{"--version"}, A::Version, "", "", {}, ""},
        {{"-V"}, A::Version, "", "", {}, ""},
        {{"--list-ports"}, A::ListPorts, "", "", {}, ""},
        {{"--com1", "/dev/ttyUSB0", "--com2=/dev/serial/by-id/usb-x"},
         A::Run,
         "/dev/ttyUSB0",
         "/dev/serial/by-id/usb-x",
         {},
         ""},
        {{"--com1"},
         A::BadUsage,
         "",
         "",
         {},
         "option '--com1' requires a device"},
        {{"--com2="},
         A::BadUsage,
         "",
         "",
         {},
         "option '--com2' requires a device"},
        // The toolkit's options reach it with their values, ours do not.
        {{"-platform", "offscreen", "--com1", "/a", "-reverse",
          "--style=fusion"},
         A::Run,
         "/a",
         "",
         {"-platform", "offscreen", "-reverse", "--style=fusion"},
         ""},
        {{"-style"},
         A::BadUsage,
         "",
         "",
         {"-style"},
         "option '-style' requires a value"},
        {{"capture.txt"},
         A::BadUsage,
         "",
         "",
         {},
         "unexpected argument 'capture.txt'"},
        {{"--", "x"}, A::BadUsage, "", "", {}, "unexpected argument 'x'"},
        {{"--"}, A::Run, "", "", {}, ""},
        {{"-x"}, A::BadUsage, "", "", {}, "unrecognized option '-x'"},
        {{"--list-ports=1"},
         A::BadUsage,
         "",
         "",
         {},
         "unrecognized option '--list-ports=1'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const CommandLine l = parse(c.args);
        EXPECT_EQ(l.program, "duotap");
        EXPECT_EQ(l.action, c.action);
        EXPECT_EQ(l.com[0], c.com1);
        EXPECT_EQ(l.com[1], c.com2);
        EXPECT_EQ(l.error, c.error);
        ASSERT_FALSE(l.toolkitArgs.empty());
        EXPECT_EQ(l.toolkitArgs.front(), "/usr/bin/duotap");
        EXPECT_EQ(Lines(l.toolkitArgs.begin() + 1, l.toolkitArgs.end()),
                  c.toolkit);
    }
}

TEST(CommandLine, HelpAndVersionPrintAndEndWithoutAWindow) {
    for (const char* program : {"duotap", "divport"}) {
        SCOPED_TRACE(program);
        const RunResult help = runWith(program, {"--help"});
        EXPECT_EQ(help.status, 0) << help.describe();
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(
                      std::string("Usage: ") + program + " [OPTION]...\n", 0),
                  0u)
            << help.out;
        for (const char* word :
             {"--com1", "--com2", "--list-ports", "--help", "--version",
              "RTE_UI", "RTE_SCRIPT", "RTE_TRACE", "RTE_COM1", "RTE_COM2",
              "RTE_PORTIO", "RTE_PORTIO_DEV", "RTE_SYSROOT", "XDG_CONFIG_HOME"})
            EXPECT_NE(help.out.find(word), std::string::npos) << word;
        // Nothing was loaded, shown or traced.
        EXPECT_EQ(help.trace, "");

        const RunResult version = runWith(program, {"--version"});
        EXPECT_EQ(version.status, 0) << version.describe();
        EXPECT_EQ(version.outLines().size(), 1u) << version.out;
        EXPECT_EQ(version.out.rfind(std::string(program) + " ", 0), 0u);
    }
}

TEST(CommandLine, AnUnknownOptionGivesTheUsageOnStderrAndStatus2) {
    const RunResult r = runWith("duotap", {"--baud=9600"});
    EXPECT_EQ(r.status, 2) << r.describe();
    EXPECT_EQ(r.out, "");
    const Lines err = r.errLines();
    ASSERT_GE(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "duotap: unrecognized option '--baud=9600'");
    EXPECT_EQ(err[1], "Usage: duotap [OPTION]...");
    EXPECT_EQ(r.trace, "");
}

TEST(CommandLine, NoDisplayAndNoScriptSaysSoAndEndsWith1) {
    RunOptions o;
    o.program = rte::test::binDir() + "/duotap";
    o.headless = false;
    o.unset = {"RTE_UI", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
               "RTE_SCRIPT"};
    o.timeoutMs = 20000;
    const RunResult r = rte::test::runProgram(o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("RTE_UI=headless"), std::string::npos) << r.err;

    // Asked for explicitly, a headless run without a script goes ahead
    // (and ends in order on a signal).
    o.headless = true;
    o.signalWhen = "panel 2 shown\n";
    o.signalToSend = SIGTERM;
    const RunResult asked = rte::test::runProgram(o);
    EXPECT_FALSE(asked.timedOut);
    EXPECT_EQ(asked.status, 0) << asked.describe();
    EXPECT_EQ(asked.outLines(), (Lines{"panel 2 shown", "panel 2 hidden"}));
}

namespace {

// A folder built like / holds what a machine with two USB adapters and
// the usual on-board placeholders shows: no device in it can be opened.
struct FakeMachine {
    const rte::test::TempDir tmp{"rte-sysroot"};
    const std::string& root = tmp.path;
    void file(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(root + path).parent_path());
        ASSERT_TRUE(rte::test::writeWholeFile(root + path, text));
    }
    void link(const std::string& path, const std::string& target) {
        fs::create_directories(fs::path(root + path).parent_path());
        fs::create_symlink(target, root + path);
    }
    // A tty class entry whose device sits at `devicePath` under /sys.
    void tty(const std::string& name, const std::string& devicePath) {
        fs::create_directories(root + "/sys" + devicePath);
        link("/sys/class/tty/" + name + "/device", "../../.." + devicePath);
    }
};

}  // namespace

TEST(CommandLine, ListPortsOffersTheDevicesPresentWithoutOpeningAny) {
    FakeMachine m;
    ASSERT_FALSE(m.root.empty());
    // An FTDI adapter with a by-id name and a product in sysfs.
    const std::string ftdi = "/devices/pci0/usb1/1-1";
    m.tty("ttyUSB0", ftdi + "/1-1:1.0/ttyUSB0");
    m.file("/sys" + ftdi + "/product", "FT232R USB UART\n");
    m.link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
           "../../ttyUSB0");
    // A second adapter whose sysfs entry has no product: the by-id name
    // tells what it is.
    m.tty("ttyUSB1", "/devices/pci0/usb1/1-2/1-2:1.0/ttyUSB1");
    m.link("/dev/serial/by-id/usb-Prolific_PL2303-if00-port0", "../../ttyUSB1");
    // A CDC modem without a by-id name.
    const std::string acm = "/devices/pci0/usb2/2-1";
    m.tty("ttyACM0", acm + "/2-1:1.0/tty/ttyACM0");
    m.file("/sys" + acm + "/product", "Nano Every\n");
    // On-board: a UART behind ttyS0, a placeholder behind ttyS1.
    m.tty("ttyS0", "/devices/pnp0/00:04/tty/ttyS0");
    m.file("/sys/class/tty/ttyS0/type", "4\n");
    m.tty("ttyS1", "/devices/platform/serial8250/tty/ttyS1");
    m.file("/sys/class/tty/ttyS1/type", "0\n");
    // A virtual console: no device behind it.
    fs::create_directories(m.root + "/sys/class/tty/tty1");

    for (const char* program : {"duotap", "divport"}) {
        const RunResult r =
            runWith(program, {"--list-ports"}, {{"RTE_SYSROOT", m.root}});
        EXPECT_EQ(r.status, 0) << r.describe();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(
            r.outLines(),
            (Lines{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-"
                   "port0\tFT232R USB UART (ttyUSB0)",
                   "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0\t"
                   "Prolific PL2303 (ttyUSB1)",
                   "/dev/ttyACM0\tNano Every (ttyACM0)",
                   "/dev/ttyS0\tUART 16550A (ttyS0)"}));
    }
    // An empty machine lists nothing, and says nothing about it.
    FakeMachine bare;
    const RunResult none =
        runWith("duotap", {"--list-ports"}, {{"RTE_SYSROOT", bare.root}});
    EXPECT_EQ(none.status, 0) << none.describe();
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
}

namespace {

// Sets (or, for nullopt, unsets) an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(CommandLine, TheDeviceIsTheOptionThenTheVariableThenTheSavedChoice) {
    struct Case {
        const char* option;
        const char* variable;
        const char* saved;
        std::string com1;
    };
    // Paths that do not exist: were a row's device ever opened, it could
    // reach nothing.  A variable is unset only where the other port's
    // device is named, so no row resolves both to the machine's UARTs.
    const Case cases[] = {
        {"/nonexistent/rte-tests/option", "/nonexistent/rte-tests/variable",
         "/nonexistent/rte-tests/saved", "/nonexistent/rte-tests/option"},
        {nullptr, "/nonexistent/rte-tests/variable",
         "/nonexistent/rte-tests/saved", "/nonexistent/rte-tests/variable"},
        {nullptr, nullptr, "/nonexistent/rte-tests/saved",
         "/nonexistent/rte-tests/saved"},
        {nullptr, nullptr, nullptr, "/dev/ttyS0"},
        {"/nonexistent/rte-tests/option", nullptr, nullptr,
         "/nonexistent/rte-tests/option"},
        {"/nonexistent/rte-tests/option", nullptr,
         "/nonexistent/rte-tests/saved", "/nonexistent/rte-tests/option"},
    };
    const rte::test::TempDir tmp("rte-settings");
    ASSERT_TRUE(tmp.ok()) << tmp.why();
    const std::string& home = tmp.path;
    EnvVar config("XDG_CONFIG_HOME", home);
    EnvVar com2("RTE_COM2", "/nonexistent/rte-tests/com2");
    fs::create_directories(home + "/duotap");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com1);
        EnvVar com1("RTE_COM1", c.variable
                                    ? std::optional<std::string>(c.variable)
                                    : std::nullopt);
        fs::remove(home + "/duotap/duotap.toml");
        if (c.saved) {
            ASSERT_TRUE(rte::test::writeWholeFile(
                home + "/duotap/duotap.toml",
                std::string("[ports]\ncom1 = \"") + c.saved + "\"\n"));
        }
        std::vector<std::string> args;
        if (c.option) args = {"--com1", c.option};
        const rte::EngineConfig e =
            rte::EngineConfig::fromEnvironment(nullptr, parse(args));
        EXPECT_EQ(e.com[0], c.com1);
        EXPECT_EQ(e.com[1], "/nonexistent/rte-tests/com2");
    }
    {
        // Nothing named COM2 (COM1 is): the default.
        EnvVar com1("RTE_COM1", "/nonexistent/rte-tests/com1");
        EnvVar none2("RTE_COM2", std::nullopt);
        fs::remove(home + "/duotap/duotap.toml");
        const rte::EngineConfig e = rte::EngineConfig::fromEnvironment(
            nullptr, parse(std::vector<std::string>{}));
        EXPECT_EQ(e.com[0], "/nonexistent/rte-tests/com1");
        EXPECT_EQ(e.com[1], "/dev/ttyS1");
    }
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rule says: the
    // choice saved under $HOME/.config is taken, not one looked for from
    // the working directory.
    EnvVar relative("XDG_CONFIG_HOME", "rte-relative-config");
    EnvVar user("HOME", home);
    EnvVar com1("RTE_COM1", std::nullopt);
    fs::create_directories(home + "/.config/duotap");
    ASSERT_TRUE(rte::test::writeWholeFile(home + "/.config/duotap/duotap.toml",
                                          "[ports]\ncom1 = "
                                          "\"/nonexistent/rte-tests/home\"\n"));
    EXPECT_EQ(rte::EngineConfig::fromEnvironment(
                  nullptr, parse(std::vector<std::string>{}))
                  .com[0],
              "/nonexistent/rte-tests/home");
}

// The whole road in a run: the option beats the variable, and the open
// goes to the device so chosen (missing here, so the failure names it).
TEST(CommandLine, TheProgramOpensTheDeviceTheOptionNames) {
    const RunResult r = runWith(
        "duotap",
        {"--com1=/nonexistent/by-option", "--com2", "/nonexistent/com2"},
        {{"RTE_COM1", "/nonexistent/by-variable"}},
        "commit CONFIG\ncommit SCONFI\n");
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_NE(r.err.find("COM1: /nonexistent/by-option:"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("COM2: /nonexistent/com2:"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("by-variable"), std::string::npos) << r.err;
}

// First in the order: a device the program names in its call beats the
// device its port resolved to; "" means the resolved one.
TEST(CommandLine, ADeviceNamedInTheCallBeatsTheResolvedOne) {
    rte::test::ApiEngine api("/nonexistent/resolved1",
                             "/nonexistent/resolved2");
    ASSERT_TRUE(api.ok()) << api.why();
    char why[300];
    EXPECT_LT(OpenComConfig(1, "/nonexistent/by-call", 9600, 0, 8, 1, 512, 512),
              0);
    ASSERT_GT(GetComErrorText(1, why), 0);
    EXPECT_EQ(std::string(why),
              "No s'ha pogut obrir COM1 (/nonexistent/by-call): no existeix");
    EXPECT_LT(OpenComConfig(1, "", 9600, 0, 8, 1, 512, 512), 0);
    ASSERT_GT(GetComErrorText(1, why), 0);
    EXPECT_EQ(std::string(why),
              "No s'ha pogut obrir COM1 (/nonexistent/resolved1): no existeix");
    // A short buffer gets what fits and the zero, never more.
    char small[4];
    EXPECT_EQ(GetComErrorText(1, small), 3);
    EXPECT_EQ(std::string(small), "No ");
}

#ifdef RTE_WITH_QT  // the toolkit is the window backend's
// The toolkit's own options reach it: with no display at all, the window
// backend comes up only if "-platform offscreen" got through.
TEST(CommandLine, TheToolkitsOwnOptionsReachIt) {
    RunOptions o;
    o.program = rte::test::binDir() + "/duotap";
    o.args = {"-platform", "offscreen", "--com1", "/nonexistent/com1"};
    o.headless = false;
    o.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    o.env = {{"RTE_UI", "qt"}};
    o.script = "commit CONFIG\nprint 1 10\n";
    o.timeoutMs = 30000;
    const RunResult r = rte::test::runProgram(o);
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_THAT(
        r.outLines(),
        ::testing::Contains("ctrl 1 10: device=/nonexistent/com1 dimmed=0"));
}
#endif

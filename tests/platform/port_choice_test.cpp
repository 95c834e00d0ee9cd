// Choosing the devices behind COM1 and COM2 on the configuration panel,
// what the programs remember of a run for the next one, and the main
// window's title naming the devices once configured.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"
#include "support/monitor_session.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "ui/resource_file.h"

using rte::test::PtyPair;
using rte::test::RunOptions;
using rte::test::RunResult;
using rte::test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

namespace {

// A run of `program` whose settings live in `config` (kept across runs),
// with no device named by a variable unless `env` names one.
RunResult runIn(const std::string& config, const std::string& program,
                const std::string& script,
                std::map<std::string, std::string> env = {}) {
    RunOptions o;
    o.program = rte::test::binDir() + "/" + program;
    o.unset = {"RTE_COM1", "RTE_COM2"};
    o.env = std::move(env);
    o.env["XDG_CONFIG_HOME"] = config;
    o.script = script;
    return rte::test::runProgram(o);
}

// "pts/7" for "/dev/pts/7": how a title names a pseudo-terminal.
std::string shortName(const std::string& path) {
    return std::filesystem::canonical(path).string().substr(5);
}

}  // namespace

TEST(PortChoice, TheChooserShowsTheResolvedDeviceAndTheNextApplyOpensItsPath) {
    const TempDir config("rte-config");
    ASSERT_TRUE(config.ok()) << config.why();
    PtyPair com2;
    ASSERT_TRUE(com2.ok()) << com2.why();
    const std::string chosen = config.path + "/ttyUSB9";
    for (const char* program : {"duotap", "divport"}) {
        SCOPED_TRACE(program);
        const bool monitor = std::string(program) == "duotap";
        const std::string show =
            monitor ? "commit CONFIG\n" : "commit CONFIG1\n";
        const RunResult r = runIn(config.path + "/" + program, program,
                                  show + "print 1 10\nprint 1 11\nset 1 10 " +
                                      chosen + "\nprint 1 10\ncommit SCONFI\n" +
                                      (monitor ? "print 2 5\n" : ""),
                                  {{"RTE_COM1", "/nonexistent/by-variable"},
                                   {"RTE_COM2", com2.slavePath()}});
        EXPECT_EQ(r.status, 0) << r.describe();
        const Lines out = r.outLines();
        EXPECT_THAT(out, Contains("ctrl 1 10: device=/nonexistent/by-variable "
                                  "dimmed=0"));
        EXPECT_THAT(out, Contains("ctrl 1 11: device=" + com2.slavePath() +
                                  " dimmed=0"));
        EXPECT_THAT(out, Contains("ctrl 1 10: device=" + chosen + " dimmed=0"));
        // The open went to the chosen path, not to the variable's.
        const std::string told =
            "No s'ha pogut obrir COM1 (" + chosen + "): no existeix";
        if (monitor)
            EXPECT_EQ(rte::test::textRecord(r.out, 2, 5), Lines{told});
        else
            EXPECT_THAT(rte::test::popups(r.out),
                        ElementsAre("Atenció! | " + told));
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("by-variable")));
    }
}

TEST(PortChoice, ChoicesAndSettingsComeBackAtTheNextStartOfEachProgram) {
    const TempDir config("rte-config");
    ASSERT_TRUE(config.ok()) << config.why();
    PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok()) << com1.why() << com2.why();
    const RunResult first =
        runIn(config.path, "duotap",
              "commit CONFIG\nset 1 10 " + com1.slavePath() + "\nset 1 11 " +
                  com2.slavePath() +
                  "\nset 1 8 115200\nset 1 4 2\nset 1 3 7\nset 1 2 2\n"
                  "set 1 6 8192\nset 1 7 1024\ncommit SCONFI\n");
    EXPECT_EQ(first.status, 0) << first.describe();
    EXPECT_EQ(first.err, "");
    const std::string file = config.path + "/duotap/duotap.toml";
    EXPECT_THAT(rte::test::readWholeFile(file), HasSubstr(com1.slavePath()));

    // The next start shows them all again, and opens the same devices.
    const RunResult second =
        runIn(config.path, "duotap",
              "commit CONFIG\nprint 1 10\nprint 1 11\nprint 1 8\nprint 1 4\n"
              "print 1 3\nprint 1 2\nprint 1 6\nprint 1 7\ncommit SCONFI\n"
              "print 2 5\n");
    EXPECT_EQ(second.status, 0) << second.describe();
    EXPECT_EQ(second.err, "");
    const Lines out = second.outLines();
    for (const std::string& want :
         {"ctrl 1 10: device=" + com1.slavePath() + " dimmed=0",
          "ctrl 1 11: device=" + com2.slavePath() + " dimmed=0",
          std::string("ctrl 1 8: value=115200 dimmed=0"),
          std::string("ctrl 1 4: value=2 dimmed=0"),
          std::string("ctrl 1 3: value=7 dimmed=0"),
          std::string("ctrl 1 2: value=2 dimmed=0"),
          std::string("ctrl 1 6: value=8192 dimmed=0"),
          std::string("ctrl 1 7: value=1024 dimmed=0")})
        EXPECT_THAT(out, Contains(want));
    EXPECT_EQ(rte::test::textRecord(second.out, 2, 5), Lines{"Configurat!"});

    // Each program keeps its own: divport starts from its defaults.
    const RunResult other =
        runIn(config.path, "divport", "commit CONFIG1\nprint 1 6\n",
              {{"RTE_COM1", config.path + "/no-com1"},
               {"RTE_COM2", config.path + "/no-com2"}});
    EXPECT_THAT(other.outLines(), Contains("ctrl 1 6: value=9600 dimmed=0"));

    // A device given for one run is used but not remembered over the
    // choice; a variable still beats the saved choice.
    const RunResult third = runIn(config.path, "duotap",
                                  "commit CONFIG\nprint 1 10\ncommit SCONFI\n",
                                  {{"RTE_COM1", "/nonexistent/once"}});
    EXPECT_THAT(third.outLines(),
                Contains("ctrl 1 10: device=/nonexistent/once dimmed=0"));
    EXPECT_THAT(rte::test::readWholeFile(file), HasSubstr(com1.slavePath()));
    EXPECT_THAT(rte::test::readWholeFile(file),
                ::testing::Not(HasSubstr("/nonexistent/once")));
}

TEST(PortChoice, ADamagedSettingsFileGivesTheDefaultsAndOneLine) {
    const TempDir config("rte-config");
    ASSERT_TRUE(config.ok()) << config.why();
    std::filesystem::create_directories(config.path + "/duotap");
    const std::string file = config.path + "/duotap/duotap.toml";
    const std::string damaged[] = {
        "[ports\ncom1 = \"/nonexistent/usb0\"\n",  // not TOML
        "[ports]\ncom1 = 5\n",                     // a number for a path
        "[values.1]\n8 = \"fast\"\n",              // a word for a value
        std::string("\xff\xfe\x00garbage", 10),    // not text at all
        // Good keys read before the damage are not kept either.
        "[ports]\ncom1 = \"/nonexistent/usb0\"\n[values.1]\n8 = 115200\n9 = "
        "\"x\"\n",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(rte::test::writeWholeFile(file, text));
        // COM1 as nothing names it (the default, shown, never opened);
        // COM2 on a path that does not exist.
        const RunResult r = runIn(config.path, "duotap",
                                  "commit CONFIG\nprint 1 8\nprint 1 10\n",
                                  {{"RTE_COM2", config.path + "/no-com2"}});
        EXPECT_EQ(r.status, 0) << r.describe();
        EXPECT_THAT(r.outLines(), Contains("ctrl 1 8: value=9600 dimmed=0"));
        EXPECT_THAT(r.outLines(),
                    Contains("ctrl 1 10: device=/dev/ttyS0 dimmed=0"));
        ASSERT_EQ(r.errLines().size(), 1u) << r.err;
        EXPECT_THAT(r.err, HasSubstr(file));
        EXPECT_THAT(r.err, HasSubstr("the settings are the defaults"));
        // The next apply keeps what the user had beside the new file.  Its
        // open goes to devices that do not exist, never to the default
        // /dev/ttyS0 (the machine's console on some).
        std::filesystem::remove(file + ".damaged");
        const RunResult applied =
            runIn(config.path, "duotap", "commit CONFIG\ncommit SCONFI\n",
                  {{"RTE_COM1", config.path + "/no-com1"},
                   {"RTE_COM2", config.path + "/no-com2"}});
        EXPECT_EQ(applied.status, 0) << applied.describe();
        EXPECT_EQ(rte::test::readWholeFile(file + ".damaged"), text);
        EXPECT_THAT(rte::test::readWholeFile(file), HasSubstr("[values"));
    }
}

// A script's relative answer names a file in the folder the dialog opens
// in, as a name typed into it would.  A load from /proc once moved that
// folder to /proc/self, and a program whose folder's name did not fit its
// buffer had its relative answers land in the working directory.
TEST(PortChoice, ARelativeAnswerIsInTheDialogsFolderNeverTheKernelsNorTheCwd) {
    const TempDir config("rte-config"), work("rte-work");
    ASSERT_TRUE(config.ok() && work.ok());
    const RunResult r = runIn(
        config.path, "duotap",
        "line 2 2 R41 T0a \nanswer " + work.file("a.txt") +
            "\ncommit GUARDAR\nanswer /proc/self/status\ncommit CARREGAR\n"
            "answer rel.txt\ncommit GUARDAR\n",
        {{"RTE_COM1", work.file("no-com1")},
         {"RTE_COM2", work.file("no-com2")}});
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_THAT(r.outLines(), Contains("dialog Nom de l'arxiu a guardar -> " +
                                       work.file("rel.txt")));
    EXPECT_TRUE(std::filesystem::exists(work.file("rel.txt")));
    EXPECT_THAT(rte::test::readWholeFile(config.path + "/duotap/duotap.toml"),
                ::testing::Not(HasSubstr("/proc")));

    // 300 characters of folder: more than the program's 260.
    const TempDir top("rte-long"), cwd("rte-cwd");
    ASSERT_TRUE(top.ok() && cwd.ok());
    std::string dir = top.path;
    while (dir.size() < 300) dir += "/" + std::string(60, 'd');
    std::filesystem::create_directories(dir);
    std::error_code ec;
    std::filesystem::copy_file(rte::test::binDir() + "/duotap", dir + "/duotap",
                               ec);
    ASSERT_FALSE(ec) << ec.message();
    std::filesystem::copy_file(rte::test::binDir() + "/tapcore.uir",
                               dir + "/tapcore.uir", ec);
    ASSERT_FALSE(ec) << ec.message();
    RunOptions o;
    o.program = dir + "/duotap";
    o.env = {{"XDG_CONFIG_HOME", config.path + "/long"},
             {"RTE_COM1", cwd.file("no-com1")},
             {"RTE_COM2", cwd.file("no-com2")}};
    o.cwd = cwd.path;
    o.script = "line 2 2 R41 T0a \nanswer rel.txt\ncommit GUARDAR\n";
    const RunResult longer = rte::test::runProgram(o);
    EXPECT_EQ(longer.status, 0) << longer.describe();
    EXPECT_THAT(
        longer.outLines(),
        Contains("dialog Nom de l'arxiu a guardar -> " + dir + "/rel.txt"));
    // Too long for the program to take: told, and saved nowhere.
    EXPECT_THAT(rte::test::popups(longer.out),
                ElementsAre("Atenció! | El camí és massa llarg"));
    EXPECT_THAT(rte::test::filesIn(cwd.path), ::testing::IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir + "/rel.txt"));
}

TEST(PortChoice, TheMainTitleNamesTheDevicesOnceConfigured) {
    const TempDir config("rte-config");
    ASSERT_TRUE(config.ok()) << config.why();
    PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok()) << com1.why() << com2.why();
    const std::string base = "duotap: monitor de dues línies sèrie";
    const RunResult r =
        runIn(config.path, "duotap",
              "title 2\ncommit CONFIG\ncommit SCONFI\ntitle 2\ncommit CONFIG\n"
              "set 1 11 /nonexistent/com2\ncommit SCONFI\ntitle 2\n",
              {{"RTE_COM1", com1.slavePath()}, {"RTE_COM2", com2.slavePath()}});
    EXPECT_EQ(r.status, 0) << r.describe();
    Lines titles;
    for (const std::string& l : r.outLines())
        if (l.rfind("title ", 0) == 0) titles.push_back(l);
    EXPECT_THAT(
        titles,
        ElementsAre(
            "title 2: " + base,
            "title 2: " + base + " — COM1: " + shortName(com1.slavePath()) +
                ", COM2: " + shortName(com2.slavePath()),
            // A port that did not open is not named.
            "title 2: " + base + " — COM1: " + shortName(com1.slavePath())));
}

// A device chosen by a link of its own outside /dev (a virtual line's
// DIR/com1) is named in the title as it was chosen, not by the pts behind
// it; one chosen under /dev keeps the kernel's name.
TEST(PortChoice, TheTitleNamesALinkAsTheUserChoseIt) {
    const TempDir config("rte-config");
    ASSERT_TRUE(config.ok()) << config.why();
    PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok()) << com1.why() << com2.why();
    std::filesystem::create_directories(config.path + "/line1");
    const std::string link = config.path + "/line1/com1";
    std::filesystem::create_symlink(com1.slavePath(), link);
    const RunResult r =
        runIn(config.path, "duotap", "commit CONFIG\ncommit SCONFI\ntitle 2\n",
              {{"RTE_COM1", link}, {"RTE_COM2", com2.slavePath()}});
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_THAT(r.outLines(),
                Contains("title 2: duotap: monitor de dues línies sèrie — "
                         "COM1: line1/com1, COM2: " +
                         shortName(com2.slavePath())));
}

TEST(PortChoice, TheResourceFileDeclaresChoosersRememberedValuesAndTitles) {
    const std::string head =
        "[[panel]]\nresource = 1\nports_in_title = true\n"
        "[[panel.control]]\nid = 3\n";
    struct Case {
        std::string control;
        std::string error;  // "" when the file is good
    };
    const Case cases[] = {
        {"kind = \"device\"\nport = 2\n", ""},
        {"kind = \"device\"\n",
         "f:4: control 3: a device chooser needs "
         "\"port\" (1 or 2)"},
        {"kind = \"device\"\nport = 3\n",
         "f:7: control 3: \"port\" is out of range (3)"},
        {"kind = \"ring\"\nremember = true\nitems = [{label = \"a\", value = "
         "1}]\n",
         ""},
        {"kind = \"command\"\nremember = true\n",
         "f:7: control 3: \"remember\" does not apply to a command"},
        {"kind = \"numeric\"\nport = 1\n",
         "f:7: control 3: \"port\" does not apply to a numeric"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        rte::ui::ResourceError err;
        const auto p = rte::ui::parsePanel(head + c.control, "f", 1, err);
        if (c.error.empty()) {
            ASSERT_TRUE(p) << err.text();
            EXPECT_TRUE(p->portsInTitle);
            const auto& def = p->controls.at(0);
            EXPECT_TRUE(def.kind == rte::ui::ControlKind::Device
                            ? def.port == 2
                            : def.remember);
        } else {
            EXPECT_FALSE(p);
            EXPECT_EQ(err.text(), c.error);
        }
    }
}

// In a build tree a dialog first opens in the program's folder; once a
// file was chosen elsewhere, the dialogs open there, in this run and the
// next.  (Installed, the first folder is the home: install_test.sh.)
TEST(PortChoice, FileDialogsOpenInTheLastFolderUsed) {
    const TempDir config("rte-config"), work("rte-work");
    ASSERT_TRUE(config.ok() && work.ok());
    const RunResult first =
        runIn(config.path, "duotap",
              "line 2 2 R41 T0a \nanswer " + work.file("a.txt") +
                  "\ncommit GUARDAR\nanswer b.txt\ncommit GUARDAR\n");
    EXPECT_EQ(first.status, 0) << first.describe();
    EXPECT_THAT(
        first.outLines(),
        Contains("dialog Nom de l'arxiu a guardar -> " + work.file("b.txt")));
    EXPECT_EQ(rte::test::readWholeFile(work.file("b.txt")), "R41 T0a");
    const RunResult second = runIn(
        config.path, "duotap", "answer a.txt\ncommit CARREGAR\nprint 2 2\n");
    EXPECT_EQ(second.status, 0) << second.describe();
    EXPECT_EQ(rte::test::textRecord(second.out, 2, 2), Lines{"R41 T0a"});
}

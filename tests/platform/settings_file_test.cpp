// What the remembered settings file may be, read by the real duotap at its
// start: anything but a small regular file is refused unread with one line
// naming it and the cause, and the run goes on from the defaults, never
// waiting and never reading an endless file into memory; a value no
// control of that kind can hold is refused with its key and value, and
// the rest of the file is still taken.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/monitor_session.h"
#include "support/run_program.h"

namespace rte::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using Lines = std::vector<std::string>;

RunResult runWithSettings(const std::string& config,
                          const std::string& script) {
    RunOptions o;
    o.program = binDir() + "/duotap";
    // No hardware: an apply's opens go to names that are not there.
    o.env["RTE_COM1"] = config + "/no-com1";
    o.env["RTE_COM2"] = config + "/no-com2";
    o.env["XDG_CONFIG_HOME"] = config;
    o.script = script;
    o.timeoutMs = 20000;
    return runProgram(o);
}

struct RefusedCase {
    const char* what;
    // Puts the thing at `file`; false when it could not.
    bool (*make)(const std::string& file);
    const char* cause;
};

// A file of `size` bytes of TOML comments, whole on the disk.
bool comments(const std::string& file, std::size_t size) {
    std::string text;
    while (text.size() < size) text += "# remembered by hand\n";
    text.resize(size);
    return writeWholeFile(file, text);
}

const RefusedCase kRefused[] = {
    {"a link to /dev/zero",
     [](const std::string& f) {
         return ::symlink("/dev/zero", f.c_str()) == 0;
     },
     "not a regular file"},
    {"a FIFO no one writes to",
     [](const std::string& f) { return ::mkfifo(f.c_str(), 0600) == 0; },
     "not a regular file"},
    {"a folder",
     [](const std::string& f) { return ::mkdir(f.c_str(), 0700) == 0; },
     "a folder, not a file"},
    {"one byte more than 64 KiB",
     [](const std::string& f) { return comments(f, (64 << 10) + 1); },
     "longer than 65536 bytes"},
    {"a 50 MB file with no room taken",
     [](const std::string& f) {
         return writeWholeFile(f, "") && ::truncate(f.c_str(), 50 << 20) == 0;
     },
     "longer than 65536 bytes"},
};

TEST(SettingsFile, AnythingButASmallRegularFileIsRefusedUnreadWithOneLine) {
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.what);
        const TempDir config("rte-config");
        ASSERT_TRUE(config.ok()) << config.why();
        std::filesystem::create_directories(config.path + "/duotap");
        const std::string file = config.path + "/duotap/duotap.toml";
        ASSERT_TRUE(c.make(file));
        const RunResult r =
            runWithSettings(config.path, "commit CONFIG\nprint 1 8\n");
        ASSERT_FALSE(r.timedOut) << "the start waited on the file";
        EXPECT_EQ(r.status, 0) << r.describe();
        EXPECT_THAT(r.outLines(), Contains("ctrl 1 8: value=9600 dimmed=0"));
        EXPECT_THAT(r.errLines(),
                    ElementsAre(file + ": " + c.cause +
                                "; the settings are the defaults "
                                "(duotap.toml is kept as duotap.toml.damaged "
                                "when they are next saved)"));
    }
}

// The bound is inclusive: a file of exactly 64 KiB is still read.
TEST(SettingsFile, AFileOfExactly64KiBIsStillRead) {
    const TempDir config("rte-config");
    ASSERT_TRUE(config.ok()) << config.why();
    std::filesystem::create_directories(config.path + "/duotap");
    const std::string file = config.path + "/duotap/duotap.toml";
    const std::string values = "[values.1]\n8 = 19200\n";
    std::string text = values;
    while (text.size() < (64u << 10)) text += "#";
    text.resize(64u << 10);
    ASSERT_TRUE(writeWholeFile(file, text));
    const RunResult r =
        runWithSettings(config.path, "commit CONFIG\nprint 1 8\n");
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.outLines(), Contains("ctrl 1 8: value=19200 dimmed=0"));
}

// A rate of 0 (or below) is no rate: the open would refuse it at every
// apply.  The control keeps its own value, the other values of the file
// are taken, and an apply neither keeps the bad value nor saves one typed.
TEST(SettingsFile, ARateOfZeroOrBelowIsRefusedWithItsKeyAndTheRestTaken) {
    for (const char* rate : {"0", "-9600"}) {
        SCOPED_TRACE(rate);
        const TempDir config("rte-config");
        ASSERT_TRUE(config.ok()) << config.why();
        std::filesystem::create_directories(config.path + "/duotap");
        const std::string file = config.path + "/duotap/duotap.toml";
        ASSERT_TRUE(writeWholeFile(
            file, std::string("[values.1]\n8 = ") + rate + "\n4 = 2\n"));
        const RunResult r = runWithSettings(
            config.path,
            "commit CONFIG\nprint 1 8\nprint 1 4\ncommit SCONFI\n");
        EXPECT_EQ(r.status, 0) << r.describe();
        const Lines out = r.outLines();
        EXPECT_THAT(out, Contains("ctrl 1 8: value=9600 dimmed=0"));
        EXPECT_THAT(out, Contains("ctrl 1 4: value=2 dimmed=0"));
        EXPECT_THAT(r.errLines(),
                    Contains(file + ": values.1.8 = " + rate +
                             " is not a value of control 8; it keeps 9600"));
        const std::string saved = readWholeFile(file);
        EXPECT_THAT(saved, ::testing::HasSubstr("8 = 9600"));

        // Typed by the user, 0 is refused by the apply and not kept.
        const RunResult typed = runWithSettings(
            config.path, "commit CONFIG\nset 1 8 0\ncommit SCONFI\n");
        EXPECT_EQ(typed.status, 0) << typed.describe();
        EXPECT_THAT(readWholeFile(file), ::testing::HasSubstr("8 = 9600"));
        EXPECT_THAT(readWholeFile(file), Not(::testing::HasSubstr("8 = 0")));
    }
}

}  // namespace
}  // namespace rte::test

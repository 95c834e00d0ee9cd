// taprec's command line: what it takes, what it refuses, and the format a
// file name chooses.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "program/options.h"
#include "writers/formats.h"

namespace {

using taprec::Options;

// Runs command lines through parseOptions and checks the Options that come back, without opening a
// port or a file. parse() puts a program path before the words of a case and hands them over as
// main would get them, and the tests then read the action first: BadUsage goes with an error text,
// Record with settings. Most checks are tables of rows, so a new case is usually a new row. The
// last test also walks formats(), which ties the option parser to the writers that can be made.
Options parse(std::initializer_list<const char*> args) {
    std::vector<std::string> words = {"/usr/bin/taprec"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once words is complete: a short string may keep its characters
    // inside the vector's own element, so a later insertion could move them and leave argv
    // dangling.
    for (std::string& w : words) argv.push_back(w.data());
    // The closing null is not counted in argc, as in main: for {"--baud", "0"} argc is 3 and argv
    // has 4 entries.
    argv.push_back(nullptr);
    return taprec::parseOptions(static_cast<int>(words.size()), argv.data());
}

TEST(TaprecOptions, BadUsageIsToldNamingTheOptionAndWhatIsWrong) {
    struct Case {
        // An initializer_list only refers to its array. The braces of each row keep that array
        // alive as long as cases; a list copied into something that outlives it would dangle.
        std::initializer_list<const char*> args;
        const char* error;  // a part of the message
    };
    const Case cases[] = {
        {{"--baud", "0"}, "'--baud' does not take '0'"},
        {{"--baud", "9600x"}, "'--baud' does not take '9600x'"},
        {{"--baud=4000001"}, "'--baud' does not take '4000001'"},
        {{"--baud", "-9600"}, "'--baud' does not take '-9600'"},
        {{"--parity", "NONE"}, "'--parity' does not take 'NONE'"},
        {{"--data-bits", "9"}, "'--data-bits' does not take '9'"},
        {{"--data-bits", "4"}, "'--data-bits' does not take '4'"},
        {{"--stop-bits", "1.5"}, "'--stop-bits' does not take '1.5'"},
        {{"--stop-bits", "3"}, "'--stop-bits' does not take '3': 1 or 2"},
        {{"--seconds", "0"}, "'--seconds' does not take '0'"},
        {{"--seconds", "-1"}, "'--seconds' does not take '-1'"},
        {{"--seconds", "1e3"}, "'--seconds' does not take '1e3'"},
        {{"--seconds", "99999999999999999999"}, "does not take"},
        // A unit, as a user would write it, is told to be left out.
        {{"--seconds", "5s"},
         "'5s': a number of seconds above 0, such as 30 "
         "or 0.5 (no unit"},
        {{"--format", "xml"}, "'--format' does not take 'xml': live"},
        {{"--com1="}, "'--com1' requires a device"},
        {{"--com2", ""}, "'--com2' requires a device"},
        {{"-o", ""}, "'-o' requires a file name"},
        {{"--baud"}, "'--baud' requires a value"},
        {{"-o"}, "'-o' requires a value"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "invalid option '-x'"},
        {{"-fx"}, "invalid option '-x'"},
        {{"-xf"}, "invalid option '-x'"},
        {{"--s=1"}, "unrecognized option '--s'"},  // --seconds or --stop-bits
        {{"--force=yes"}, "option '--force' takes no value"},
        {{"out.csv"}, "unexpected argument 'out.csv'"},
        {{"--from="}, "'--from' requires a recording"},
        {{"--from", "a.csv", "--com2", "/dev/b"},
         "'--com2' is for the ports; --from reads a recording instead"},
        {{"--seconds", "3", "--from", "a.pcapng"}, "'--seconds' is for the"},
        {{"--also", "out.bin"},
         "'--also' does not take 'out.bin': its extension names no format"},
        {{"--also", "-"}, "'--also' does not take '-': a file name"},
        {{"-o", "a.csv", "--also", "a.csv"},
         "'--also' does not take 'a.csv': it is the output itself"},
        {{"--from", "a.csv", "--also", "b.frames"},
         "'--also' is for the ports; --from reads a recording instead"},
        {{"--help", "--baud", "0"}, "'--baud' does not take '0'"},
        {{"--baud", "0", "--parity", "x"}, "'--baud'"},  // the first fault
    };
    for (const Case& c : cases) {
        const Options o = parse(c.args);
        // This reads the first word without a check, so a row here needs at least one argument.
        SCOPED_TRACE(*c.args.begin());
        EXPECT_EQ(o.action, Options::Action::BadUsage);
        EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
        EXPECT_EQ(o.error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(TaprecOptions, GoodLinesGiveTheSettingsAsked) {
    const Options o =
        parse({"--com1=/dev/a", "--com2", "/dev/b", "--baud", "115200",
               "--parity=even", "--data-bits", "7", "--stop-bits=2",
               "--seconds", "2.5", "-o", "rec.txt", "--force"});
    // The settings are worth comparing only if the line was accepted, so a refusal stops the test
    // here and shows its message.
    ASSERT_EQ(o.action, Options::Action::Record) << o.error;
    EXPECT_EQ(o.program, "taprec");
    EXPECT_EQ(o.com[0], "/dev/a");
    EXPECT_EQ(o.com[1], "/dev/b");
    EXPECT_EQ(o.line.baud, 115200);
    EXPECT_EQ(o.line.parity, 'e');
    EXPECT_EQ(o.line.dataBits, 7);
    EXPECT_EQ(o.line.stopBits, 2);
    // 2.5 s is held as 2,500,000,000 ns, which is more than a signed 32-bit integer can take.
    EXPECT_EQ(o.duration, 2'500'000'000);
    EXPECT_EQ(o.output, "rec.txt");
    EXPECT_TRUE(o.force);
    // Abbreviations, as getopt_long takes them, and the defaults.
    const Options d = parse({"--bau=300", "--sec", "0.000001"});
    // --bau and --sec each fit one option only, whereas --s is refused above because it fits two.
    // 0.000001 s comes to 1000 ns.
    ASSERT_EQ(d.action, Options::Action::Record) << d.error;
    EXPECT_EQ(d.line.baud, 300);
    EXPECT_EQ(d.duration, 1000);
    EXPECT_EQ(d.line.parity, 'n');
    EXPECT_EQ(d.output, "");
    EXPECT_FALSE(d.force);
    EXPECT_EQ(parse({"-V"}).action, Options::Action::Version);
    // Help wins even when --version was given before it.
    EXPECT_EQ(parse({"--version", "--help"}).action, Options::Action::Help);
}

// --gap: milliseconds, decimals to the nanosecond's thousandth refused.
TEST(TaprecOptions, TheGapIsMillisecondsAboveZeroUpToAMinute) {
    struct Case {
        const char* value;
        taprec::Nanos gap;  // 0: refused
    } cases[] = {
        {"25", 25'000'000}, {"2.5", 2'500'000},
        {"0.000001", 1},    {"60000", 60'000'000'000},
        {"0", 0},           {"-1", 0},
        {"x", 0},           {"", 0},
        {"60000.001", 0},   {"1.0000001", 0},
        {"5ms", 0},
    };
    // 0.000001 ms is exactly 1 ns and is taken, while 1.0000001 has a seventh decimal and is
    // refused. 60000 itself is still allowed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Options o = parse({"--gap", c.value});
        if (c.gap == 0) {
            EXPECT_EQ(o.action, Options::Action::BadUsage);
            EXPECT_NE(o.error.find("'--gap'"), std::string::npos) << o.error;
        } else {
            ASSERT_EQ(o.action, Options::Action::Record) << o.error;
            EXPECT_EQ(o.gap, c.gap);
        }
    }
    // Zero can stand for "not given" because --gap refuses 0 as a value.
    EXPECT_EQ(parse({}).gap, 0) << "the format's default";
}

TEST(TaprecOptions, TheFormatIsTheOptionsElseTheExtensionsElseLive) {
    struct Case {
        std::initializer_list<const char*> args;
        const char* format;
    };
    // Each row expects live, whether by default, by an ending that chooses nothing else, or by
    // name; the loop over formats() covers the rest.
    const Case cases[] = {
        {{}, "live"},
        {{"-o", "-"}, "live"},
        {{"-o", "rec.log"}, "live"},
        {{"-o", "rec.unknown"}, "live"},
        {{"-o", "dir.log/rec"}, "live"},
        {{"-o", ".log"}, "live"},
        {{"--format", "live", "-o", "rec.bin"}, "live"},
    };
    for (const Case& c : cases) {
        const Options o = parse(c.args);
        ASSERT_EQ(o.action, Options::Action::Record) << o.error;
        EXPECT_EQ(o.format, c.format);
    }
    // Every format built in is chosen by its own extension and name, and
    // --format beats the extension.
    for (const taprec::Format& f : taprec::formats()) {
        const std::string file = "/tmp/x/rec" + std::string(f.extension);
        // The name is passed on as a C string, so it must be null-terminated, as a literal is.
        const Options byName = parse({"--format", f.name.data()});
        EXPECT_EQ(byName.format, f.name);
        const Options byFile = parse({"-o", file.c_str()});
        EXPECT_EQ(byFile.format, f.name);
        const Options both = parse({"--format=live", "-o", file.c_str()});
        EXPECT_EQ(both.format, "live");
        // The descriptor -1 is never a valid one. The writer is only made here, which shows that a
        // listed format can also be built.
        taprec::Output nowhere(-1);
        EXPECT_NE(taprec::makeWriter(f.name, nowhere), nullptr);
    }
}

}  // namespace

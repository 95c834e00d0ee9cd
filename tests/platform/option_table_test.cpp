// The option tables' reader: what each grammar makes of a command line
// (the takes called, in order, and the first fault as told), and the
// help's entries as the man page reads them.
#include "option_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using rte::cli::Grammar;

// What the rows were handed, in order, as "name=value".
struct Seen {
    std::string log;
};

std::string note(Seen& s, std::string_view what, std::string_view v) {
    if (!s.log.empty()) s.log += ' ';
    s.log += std::string(what) + "=" + std::string(v);
    return "";
}

using Row = rte::cli::Option<Seen>;

constexpr Row kRows[] = {
    {.name = "count",
     .letter = 'n',
     .value = "N",
     .help = "how many",
     .take = [](Seen& s, std::string_view v) -> std::string {
         note(s, "count", v);
         if (v.empty() || v.find_first_not_of("0123456789") != v.npos)
             return "count '" + std::string(v) + "' is no number";
         return "";
     }},
    {.name = "colour",
     .value = "C",
     .help = "a colour",
     .take = [](Seen& s, std::string_view v) { return note(s, "colour", v); }},
    {.name = "col",
     .value = "N",
     .help = "a column",
     .take = [](Seen& s, std::string_view v) { return note(s, "col", v); }},
    {.name = "force",
     .letter = 'f',
     .help = "force",
     .take = [](Seen& s, std::string_view v) { return note(s, "force", v); }},
    {.name = "help",
     .letter = 'h',
     .help = "help",
     .take = [](Seen& s, std::string_view v) { return note(s, "help", v); },
     .marks = rte::cli::kEnds},
    {.name = "style",
     .value = "NAME",
     .marks = rte::cli::kHidden | rte::cli::kOneDash | rte::cli::kPassOn},
    {.name = "sync", .marks = rte::cli::kHidden | rte::cli::kPassOn},
};

struct Outcome {
    std::string log;
    std::string fault;  // as describe() tells it; "" for none
    std::vector<std::string> passOn;
};

Outcome read(Grammar g, std::initializer_list<const char*> args,
             bool withArguments = false, rte::cli::Rules rules = {}) {
    rules.grammar = g;
    rte::cli::Syntax<Seen> syntax{.options = kRows, .rules = rules};
    if (withArguments)
        syntax.argument = [](Seen& s, std::string_view w) -> std::string {
            note(s, "arg", w);
            return w == "bad" ? "no 'bad' here" : "";
        };
    std::vector<std::string> words = {"/bin/prog"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Seen seen;
    const rte::cli::Parsed p = rte::cli::parse(
        syntax, static_cast<int>(words.size()), argv.data(), seen);
    return {seen.log, rte::cli::describe(p.fault), p.passOn};
}

struct Case {
    std::initializer_list<const char*> args;
    const char* log;
    const char* fault;
};

void check(Grammar g, std::initializer_list<Case> cases,
           bool withArguments = false, rte::cli::Rules rules = {}) {
    for (const Case& c : cases) {
        std::string shown;
        for (const char* a : c.args) shown += std::string("[") + a + "]";
        SCOPED_TRACE(shown);
        const Outcome o = read(g, c.args, withArguments, rules);
        EXPECT_EQ(o.log, c.log);
        EXPECT_EQ(o.fault, c.fault);
    }
}

TEST(OptionTable, GnuReadsAsGetoptLongDoes) {
    check(Grammar::Gnu,
          {
              {{}, "", ""},
              {{"--count=3", "--colour", "red"}, "count=3 colour=red", ""},
              // Repeated: each is taken, in order.
              {{"-n", "1", "--count=2"}, "count=1 count=2", ""},
              // Prefixes: one row alone, an exact name before its prefixes,
              // two rows unrecognized, the empty name naming them all.
              {{"--cou=4", "--fo"}, "count=4 force=", ""},
              {{"--col", "7"}, "col=7", ""},
              {{"--colo", "blue"}, "colour=blue", ""},
              {{"--c=1"}, "", "unrecognized option '--c'"},
              {{"--=1"}, "", "unrecognized option '--'"},
              {{"--bogus=1", "-f"}, "force=", "unrecognized option '--bogus'"},
              // Empty and dashing values are values.
              {{"--colour="}, "colour=", ""},
              {{"--colour", "--force"}, "colour=--force", ""},
              {{"--colour", ""}, "colour=", ""},
              // A refusal, then the first fault kept while reading goes on.
              {{"--count", "x", "--bogus", "-f"},
               "count=x force=",
               "count 'x' is no number"},
              {{"--count"}, "", "option '--count' requires a value"},
              {{"--cou"}, "", "option '--cou' requires a value"},
              {{"-n"}, "", "option '-n' requires a value"},
              {{"--force=yes"}, "", "option '--force' takes no value"},
              {{"--forc=yes"}, "", "option '--forc' takes no value"},
              // Letters: clustered, a value stuck on or next, faults each.
              {{"-fn5"}, "force= count=5", ""},
              {{"-fn", "6"}, "force= count=6", ""},
              {{"-nf"}, "count=f", "count 'f' is no number"},
              {{"-xf"}, "force=", "invalid option '-x'"},
              {{"-f-"}, "force=", "invalid option '--'"},
              {{"-f="}, "force=", "invalid option '-='"},
              // --help ends the reading at once.
              {{"-h", "--bogus"}, "help=", ""},
              {{"-fhn"}, "force= help=", ""},
              // Arguments come after every option.
              {{"x", "--bogus"}, "", "unrecognized option '--bogus'"},
              {{"x", "y"}, "", "unexpected argument 'x'"},
              {{"-"}, "", "unexpected argument '-'"},
              {{""}, "", "unexpected argument ''"},
              {{"--"}, "", ""},
              {{"--", "-f"}, "", "unexpected argument '-f'"},
              // Another program's options are unknown here.
              {{"-style", "x"}, "", "invalid option '-s'"},
          });
    check(Grammar::Gnu,
          {
              {{"a", "-f", "--", "-f", "b"}, "force= arg=a arg=-f arg=b", ""},
              {{"bad", "--count", "x"},
               "count=x arg=bad",
               "count 'x' is no number"},
              {{"-f", "bad", "c"}, "force= arg=bad arg=c", "no 'bad' here"},
          },
          true);
}

TEST(OptionTable, GnuStopsAtTheFirstArgumentUnderPosixlyCorrect) {
    const char* old = std::getenv("POSIXLY_CORRECT");
    const std::optional<std::string> saved =
        old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("POSIXLY_CORRECT", "1", 1);
    check(Grammar::Gnu,
          {
              {{"-f", "x", "--bogus"}, "force=", "unexpected argument 'x'"},
          });
    check(Grammar::Gnu, {{{"-f", "x", "-f"}, "force= arg=x arg=-f", ""}}, true);
    if (saved)
        ::setenv("POSIXLY_CORRECT", saved->c_str(), 1);
    else
        ::unsetenv("POSIXLY_CORRECT");
}

TEST(OptionTable, ExactTakesWholeNamesInOrder) {
    check(Grammar::Exact,
          {
              {{"--count=3", "--colour", "red", "-h"},
               "count=3 colour=red help=",
               ""},
              {{"-n", "1", "--count=2"}, "count=1 count=2", ""},
              {{"--cou=4"}, "", "unrecognized option '--cou=4'"},
              {{"-count=4"}, "", "unrecognized option '-count=4'"},
              {{"-x"}, "", "unrecognized option '-x'"},
              {{"-fn"}, "", "unrecognized option '-fn'"},
              {{"-h=1"}, "", "unrecognized option '-h=1'"},
              {{"--force=yes"}, "", "unrecognized option '--force=yes'"},
              {{"--force="}, "", "unrecognized option '--force='"},
              {{"--count"}, "", "option '--count' requires a value"},
              {{"--count="}, "count=", "count '' is no number"},
              {{"--colour", "--force"}, "colour=--force", ""},
              // Arguments in their place, each a fault where none is taken.
              {{"x", "--bogus"}, "", "unexpected argument 'x'"},
              {{"--bogus", "x"}, "", "unrecognized option '--bogus'"},
              {{"-"}, "", "unexpected argument '-'"},
              {{"--"}, "", ""},
              {{"--", "x", "y"}, "", "unexpected argument 'x'"},
              {{"--", "-f"}, "", "unexpected argument '-f'"},
              {{"--help", "x"}, "help=", ""},
          });
    check(Grammar::Exact,
          {
              {{"a", "-f", "--", "-f", "b"}, "arg=a force= arg=-f arg=b", ""},
              {{"bad", "--count", "x"}, "arg=bad count=x", "no 'bad' here"},
          },
          true);
}

TEST(OptionTable, ExactPassesAToolkitsOptionsOnAsTyped) {
    struct PassCase {
        std::initializer_list<const char*> args;
        std::vector<std::string> passOn;
        const char* fault;
    };
    const PassCase cases[] = {
        {{"-style", "fusion", "-f", "--sync", "--style=x", "-style="},
         {"-style", "fusion", "--sync", "--style=x", "-style="},
         ""},
        {{"-style"}, {"-style"}, "option '-style' requires a value"},
        {{"-sync"}, {}, "unrecognized option '-sync'"},  // two dashes only
        {{"--sync=1"}, {}, "unrecognized option '--sync=1'"},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(*c.args.begin());
        const Outcome o = read(Grammar::Exact, c.args);
        EXPECT_EQ(o.passOn, c.passOn);
        EXPECT_EQ(o.fault, c.fault);
    }
}

TEST(OptionTable, RulesMakeTheDoubleDashAWordAndAMissingValueEmpty) {
    const rte::cli::Rules rules{.doubleDashEnds = false,
                                .missingIsEmpty = true};
    check(Grammar::Exact,
          {
              {{"--"}, "", "unrecognized option '--'"},
              {{"--colour"}, "colour=", ""},
              {{"--count"}, "count=", "count '' is no number"},
              {{"--colour", "x", "y"}, "colour=x arg=y", ""},
          },
          true, rules);
}

TEST(OptionTable, TheHelpWritesEachVisibleRowAsAnEntry) {
    const rte::cli::Option<Seen> rows[] = {
        {.name = "dir", .value = "DIR", .help = "where\nthe links go"},
        {.name = "stop-bits", .value = "N", .help = "1 or 2"},
        {.name = "help", .letter = 'h', .help = "show this"},
        {.letter = 'x', .value = "V", .help = "a letter alone"},
        {.name = "hidden", .marks = rte::cli::kHidden},
    };
    EXPECT_EQ(rte::cli::usage<Seen>(rows, {.column = 21}),
              "      --dir=DIR      where\n"
              "                     the links go\n"
              "      --stop-bits=N  1 or 2\n"
              "  -h, --help         show this\n"
              "  -x V               a letter alone\n");
    EXPECT_EQ(rte::cli::usage<Seen>(
                  rows, {.column = 15, .letterSlot = false, .joiner = ' '}),
              "  --dir DIR    where\n"
              "               the links go\n"
              "  --stop-bits N\n"
              "               1 or 2\n"
              "  -h, --help   show this\n"
              "  -x V         a letter alone\n");
    // Two blanks at least between a term and its text, else a line of
    // its own: the man page tells entries by those two blanks.
    EXPECT_EQ(rte::cli::entry("  RTE_PORTIO_", "emulate", 14),
              "  RTE_PORTIO_\n              emulate\n");
    EXPECT_EQ(rte::cli::entry("  RTE_PORTIO", "emulate\nor hw", 14),
              "  RTE_PORTIO  emulate\n              or hw\n");
}

}  // namespace

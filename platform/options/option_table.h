// One table of a program's options: each row says what the option is
// called, the value it takes, how that value is read and its entry in
// --help, so that the parser, the help and the man page made from the
// help read the same rows.  duotap and divport (through the platform),
// taprec and linesim each keep one such table.
//
// Contract:
//  - A row (Option<T>) names a long option (--NAME), a letter (-L), or
//    both; `value` names its value in the help ("N" in --baud=N), empty
//    for a flag.  `take` reads a given value into the target (a flag's
//    gets ""): it returns "" when it took the value, else the one line
//    (no program name, no newline) that says why not.
//  - parse() reads argv[1..argc) against the rows, calling each row's
//    take as its option comes, and the syntax's `argument` take for each
//    word that is no option.  It never prints and never ends the process.
//    The first fault is kept and the reading goes on (what is taken after
//    it is the target's business), except after a row marked kEnds, where
//    the reading stops (a --help that acts at once).
//  - Two grammars.  Gnu, as getopt_long reads: --NAME=VALUE or --NAME
//    VALUE, NAME or any prefix that names one row alone (an exact name
//    beats its prefixes), letters clustered (-fo FILE, -oFILE), the
//    arguments taken after every option (with POSIXLY_CORRECT in the
//    environment the first argument ends the options), "--" ending the
//    options, "-" and "" arguments.  A flag given a value is Unwanted.
//    Exact: every word in its order, names spelled whole, a letter alone
//    ("-h"; never "-h=x" nor clustered), --NAME=VALUE or --NAME VALUE; a
//    row marked kOneDash also as -NAME and -NAME=VALUE; a flag given a
//    value is Unrecognized, the whole word named.  In both a word of one
//    character or one not starting with '-' is an argument, and a valued
//    option takes the next word whatever it is.
//  - Rules::doubleDashEnds off: "--" is a word like any other (an unknown
//    option).  Rules::missingIsEmpty: a valued option with nothing after
//    it is taken as given "" (its take says what is missing), not Missing.
//  - A row marked kPassOn is copied, as typed and with its value, into
//    Parsed::passOn (for another reader: the window toolkit) and has no
//    take.  A row marked kHidden has no entry in the help.
//  - describe() words a fault as the GNU tools do ("unrecognized option
//    '--x'", "invalid option '-x'", "option '--baud' requires a value",
//    "option '--force' takes no value", "unexpected argument 'x'"), a
//    refusal by its take's own line.
//  - usage() writes the rows not hidden as "  TERM  help" entries, the
//    term "-L, --NAME=VALUE" (Layout says the indent, whether a row
//    without a letter keeps the letter's place, and the character
//    between name and value); entry() writes one such entry: the help
//    at `column`, at least two blanks after the term, a term too long
//    for that on a line of its own, each further line of the help (after
//    a '\n') indented to the column.  The man page reads entries so.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rte::cli {

template <class T>
using Take = std::string (*)(T& into, std::string_view value);

enum Mark : unsigned {
    kHidden = 1u << 0,
    kOneDash = 1u << 1,
    kPassOn = 1u << 2,
    kEnds = 1u << 3,
};

template <class T>
struct Option {
    std::string_view name = {};   // "baud" for --baud; "" for a letter alone
    char letter = 0;              // 'o' for -o; 0 for none
    std::string_view value = {};  // "N" in --baud=N; "" for a flag
    std::string_view help = {};   // its entry's text; '\n' starts a line below
    Take<T> take = nullptr;
    unsigned marks = 0;
};

enum class Grammar { Gnu, Exact };

struct Rules {
    Grammar grammar = Grammar::Gnu;
    bool doubleDashEnds = true;
    bool missingIsEmpty = false;
};

template <class T>
struct Syntax {
    std::span<const Option<T>> options = {};
    Rules rules = {};
    Take<T> argument = nullptr;  // none: an argument is Unexpected
};

struct Fault {
    enum class Kind {
        None,
        Unrecognized,   // `word`: the option as typed (Gnu: without =VALUE)
        InvalidLetter,  // `word`: "-x", the letter in a cluster
        Missing,        // a valued option last on the line
        Unwanted,       // a flag given a value (Gnu)
        Refused,        // the row's take said no: `text`
        Unexpected,     // an argument none takes, or its take said no
    };
    Kind kind = Kind::None;
    std::string word;  // as typed
    std::string text;  // Refused, Unexpected with a take: the take's line
    int row = -1;      // Missing, Unwanted, Refused: the row's index

    explicit operator bool() const { return kind != Kind::None; }
};

struct Parsed {
    Fault fault;                      // the first
    std::vector<std::string> passOn;  // kPassOn rows, as typed
};

std::string describe(const Fault& f);

// The grammar's view of a row, without its take.
struct Row {
    std::string_view name;
    char letter = 0;
    std::string_view value;
    std::string_view help;
    unsigned marks = 0;
};

using TakeRow = std::function<std::string(int row, std::string_view value)>;
using TakeArgument = std::function<std::string(std::string_view word)>;

// What parse() does, for rows without a target; `argument` may be empty.
Parsed scan(std::span<const Row> rows, const Rules& rules, int argc,
            char** argv, const TakeRow& take, const TakeArgument& argument);

template <class T>
std::vector<Row> rowsOf(std::span<const Option<T>> options) {
    std::vector<Row> rows;
    rows.reserve(options.size());
    for (const Option<T>& o : options)
        rows.push_back({o.name, o.letter, o.value, o.help, o.marks});
    return rows;
}

template <class T>
Parsed parse(const Syntax<T>& syntax, int argc, char** argv, T& into) {
    const std::vector<Row> rows = rowsOf(syntax.options);
    TakeArgument argument;
    if (syntax.argument)
        argument = [&](std::string_view word) {
            return syntax.argument(into, word);
        };
    return scan(
        rows, syntax.rules, argc, argv,
        [&](int row, std::string_view value) {
            const Take<T> take = syntax.options[row].take;
            return take ? take(into, value) : std::string();
        },
        argument);
}

struct Layout {
    int column = 0;          // where each help text starts
    bool letterSlot = true;  // "    --name" where there is no "-L, "
    char joiner = '=';       // "--name=VALUE" or "--name VALUE"
    int indent = 2;
};

std::string entry(std::string_view term, std::string_view help, int column);
std::string usage(std::span<const Row> rows, const Layout& layout);

template <class T>
std::string usage(std::span<const Option<T>> options, const Layout& layout) {
    return usage(rowsOf(options), layout);
}

}  // namespace rte::cli

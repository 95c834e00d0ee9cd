// taprec's command line, in the usual GNU form (options in any order,
// --name=VALUE or --name VALUE, unambiguous abbreviations, letters
// clustered), read from one table of rows (kRows in options.cpp, read by
// option_table.h) that also writes the help's options.
//
// Contract:
//  - parseOptions() never prints and never ends the process: it says what
//    the call asks for (record, help, version, or bad usage with `error`
//    set to one line naming the option and what is wrong) and leaves
//    acting on it to the caller.  The first fault is kept.
//  - Values are checked here, whole: --baud 1..4000000, --parity one of
//    none|odd|even|mark|space, --data-bits 5..8, --stop-bits 1 or 2,
//    --seconds a positive decimal (up to nine decimals), --gap a number
//    of milliseconds above 0 and at most 60000 (decimals allowed: it
//    ends the live view's lines and pcapng's packets), --timeout the
//    same range (how long a Modbus request waits), --format a name
//    formats() has, -o a path ("-" or none: standard output), and
//    --com1/--com2 a device that is not empty, --from a recording's path
//    that is not empty (with it, --com1, --com2 and --seconds are bad
//    usage: nothing is read from the ports).  Nothing else is taken:
//    an argument that is not an option is bad usage.
//  - The format is --format's, else the one -o's extension chooses
//    (formats.h), else live.
//  - usageText() is the --help text and the man page's source;
//    tryHelpText() the line that follows a bad usage's one-line cause;
//    versionText() the --version line, the platform's programs' own
//    (version_text.h, which needs no platform).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "record/record.h"
#include "version_text.h"

namespace taprec {

struct Options {
    enum class Action { Record, Help, Version, BadUsage };
    Action action = Action::Record;
    std::string program = "taprec";
    std::string com[2];  // --com1, --com2; "" when not given
    LineFormat line;
    bool lineGiven = false;         // any of --baud, --parity, --*-bits
    std::string from;               // --from: a recording instead of ports
    std::optional<Nanos> duration;  // --seconds
    Nanos gap = 0;                  // --gap; 0: the format's default
    Nanos timeout = 0;              // --timeout; 0: the format's default
    std::string format = "live";
    std::string output;  // "" for standard output
    // --also: a second file written alongside, in the format its name's
    // extension chooses (`alsoFormat`); "" when not given.
    std::string also;
    std::string alsoFormat;
    bool force = false;  // -f: an existing file may be replaced
    std::string error;   // BadUsage: what was wrong
};

Options parseOptions(int argc, char** argv);

std::string usageText(std::string_view program);
std::string tryHelpText(std::string_view program);
using rte::versionText;

}  // namespace taprec

/*
 * Turns the command line into an Options value and builds the help text, with one table of rows
 * behind both. The table's parser hands an option's value to its row's take function, which stores
 * it in a Reading and returns an empty string, or the one-line cause of a refusal. Checks on a
 * single value sit in the rows; those that need several options together run in parseOptions once
 * the whole line is read. A row may store a value it refuses, so the other fields mean something
 * only when the action is not BadUsage.
 */
#include "program/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "option_table.h"
#include "writers/formats.h"
#include "writers/time_text.h"

namespace taprec {

namespace {

// The part after the last slash: "/usr/bin/taprec" gives "taprec". A null or empty argv0, or one
// that ends in a slash, leaves nothing, and the fixed name stands in, so messages always begin
// with a program name.
std::string baseName(const char* argv0) {
    std::string s = argv0 ? argv0 : "";
    if (auto k = s.rfind('/'); k != std::string::npos) s.erase(0, k + 1);
    return s.empty() ? "taprec" : s;
}

// A whole decimal number in [lo, hi].
bool wholeNumber(const char* text, long lo, long hi, long& out) {
    // strtol would itself take a sign or skip a leading blank, so these are turned away before it
    // runs.
    if (!text || !*text || *text == '-' || *text == '+' || *text == ' ')
        return false;
    // strtol sets errno on overflow but never clears it; a value left by an earlier call would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // A stop before the terminator means trailing text, so "8x" is refused whole instead of being
    // read as 8. On any refusal `out` keeps what the caller put there.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Joined with "|" for the message that refuses an unknown --format, so a format added to formats()
// appears there by itself.
std::string formatNames() {
    std::string names;
    for (const Format& f : formats()) {
        if (!names.empty()) names += '|';
        names += f.name;
    }
    return names;
}

// What the rows read into: the options, and what is settled only once
// the whole line is read.
struct Reading {
    Options o;
    // Kept apart from o.format, which starts as "live": empty here means --format was not given,
    // and only then may the output's extension choose.
    std::string format;
    bool help = false;
    bool version = false;
};

// The common wording of a refusal. It carries neither the program's name nor a newline, because
// main adds both when it prints the error.
std::string doesNotTake(std::string_view name, std::string_view arg,
                        std::string_view what) {
    return "option '--" + std::string(name) + "' does not take '" +
           std::string(arg) + "': " + std::string(what);
}

// `port` counts from 0, as the com array does, while the message counts from 1: port 0 is reported
// as '--com1'.
std::string takeCom(Reading& r, int port, std::string_view arg) {
    r.o.com[port] = std::string(arg);
    if (arg.empty())
        return "option '--com" + std::to_string(port + 1) +
               "' requires a device";
    return "";
}

// Milliseconds, read as seconds are and scaled.
std::string takeMillis(std::string_view name, std::string_view arg,
                       Nanos& into) {
    Nanos t = 0;
    // The number is parsed as if it were seconds, so t is 1000 times too large until the division
    // below. The upper limit is scaled likewise: 60000 "seconds" here stand for 60000 ms.
    if (!parseSeconds(arg, t) || t <= 0 || t > 60'000 * kNanosPerSecond)
        return doesNotTake(name, arg,
                           "a number of milliseconds above 0, up to 60000, "
                           "such as 25 or 2.5 (no unit)");
    // The division must come out even. 2.5 parses to 2,500,000,000 and becomes 2,500,000 ns, which
    // is 2.5 ms; a seventh decimal would mean a fraction of a nanosecond, as 0.0000001 parses to
    // 100, and is refused rather than rounded away.
    if (t % 1000 != 0) return doesNotTake(name, arg, "at most 6 decimals");
    into = t / 1000;
    return "";
}

std::string takeWhole(std::string_view name, std::string_view arg, long lo,
                      long hi, std::string_view what, long& into) {
    // A string_view need not end in a NUL, and strtol reads until it meets a character it cannot
    // use, so the text is copied into a string first.
    const std::string text(arg);
    if (!wholeNumber(text.c_str(), lo, hi, into))
        return doesNotTake(name, arg, what);
    return "";
}

using Row = rte::cli::Option<Reading>;

// The order is the help's.
constexpr Row kRows[] = {
    {.name = "com1",
     .value = "DEVICE",
     .help = "the device behind COM1",
     .take = [](Reading& r, std::string_view v) { return takeCom(r, 0, v); }},
    {.name = "com2",
     .value = "DEVICE",
     .help = "the device behind COM2",
     .take = [](Reading& r, std::string_view v) { return takeCom(r, 1, v); }},
    {.name = "baud",
     .value = "N",
     .help = "the rate of both lines, 1 to 4000000 (default 10400)",
     .take =
         [](Reading& r, std::string_view v) {
             // Noted separately from the value, since --baud 10400 equals the default and could
             // not otherwise be told from no option at all. main passes the flag to replay, where
             // the recording's own line settings hold unless some were given.
             r.o.lineGiven = true;
             long n = 0;
             std::string why = takeWhole("baud", v, 1, 4'000'000,
                                         "a rate of 1 to 4000000", n);
             // Stored even when refused: n is then still 0, and the returned cause is what reports
             // the fault.
             r.o.line.baud = n;
             return why;
         }},
    {.name = "parity",
     .value = "P",
     .help = "none (default), odd, even, mark or space",
     .take = [](Reading& r, std::string_view v) -> std::string {
         r.o.lineGiven = true;
         if (const auto p = rte::parityNamed(v)) {
             r.o.line.parity = *p;
             return "";
         }
         return doesNotTake("parity", v, "none, odd, even, mark or space");
     }},
    {.name = "data-bits",
     .value = "N",
     .help = "5 to 8 (default 8)",
     .take =
         [](Reading& r, std::string_view v) {
             r.o.lineGiven = true;
             long n = 0;
             std::string why =
                 takeWhole("data-bits", v, 5, 8, "5, 6, 7 or 8", n);
             // The narrowing to int loses nothing, as n is either 5 to 8 or the 0 it started with.
             r.o.line.dataBits = static_cast<int>(n);
             return why;
         }},
    {.name = "stop-bits",
     .value = "N",
     .help = "1 (default) or 2",
     .take =
         [](Reading& r, std::string_view v) {
             r.o.lineGiven = true;
             long n = 0;
             std::string why = takeWhole("stop-bits", v, 1, 2, "1 or 2", n);
             r.o.line.stopBits = static_cast<int>(n);
             return why;
         }},
    {.name = "seconds",
     .value = "T",
     .help = "end the recording after T seconds (decimals allowed)",
     .take = [](Reading& r, std::string_view v) -> std::string {
         Nanos t = 0;
         // Zero parses as a number but is refused too, since a recording must last some time.
         const bool ok = parseSeconds(v, t) && t > 0;
         r.o.duration = t;
         if (!ok)
             return doesNotTake("seconds", v,
                                "a number of seconds above 0, such as 30 "
                                "or 0.5 (no unit, at most 9 decimals)");
         return "";
     }},
    {.name = "from",
     .value = "FILE",
     .help = "read a recording made before (csv or pcapng) instead\n"
             "of the ports, as fast as it reads, and write it\n"
             "in --format; the line is the recording's own\n"
             "unless given",
     .take = [](Reading& r, std::string_view v) -> std::string {
         r.o.from = std::string(v);
         if (v.empty()) return "option '--from' requires a recording";
         return "";
     }},
    {.name = "gap",
     .value = "MS",
     .help = "end a live line (a pcapng packet) after MS ms of\n"
             "silence (default: 3 byte times, at least 1 ms;\n"
             "live at 10400 baud or less: 20.1 ms, so a K-line\n"
             "message stays one line)",
     .take = [](Reading& r,
                std::string_view v) { return takeMillis("gap", v, r.o.gap); }},
    {.name = "timeout",
     .value = "MS",
     .help = "modbus: a request unanswered after MS ms is marked\n"
             "(default: 200 ms and twice a 256-byte frame's time)",
     .take =
         [](Reading& r, std::string_view v) {
             return takeMillis("timeout", v, r.o.timeout);
         }},
    {.name = "format",
     .value = "NAME",
     .help = "the output's format (below); default: the one\n"
             "FILE's extension chooses, else live",
     .take = [](Reading& r, std::string_view v) -> std::string {
         r.format = std::string(v);
         // The name is looked up now, so a misspelt format is reported as bad usage before main
         // opens any port or file.
         if (!findFormat(v)) return doesNotTake("format", v, formatNames());
         return "";
     }},
    {.name = "output",
     .letter = 'o',
     .value = "FILE",
     .help = "write the recording to FILE (default, or -:\n"
             "standard output); an existing FILE is refused",
     .take = [](Reading& r, std::string_view v) -> std::string {
         // "-" becomes the empty string that Options uses for standard output. An empty value
         // would look the same once stored, so it is refused below by testing v, not the stored
         // name.
         r.o.output = v == "-" ? "" : std::string(v);
         if (v.empty()) return "option '-o' requires a file name";
         return "";
     }},
    {.name = "also",
     .value = "FILE",
     .help = "write the same recording to FILE too, in the\n"
             "format its extension chooses (a file, not -)",
     .take = [](Reading& r, std::string_view v) -> std::string {
         r.o.also = std::string(v);
         if (v.empty() || v == "-")
             return doesNotTake("also", v, "a file name");
         // parseOptions relies on this check: it dereferences the result of the same lookup
         // without testing it.
         if (!formatForPath(v))
             return doesNotTake("also", v, "its extension names no format");
         return "";
     }},
    {.name = "force",
     .letter = 'f',
     .help = "replace an existing regular FILE in place (never a\n"
             "link, nor a file another taprec records into)",
     .take =
         [](Reading& r, std::string_view) {
             r.o.force = true;
             return std::string();
         }},
    {.name = "help",
     .letter = 'h',
     .help = "show this help and exit",
     .take =
         [](Reading& r, std::string_view) {
             r.help = true;
             return std::string();
         }},
    {.name = "version",
     .letter = 'V',
     .help = "show the version and exit",
     .take =
         [](Reading& r, std::string_view) {
             r.version = true;
             return std::string();
         }},
};

constexpr rte::cli::Syntax<Reading> kSyntax{.options = kRows};

}  // namespace

// The order matters: faults are settled first, then help, then version, and only a call that
// really records has its formats worked out.
Options parseOptions(int argc, char** argv) {
    Reading r;
    r.o.program = baseName(argc > 0 ? argv[0] : nullptr);
    const rte::cli::Parsed parsed = rte::cli::parse(kSyntax, argc, argv, r);
    Options& o = r.o;
    // Keeps the first cause only; a later call changes nothing. The table's fault is passed in
    // before the --from check, so a refused value is reported ahead of a conflict between options.
    auto bad = [&](std::string why) {
        if (o.action != Options::Action::BadUsage) {
            o.action = Options::Action::BadUsage;
            o.error = std::move(why);
        }
    };
    if (parsed.fault) bad(rte::cli::describe(parsed.fault));
    if (!o.from.empty()) {
        // Names one conflicting option, the first in this order, even if several were given. The
        // other options, such as --gap, --format and -o, stay usable with --from.
        const char* withPorts = !o.com[0].empty()   ? "--com1"
                                : !o.com[1].empty() ? "--com2"
                                : o.duration        ? "--seconds"
                                : !o.also.empty()   ? "--also"
                                                    : nullptr;
        if (withPorts)
            bad("option '" + std::string(withPorts) +
                "' is for the ports; --from reads a recording instead");
    }
    // A fault outranks --help and --version: with either of them beside a refused value, the
    // caller still gets BadUsage and its cause.
    if (o.action == Options::Action::BadUsage) return o;
    // With both --help and --version given, help wins whatever their order on the line.
    if (r.help) {
        o.action = Options::Action::Help;
        return o;
    }
    if (r.version) {
        o.action = Options::Action::Version;
        return o;
    }
    // --format beats the extension of -o, so a file named x.csv can hold another format. If
    // neither settles it, the "live" set in Options stands.
    if (!r.format.empty()) {
        o.format = r.format;
    } else if (const Format* f = formatForPath(o.output)) {
        o.format = std::string(f->name);
    }
    if (!o.also.empty()) {
        // The pointer cannot be null here: the --also row refused names whose extension chooses no
        // format, and such a fault has already returned above.
        o.alsoFormat = std::string(formatForPath(o.also)->name);
        if (o.also == o.output) {
            // Set directly rather than through bad(), as no earlier fault can be pending at this
            // point.
            o.action = Options::Action::BadUsage;
            o.error = doesNotTake("also", o.also, "it is the output itself");
        }
    }
    return o;
}

// The option and format lists are generated from kRows and formats(), so a new row or format shows
// up without an edit here.
std::string usageText(std::string_view program) {
    const std::string p(program);
    std::string formatLines;
    for (const Format& f : formats()) {
        // Summaries line up at column 22 unless the head is too long. A head of 12 characters is
        // padded to 22, while one of 25 grows to 27 and pushes its own summary right.
        std::string head =
            "  " + std::string(f.name) + " (" + std::string(f.extension) + ")";
        // Two blanks at least between the name and its line: the man
        // page reads them as an entry.
        head.resize(std::max<std::size_t>(head.size() + 2, 22), ' ');
        formatLines += head + std::string(f.summary) + "\n";
    }
    // Unlike the two lists, this text is fixed. The device order, the default devices and the exit
    // statuses repeat what main.cpp does, so a change there has to be made here as well.
    return "Usage: " + p +
           " [OPTION]...\n"
           "Records the serial ports COM1 (tag R) and COM2 (tag T) together, "
           "time-stamped.\n"
           "\n"
           "Every byte of both lines, in the order it arrived, with its time, "
           "until\n"
           "Ctrl-C, SIGTERM, SIGHUP or --seconds ends the recording; then a "
           "summary\n"
           "on stderr.  The output is written as it comes: the file is whole "
           "up to\n"
           "its last burst at every moment.\n"
           "\n"
           "Options:\n" +
           rte::cli::usage<Reading>(kRows, {.column = 23}) +
           "\n"
           "Formats (and the extension that chooses each):\n" +
           formatLines +
           "\n"
           "A txt recording opens in duotap, which loads files up to 64 MiB "
           "(about\n"
           "16.7 million bytes recorded); taprec warns on stderr when the "
           "file\n"
           "grows past that and goes on recording.\n"
           "\n"
           "Each byte's time is the moment the read that brought it returned "
           "(on the\n"
           "monotonic clock), less the line time of the bytes after it in "
           "that read.\n"
           "\n"
           "The device behind COM1 (COM2 likewise) is the first of: --com1; "
           "RTE_COM1;\n"
           "the one last chosen in duotap (its settings file, read only); "
           "/dev/ttyS0\n"
           "(COM2: /dev/ttyS1).  With COM1 named and COM2 named nowhere, "
           "the one\n"
           "port is recorded: a two-wire bus, both directions on COM1 (R); "
           "the frames\n"
           "and html formats need both ports.\n"
           "\n"
           "Environment:\n"
           "  RTE_COM1        the device behind COM1 (set but empty is an "
           "error)\n"
           "  RTE_COM2        the device behind COM2 (likewise)\n"
           "  XDG_CONFIG_HOME\n"
           "                  where duotap keeps its settings, in "
           "duotap/duotap.toml\n"
           "                  (default ~/.config)\n"
           "\n"
           "Exit status:\n"
           "  0               the recording ended by --seconds or a signal, "
           "all written\n"
           "  1               the recording could not start, or ended "
           "early: a port\n"
           "                  failed or hung up, or the output could not be "
           "written\n"
           "  2               a bad command line, or an output that is a "
           "recorded\n"
           "                  port or a terminal named with -o\n";
}

// Ends in a newline and starts with the program's name, so main can append it directly after the
// line that gives the cause.
std::string tryHelpText(std::string_view program) {
    const std::string p(program);
    return p + ": Try '" + p + " --help' for more information.\n";
}

}  // namespace taprec

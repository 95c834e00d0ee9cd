/*
 * Turns the command line into an Options value and builds the help texts. parseOptions() scans the
 * words with getopt_long and stores values as they come; checks that need the whole line, such as
 * --from against the port options, follow the scan. The outcome is in action: with BadUsage only
 * the error text is meaningful, and the other fields may hold refused values. Format names come
 * from the format table, both for checking and for the help. The scan works on getopt's globals,
 * so two parses must not run at once.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "formats.h"
#include "time_text.h"

namespace taprec {

namespace {

// Numbering starts at 256, above every character code, so a long option's value cannot be mistaken
// for a short option's letter in the switch.
enum : int {
    kCom1 = 256,
    kCom2,
    kBaud,
    kParity,
    kDataBits,
    kStopBits,
    kSeconds,
    kFormat,
    kGap,
    kFrom,
    kTimeout,
};

// Rows that end in a letter share the case of the short option. The row of nulls ends the table
// for getopt_long and for findLong(), so new rows go before it.
constexpr option kLong[] = {
    {"com1", required_argument, nullptr, kCom1},
    {"com2", required_argument, nullptr, kCom2},
    {"baud", required_argument, nullptr, kBaud},
    {"parity", required_argument, nullptr, kParity},
    {"data-bits", required_argument, nullptr, kDataBits},
    {"stop-bits", required_argument, nullptr, kStopBits},
    {"seconds", required_argument, nullptr, kSeconds},
    {"format", required_argument, nullptr, kFormat},
    {"gap", required_argument, nullptr, kGap},
    {"from", required_argument, nullptr, kFrom},
    {"timeout", required_argument, nullptr, kTimeout},
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Matches whole names only, without the leading dashes; the walk stops at the null name.
bool findLong(const std::string& name) {
    for (const option* o = kLong; o->name; ++o)
        if (name == o->name) return true;
    return false;
}

// "/usr/bin/taprec" gives "taprec". A missing argv[0], or one that is empty or ends in a slash,
// leaves nothing and falls back to the fixed name.
std::string baseName(const char* argv0) {
    std::string s = argv0 ? argv0 : "";
    if (auto k = s.rfind('/'); k != std::string::npos) s.erase(0, k + 1);
    return s.empty() ? "taprec" : s;
}

// A whole decimal number in [lo, hi].
bool wholeNumber(const char* text, long lo, long hi, long& out) {
    // strtol would skip a leading space and take a sign, so the first character is checked before
    // it runs.
    if (!text || !*text || *text == '-' || *text == '+' || *text == ' ')
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // A number too big for long sets errno, and "12x" or "abc" leaves end on a letter. out is
    // written only on success, so a refused text leaves the caller's value as it was.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Joins the table's names with '|' for the message about an unknown format, so the message follows
// the table.
std::string formatNames() {
    std::string names;
    for (const Format& f : formats()) {
        if (!names.empty()) names += '|';
        names += f.name;
    }
    return names;
}

}  // namespace

// getopt_long may reorder argv while it scans, so a caller should not count on the words keeping
// their places afterwards.
Options parseOptions(int argc, char** argv) {
    Options o;
    o.program = baseName(argc > 0 ? argv[0] : nullptr);
    std::string format;
    // Only the first complaint is kept; the scan goes on, but later ones change nothing.
    auto bad = [&](std::string why) {
        if (o.action != Options::Action::BadUsage) {
            o.action = Options::Action::BadUsage;
            o.error = std::move(why);
        }
    };
    // Gives the common beginning of a message about a refused value; each caller adds what would
    // have been accepted.
    auto value = [](const char* name, const char* arg) {
        return "option '--" + std::string(name) + "' does not take '" +
               std::string(arg) + "'";
    };
    // getopt_long keeps its place in globals: 0 starts a fresh scan (and
    // takes the environment's POSIXLY_CORRECT anew).
    optind = 0;
    // Stops getopt_long from printing messages of its own; the caller gets the text in error
    // instead.
    opterr = 0;
    bool help = false, version = false;
    for (;;) {
        int index = -1;
        // The leading ':' makes a missing value come back as ':' and not as '?', which the
        // messages below need to tell apart. index is set only for a long option.
        const int c = getopt_long(argc, argv, ":o:fhV", kLong, &index);
        if (c == -1) break;
        const char* arg = optarg;
        long n = 0;
        // A new row in kLong needs its case here too; with none, the option would be accepted and
        // have no effect.
        switch (c) {
            case kCom1:
            case kCom2:
                // index is valid here because these two options have no short letter.
                if (!*arg)
                    bad("option '--" + std::string(kLong[index].name) +
                        "' requires a device");
                // The comparison gives 0 for --com1 and 1 for --com2, which is the place in com.
                o.com[c == kCom2] = arg;
                break;
            case kBaud:
                // Marks the line settings as typed: when a recording is read back, its own line
                // holds unless one was given.
                o.lineGiven = true;
                // A refused rate leaves n at 0, and that 0 is stored below; the caller must look
                // at action before using the line.
                if (!wholeNumber(arg, 1, 4'000'000, n))
                    bad(value("baud", arg) + ": a rate of 1 to 4000000");
                o.line.baud = n;
                break;
            case kParity: {
                o.lineGiven = true;
                static constexpr const char* kNames[] = {"none", "odd", "even",
                                                         "mark", "space"};
                bool found = false;
                for (const char* p : kNames)
                    if (std::strcmp(p, arg) == 0) {
                        // The first letter is enough as the stored code, since n, o, e, m and s
                        // all differ. A new name must keep that true.
                        o.line.parity = p[0];
                        found = true;
                    }
                if (!found)
                    bad(value("parity", arg) +
                        ": none, odd, even, mark or space");
                break;
            }
            case kDataBits:
                o.lineGiven = true;
                if (!wholeNumber(arg, 5, 8, n))
                    bad(value("data-bits", arg) + ": 5, 6, 7 or 8");
                o.line.dataBits = static_cast<int>(n);
                break;
            case kStopBits:
                o.lineGiven = true;
                if (!wholeNumber(arg, 1, 2, n))
                    bad(value("stop-bits", arg) + ": 1 or 2");
                o.line.stopBits = static_cast<int>(n);
                break;
            case kSeconds: {
                Nanos t = 0;
                if (!parseSeconds(arg, t) || t <= 0)
                    bad(value("seconds", arg) +
                        ": a number of seconds above 0, such as 30 or 0.5 "
                        "(no unit, at most 9 decimals)");
                o.duration = t;
                break;
            }
            case kGap:
            case kTimeout: {
                // Milliseconds, read as seconds are and scaled.
                const char* name = c == kGap ? "gap" : "timeout";
                Nanos t = 0;
                // "2.5" is read as 2.5 seconds, 2500000000 ns, and dividing by 1000 gives 2500000
                // ns, which is 2.5 ms. The upper limit is compared before that division, so 60000
                // ms appears as 60000 seconds. A remainder by 1000 means a seventh decimal or
                // beyond, finer than the one nanosecond that can be stored.
                if (!parseSeconds(arg, t) || t <= 0 ||
                    t > 60'000 * kNanosPerSecond)
                    bad(value(name, arg) +
                        ": a number of milliseconds above 0, up to 60000, "
                        "such as 25 or 2.5 (no unit)");
                else if (t % 1000 != 0)
                    bad(value(name, arg) + ": at most 6 decimals");
                (c == kGap ? o.gap : o.timeout) = t / 1000;
                break;
            }
            case kFormat:
                if (!findFormat(arg))
                    bad(value("format", arg) + ": " + formatNames());
                // Held apart from o.format until the scan is over, so that a typed format can be
                // told from one the file name chooses. The last --format wins.
                format = arg;
                break;
            case kFrom:
                if (!*arg) bad("option '--from' requires a recording");
                o.from = arg;
                break;
            case 'o':
                if (!*arg) bad("option '-o' requires a file name");
                // "-" is stored as an empty name, which stands for standard output; an empty name
                // typed by the user is refused just above.
                o.output = std::strcmp(arg, "-") == 0 ? "" : arg;
                break;
            case 'f':
                o.force = true;
                break;
            case 'h':
                help = true;
                break;
            case 'V':
                version = true;
                break;
            case ':':
            case '?': {
                // The word as given for a long option (a long option's
                // optopt is its value, not what was typed), else the
                // letter, which may sit in a cluster ("-fx").
                const std::string word = argv[optind - 1];
                // "--speed=9" is cut to "--speed"; without a '=' the find gives npos and substr
                // takes the whole word. For a short option the letter comes from optopt.
                const std::string named =
                    word.rfind("--", 0) == 0
                        ? word.substr(0, word.find('='))
                        : "-" + std::string(1, static_cast<char>(optopt));
                // Three complaints are told apart: "--gap" as the last word lacks its value,
                // "--force=yes" has a known name and a value it cannot take, and "--speed=9" is
                // not in the table at all.
                if (c == ':')
                    bad("option '" + named + "' requires a value");
                else if (word.rfind("--", 0) == 0 &&
                         word.find('=') != std::string::npos &&
                         findLong(named.substr(2)))
                    bad("option '" + named + "' takes no value");
                else
                    bad((word.rfind("--", 0) == 0 ? "unrecognized option '"
                                                  : "invalid option '") +
                        named + "'");
                break;
            }
        }
    }
    // After the scan optind stands at the first word that is no option. The program takes none,
    // and only that first one is named.
    if (optind < argc)
        bad("unexpected argument '" + std::string(argv[optind]) + "'");
    // A recording read back has its ports and length already, so these options are refused with
    // it; the first found, in this order, is named. --seconds accepts only values above 0, so a
    // set duration means that it was typed.
    if (!o.from.empty()) {
        const char* withPorts = !o.com[0].empty()   ? "--com1"
                                : !o.com[1].empty() ? "--com2"
                                : o.duration        ? "--seconds"
                                                    : nullptr;
        if (withPorts)
            bad("option '" + std::string(withPorts) +
                "' is for the ports; --from reads a recording instead");
    }
    // The order of these returns is the precedence: a bad option anywhere beats --help, and --help
    // beats --version, whatever order they were typed in. This is why help and version are only
    // noted during the scan.
    if (o.action == Options::Action::BadUsage) return o;
    if (help) {
        o.action = Options::Action::Help;
        return o;
    }
    if (version) {
        o.action = Options::Action::Version;
        return o;
    }
    // A typed format beats the file's extension. When neither decides, o.format keeps the value it
    // was constructed with.
    if (!format.empty()) {
        o.format = format;
    } else if (const Format* f = formatForPath(o.output)) {
        o.format = std::string(f->name);
    }
    return o;
}

// The format list is built from the table, so a new format shows up here without a change to the
// text.
std::string usageText(std::string_view program) {
    const std::string p(program);
    std::string formatLines;
    for (const Format& f : formats()) {
        // A head of 12 characters is filled to 22, where the summaries line up; one of 21 grows to
        // 23 and its summary starts a column later.
        std::string head =
            "  " + std::string(f.name) + " (" + std::string(f.extension) + ")";
        // Two blanks at least between the name and its line: the man
        // page reads them as an entry.
        head.resize(std::max<std::size_t>(head.size() + 2, 22), ' ');
        formatLines += head + std::string(f.summary) + "\n";
    }
    // The limits and defaults told here are written out by hand, such as 4000000 baud or 5 to 8
    // data bits. Changing one in parseOptions() means changing it here as well.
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
           "Options:\n"
           "      --com1=DEVICE    the device behind COM1\n"
           "      --com2=DEVICE    the device behind COM2\n"
           "      --baud=N         the rate of both lines, 1 to 4000000 "
           "(default 10400)\n"
           "      --parity=P       none (default), odd, even, mark or space\n"
           "      --data-bits=N    5 to 8 (default 8)\n"
           "      --stop-bits=N    1 (default) or 2\n"
           "      --seconds=T      end the recording after T seconds "
           "(decimals allowed)\n"
           "      --from=FILE      read a recording made before (csv or "
           "pcapng) instead\n"
           "                       of the ports, as fast as it reads, and "
           "write it\n"
           "                       in --format; the line is the "
           "recording's own\n"
           "                       unless given\n"
           "      --gap=MS         end a live line (a pcapng packet) after "
           "MS ms of\n"
           "                       silence (default: 3 byte times, at least "
           "1 ms;\n"
           "                       live at 10400 baud or less: 20.1 ms, so a "
           "K-line\n"
           "                       message stays one line)\n"
           "      --timeout=MS     modbus: a request unanswered after MS ms "
           "is marked\n"
           "                       (default: 200 ms and twice a 256-byte "
           "frame's time)\n"
           "      --format=NAME    the output's format (below); default: the "
           "one\n"
           "                       FILE's extension chooses, else live\n"
           "  -o, --output=FILE    write the recording to FILE (default, or "
           "-:\n"
           "                       standard output); an existing FILE is "
           "refused\n"
           "  -f, --force          replace an existing regular FILE in place "
           "(never a\n"
           "                       link, nor a file another taprec records "
           "into)\n"
           "  -h, --help           show this help and exit\n"
           "  -V, --version        show the version and exit\n"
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
           "(COM2: /dev/ttyS1).\n"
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

// The name appears as the message's prefix and again in the command to type, so both follow the
// name the program was started under.
std::string tryHelpText(std::string_view program) {
    const std::string p(program);
    return p + ": Try '" + p + " --help' for more information.\n";
}

}  // namespace taprec

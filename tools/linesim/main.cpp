// linesim: plays traffic on two virtual serial lines until interrupted.
//
//   linesim [--dir DIR] [--baud N] [SCENARIO [FILE]]
//
// SCENARIO is kline (the default), flood, silent or replay FILE.  Prints
// "COM1 <path>" and "COM2 <path>", plays until SIGINT, SIGTERM or SIGHUP,
// then removes the links (and DIR, if it made it) and exits 0.  A csv
// recording replayed is played once, from a line on standard input (see
// startInput()), and "DONE <bytes>" printed when its last byte has gone.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "linesim.h"
#include "linesim_tap.h"
#include "option_table.h"
#include "serial_line.h"
#include "version_text.h"

namespace {

// Leaves baud as it was on failure, so the caller's default survives a refused value. errno is
// cleared first because strtoul reports overflow through it and never resets it. The end pointer
// catches both no digits at all and trailing text: "9600x" stops at the x and is refused. A
// leading minus is refused because strtoul would negate the number into a huge unsigned one. The
// range is tested on the unsigned long, before the cast could cut it down.
bool parseBaud(const char* text, unsigned& baud) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v == 0 ||
        v > 10'000'000UL) {
        return false;
    }
    baud = static_cast<unsigned>(v);
    return true;
}

// What the command line asks for.
struct Command {
    // Empty means no --dir was given, which makes main() create a temporary directory.
    std::string dir;
    unsigned baud = 10400;
    std::string name = "kline";
    std::string file;
    // Words taken so far, not options. main() uses it to refuse a FILE after tap, even when that
    // word is an empty string.
    int positional = 0;
    // Its baud keeps the default until main() has compared the whole struct with a fresh
    // LineSettings.
    rte::LineSettings tapLine;  // its parity and stop bits; 8 data bits
    bool bus = false;
    // 0 stands for not asked for, as --corrupt refuses 0 and Tap::run() counts a frame before it
    // compares the number.
    unsigned long long corrupt = 0;
    bool help = false, version = false;
};

using Row = rte::cli::Option<Command>;

// A value missing or refused is told in the option's one line; the order
// is the help's.
constexpr Row kRows[] = {
    {.name = "dir",
     .value = "DIR",
     .help = "where the links go (default: a new /tmp/linesim-*)",
     .take = [](Command& c, std::string_view v) -> std::string {
         // An empty string returned means the value is accepted; other text is the refusal that
         // main() prints before it exits with 2. An empty directory is refused here because main()
         // would take it for no --dir at all.
         if (v.empty()) return "--dir needs a directory";
         c.dir = std::string(v);
         return "";
     }},
    {.name = "baud",
     .value = "N",
     .help = "the pace of kline, of a capture's replay and of tap (10400)",
     .take = [](Command& c, std::string_view v) -> std::string {
         // The copy into a string supplies the terminating NUL that strtoul needs and a
         // string_view does not promise.
         if (!parseBaud(std::string(v).c_str(), c.baud))
             return "--baud needs a rate from 1 to 10000000 bits per second";
         return "";
     }},
    {.name = "parity",
     .value = "P",
     .help = "tap: none (default), odd, even, mark or space",
     .take = [](Command& c, std::string_view v) -> std::string {
         const auto p = rte::parityNamed(v);
         if (!p) return "--parity needs none, odd, even, mark or space";
         c.tapLine.parity = *p;
         return "";
     }},
    {.name = "stop-bits",
     .value = "N",
     .help = "tap: 1 (default) or 2",
     .take = [](Command& c, std::string_view v) -> std::string {
         if (v != "1" && v != "2") return "--stop-bits needs 1 or 2";
         // The test above leaves exactly one digit, so '2' - '0' gives 2.
         c.tapLine.stopBits = v[0] - '0';
         return "";
     }},
    {.name = "bus",
     .help = "tap: both directions onto COM1, as one adapter on a\n"
             "two-wire bus sees them",
     .take =
         [](Command& c, std::string_view) {
             c.bus = true;
             return std::string();
         }},
    {.name = "corrupt",
     .value = "N",
     .help = "tap: invert the last byte (the CRC) of the Nth frame\n"
             "relayed, counting both directions from 1",
     .take = [](Command& c, std::string_view v) -> std::string {
         const std::string text(v);
         char* end = nullptr;
         errno = 0;
         c.corrupt = std::strtoull(text.c_str(), &end, 10);
         // The same checks as in parseBaud(): "-1" would otherwise wrap to the largest unsigned
         // value and name a frame that is never reached.
         if (errno || end == text.c_str() || *end || text[0] == '-' ||
             c.corrupt == 0)
             return "--corrupt needs a frame number from 1";
         return "";
     }},
    {.name = "help",
     .letter = 'h',
     .help = "show this help and exit",
     .take =
         [](Command& c, std::string_view) {
             c.help = true;
             return std::string();
         },
     .marks = rte::cli::kEnds},
    {.name = "version",
     .help = "show the version and exit",
     .take =
         [](Command& c, std::string_view) {
             c.version = true;
             return std::string();
         },
     .marks = rte::cli::kEnds},
};

// SCENARIO, then FILE; a third word is bad usage.
constexpr rte::cli::Syntax<Command> kSyntax{
    .options = kRows,
    .rules = {.grammar = rte::cli::Grammar::Exact,
              .doubleDashEnds = false,
              .missingIsEmpty = true},
    .argument = [](Command& c, std::string_view w) -> std::string {
        // With "replay x.csv" the first word arrives at count 0 and becomes the name, the second
        // at count 1 and becomes the file; a third finds 2 and is refused. The name is not checked
        // here: main() picks out tap and makeScenario() judges the rest.
        if (c.positional == 0)
            c.name = std::string(w);
        else if (c.positional == 1)
            c.file = std::string(w);
        else
            return "too many arguments";
        ++c.positional;
        return "";
    }};

// The short form shown after a bad command line; the full text is in help().
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: linesim [--dir DIR] [--baud N] "
                 "[kline | flood | silent | replay FILE]\n"
                 "       linesim [--dir DIR] [--baud N] [--parity P] "
                 "[--stop-bits N] [--bus] [--corrupt N] tap\n");
}

// Also the man page's source (data/man_page.cmake): "Usage:", a line of
// what it does, then sections of "  TERM  what it is" entries.
void help() {
    // The option list is built from kRows, so a new row shows up in the help without a change to
    // the text below.
    const std::string options = rte::cli::usage<Command>(
        kRows, {.column = 15, .letterSlot = false, .joiner = ' '});
    std::printf(
        "Usage: linesim [OPTION]... [SCENARIO [FILE]]\n"
        "Makes two virtual serial lines and plays a scenario on them until "
        "Ctrl-C.\n"
        "\n"
        "The lines are pairs of pseudo-terminals; their port ends are linked "
        "as\n"
        "DIR/com1 and DIR/com2, whose paths it prints (\"COM1 PATH\", "
        "\"COM2 PATH\")\n"
        "for the programs under test, and removes on its way out.\n"
        "\n"
        "Scenarios:\n"
        "  kline        a tester's requests on COM1, a unit's answers on "
        "COM2,\n"
        "               paced as at 10400 baud (the default)\n"
        "  flood        both lines at full speed, every byte value\n"
        "  silent       nothing\n"
        "  replay FILE  a duotap capture: R bytes on COM1, T bytes on COM2,\n"
        "               again and again at --baud, one second apart;\n"
        "               a taprec csv recording: played once with its own\n"
        "               times, from Enter (or the end of standard input\n"
        "               when it is not a terminal); \"DONE N\" is printed\n"
        "               when its N bytes have gone, and the lines stay\n"
        "               open until Ctrl-C\n"
        "  tap          a Y-cable for a Modbus master and a slave program:\n"
        "               DIR/master and DIR/slave (printed as \"MASTER PATH\"\n"
        "               and \"SLAVE PATH\") are its two ends; what one end\n"
        "               writes reaches the other paced at --baud, and is\n"
        "               mirrored onto COM1 (the master's) or COM2 (the\n"
        "               slave's) for a recorder\n"
        "\n"
        "Options:\n"
        "%s"
        "\n"
        "Exit status:\n"
        "  0            stopped by SIGINT, SIGTERM or SIGHUP\n"
        "  1            the lines could not be made or failed\n"
        "  2            a bad command line, or a file it cannot play\n",
        options.c_str());
}

// Where a recording's replay waits for its start: the user's Enter on a
// terminal, a line or the end of a pipe or file.  A terminal this process
// does not have in the foreground would stop it at the first read, so its
// replay starts at once.
int startInput(const std::string& file, const linesim::Scenario& s) {
    // The result becomes Scenario::startFd: 0 makes Player::waitForStart() read standard input
    // until a newline or its end, and -1 makes it return at once. Without a terminal nobody is
    // there to prompt, so nothing is printed.
    if (!isatty(0)) return 0;
    if (tcgetpgrp(0) != getpgrp()) return -1;
    // The prompt goes to stderr, which keeps stdout to the path and DONE lines that other programs
    // may read.
    std::fprintf(stderr,
                 "linesim: %s: %llu bytes on COM1, %llu on COM2; press "
                 "Enter to play\n",
                 file.c_str(), static_cast<unsigned long long>(s.recorded[0]),
                 static_cast<unsigned long long>(s.recorded[1]));
    return 0;
}

}  // namespace

// Checks that end in status 2 come before anything is created, so they have nothing to undo. After
// that the order matters: signals are blocked, then the directory and lines are made, then the
// worker thread starts. Teardown runs the other way: stop and join the thread, drop the lines with
// their links, remove the directory.
int main(int argc, char** argv) {
    Command c;
    const rte::cli::Parsed parsed = rte::cli::parse(kSyntax, argc, argv, c);
    switch (parsed.fault.kind) {
        case rte::cli::Fault::Kind::None:
            break;
        case rte::cli::Fault::Kind::Unexpected:
            usage(stderr);
            return 2;
        case rte::cli::Fault::Kind::Refused:
            std::fprintf(stderr, "linesim: %s\n", parsed.fault.text.c_str());
            return 2;
        default:
            std::fprintf(stderr, "linesim: unknown option %s\n",
                         parsed.fault.word.c_str());
            usage(stderr);
            return 2;
    }
    if (c.help) {
        help();
        return 0;
    }
    if (c.version) {
        std::fputs(rte::versionText("linesim").c_str(), stdout);
        return 0;
    }
    // A reference, not a copy: the directory's final absolute path is written back through it
    // below.
    std::string& dir = c.dir;
    const unsigned baud = c.baud;
    const std::string& name = c.name;
    const std::string& file = c.file;
    const int positional = c.positional;
    const bool bus = c.bus;
    const unsigned long long corrupt = c.corrupt;

    // tap is no Scenario kind. makeScenario() would reject it as unknown, so it is kept away from
    // that call and gets its own branch.
    const bool tap = name == "tap";
    // --baud is left out of this test since other scenarios use it too. tapLine.baud is still at
    // its default here, so it cannot make the structs differ.
    if (!tap && (bus || corrupt || c.tapLine != rte::LineSettings{})) {
        std::fprintf(stderr,
                     "linesim: --parity, --stop-bits, --bus and --corrupt "
                     "are tap's\n");
        return 2;
    }
    if (tap && positional > 1) {
        usage(stderr);
        return 2;
    }
    linesim::Scenario scenario;
    std::string why;
    // This also loads a replay's file, so an unreadable one ends the run before a directory or
    // pseudo-terminal exists.
    if (!tap && !linesim::makeScenario(name, file, baud, scenario, why)) {
        std::fprintf(stderr, "linesim: %s\n", why.c_str());
        return 2;
    }
    if (!scenario.cut.empty()) {
        std::fprintf(stderr, "linesim: %s; the rows before it are played\n",
                     scenario.cut.c_str());
    }

    // The signals that end the run are taken by sigwait() below; block them
    // before the player thread starts so it inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);  // the player failed
    // A blocked signal stays pending, so one that arrives before main() reaches sigwait() is not
    // lost. That covers a worker thread failing right after it starts, as well as an early Ctrl-C.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With a reader of stdout gone, a print now fails with an error instead of killing the process
    // before its links are removed.
    std::signal(SIGPIPE, SIG_IGN);

    bool madeDir = false;
    if (dir.empty()) {
        // A writable array, because mkdtemp() replaces the X's in place with the name it chose.
        char tmpl[] = "/tmp/linesim-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::fprintf(stderr, "linesim: /tmp: %s\n", std::strerror(errno));
            return 1;
        }
        dir = tmpl;
        // Set just for a directory this run created; one that already existed is left in place at
        // the end.
        madeDir = true;
    } else if (mkdir(dir.c_str(), 0700) == 0) {
        madeDir = true;
    } else if (errno != EEXIST) {
        std::fprintf(stderr, "linesim: %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Absolute paths, so a program started elsewhere finds the ports.
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) {
        std::fprintf(stderr, "linesim: %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        // Comes after the message, since rmdir() may change errno.
        if (madeDir) rmdir(dir.c_str());
        return 1;
    }
    dir = real;

    // On failure the half-made Line is destroyed inside open(), which takes back a link already
    // made, so the directory can be removed below.
    auto line = linesim::Line::open(dir, why);
    if (!line) {
        std::fprintf(stderr, "linesim: %s\n", why.c_str());
        if (madeDir) rmdir(dir.c_str());
        return 1;
    }
    std::printf("COM1 %s\nCOM2 %s\n", line->path(1).c_str(),
                line->path(2).c_str());
    // Stdout to a pipe is buffered in full, so without the flush a program waiting for the paths
    // would not see them while the lines are open.
    std::fflush(stdout);
    std::string error;
    if (tap) {
        // A second pair in the same directory: programs attach to master and slave, while com1 and
        // com2 carry the mirrored traffic.
        auto ends = linesim::Line::open(dir, why, "master", "slave");
        if (!ends) {
            std::fprintf(stderr, "linesim: %s\n", why.c_str());
            // rmdir() removes an empty directory only, so the com1 and com2 links have to go
            // first.
            line.reset();
            if (madeDir) rmdir(dir.c_str());
            return 1;
        }
        std::printf("MASTER %s\nSLAVE %s\n", ends->path(1).c_str(),
                    ends->path(2).c_str());
        std::fflush(stdout);
        linesim::TapSettings settings;
        // Filled in now that the options check is done, and needed before byteTime(), which sets
        // the pace of the relay.
        c.tapLine.baud = baud;
        settings.byteTime = std::chrono::nanoseconds(c.tapLine.byteTime());
        settings.bus = bus;
        settings.corrupt = corrupt;
        linesim::Tap cable(*ends, *line, settings);
        linesim::Stop stop;
        // ok and error are written by the relay thread without a lock; main() reads them only
        // after join(), which orders the two.
        bool ok = true;
        std::thread relay([&] {
            ok = cable.run(stop, error);
            // Wakes the sigwait() below just as Ctrl-C does. The signal goes to the process, and
            // every thread has it blocked, so it waits there to be taken.
            if (!ok) kill(getpid(), SIGUSR1);
        });
        int sig = 0;
        // Which signal came is not looked at; ok tells a failure from a requested stop.
        while (sigwait(&stopSignals, &sig) != 0) {
        }
        // fire() wakes the relay from its poll, its sleep or a blocked write. The join must come
        // before the resets, as the thread still uses the descriptors of both lines.
        stop.fire();
        relay.join();
        ends.reset();
        line.reset();
        if (madeDir && rmdir(dir.c_str()) != 0)
            std::fprintf(stderr, "linesim: %s: %s\n", dir.c_str(),
                         std::strerror(errno));
        if (!ok) {
            std::fprintf(stderr, "linesim: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    if (scenario.kind == linesim::Kind::recording) {
        // Set before the Player is built, because its constructor starts the thread that reads
        // startFd.
        scenario.startFd = startInput(file, scenario);
    }
    {
        // Summed up before the scenario is moved into the player. The block around this ends the
        // player's life before line.reset(), since it holds a reference to the line.
        const std::uint64_t total = scenario.recorded[0] + scenario.recorded[1];
        // Both callbacks run on the player's thread. The first ends the wait below; the second
        // just reports, and the player then keeps the lines open until it is stopped.
        linesim::Player player(
            *line, std::move(scenario), [] { kill(getpid(), SIGUSR1); },
            [total] {
                std::printf("DONE %llu\n",
                            static_cast<unsigned long long>(total));
                std::fflush(stdout);
            });
        int sig = 0;
        while (sigwait(&stopSignals, &sig) != 0) {
        }
        player.stop();
        // Read after stop() has joined the thread, so a failure in its last moments is included.
        error = player.error();
    }
    line.reset();
    if (madeDir && rmdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "linesim: %s: %s\n", dir.c_str(),
                     std::strerror(errno));
    }
    // The exit status follows the recorded error, not the signal that ended the wait. A directory
    // that could not be removed is reported above but does not change it.
    if (!error.empty()) {
        std::fprintf(stderr, "linesim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

#include "command_line.h"

#include <algorithm>
#include <array>

namespace rte {

namespace {

// The toolkit's options that take a value, then those that take none.
constexpr std::array<std::string_view, 16> kToolkitValued = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "session",
    "display",
    "geometry",
    "style",
    "stylesheet",
    "name",
    "title",
    "visual",
    "qmljsdebugger"};
constexpr std::array<std::string_view, 6> kToolkitFlags = {
    "reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// The match is exact, so the caller passes the name without its dashes and without "=VALUE". The
// auto parameter lets arrays of different lengths share this.
bool among(auto& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Cuts after the last slash, so "/usr/bin/duotap" gives "duotap". A null or empty argv[0], or one
// that ends in a slash, leaves nothing; "program" then stands in, so the name is never empty.
std::string baseName(const char* argv0) {
    std::string s = argv0 ? argv0 : "";
    if (auto k = s.rfind('/'); k != std::string::npos) s.erase(0, k + 1);
    return s.empty() ? "program" : s;
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine c;
    c.program = baseName(argc > 0 ? argv[0] : nullptr);
    c.toolkitArgs.push_back(argc > 0 && argv[0] ? argv[0] : c.program);
    auto bad = [&](std::string why) {
        if (c.action != CommandLine::Action::BadUsage) {
            c.action = CommandLine::Action::BadUsage;
            c.error = std::move(why);
        }
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i] ? argv[i] : "";
        // Only a "--" that ends the line is accepted, since the program takes no plain arguments
        // that could follow it.
        if (a == "--") {
            if (i + 1 < argc)
                bad("unexpected argument '" + std::string(argv[i + 1]) + "'");
            break;
        }
        // A lone "-" and an empty argument are too short to be options and count as plain
        // arguments.
        if (a.size() < 2 || a[0] != '-') {
            bad("unexpected argument '" + std::string(a) + "'");
            continue;
        }
        // Ours first: --name, --name=VALUE, -h, -V.
        const bool dashes = a.rfind("--", 0) == 0;
        std::string_view name = a.substr(dashes ? 2 : 1);
        std::string_view inlineValue;
        bool hasInline = false;
        // Only the first '=' splits, so "--com1=/dev/x=1" gives the name "com1" and the value
        // "/dev/x=1".
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasInline = true;
        }
        // Without a joined value the next argument is taken whatever it looks like: "--com1
        // --help" names a device "--help" and does not ask for help.
        auto value = [&](std::string& into) {
            if (hasInline)
                into = std::string(inlineValue);
            else if (i + 1 < argc && argv[i + 1])
                into = argv[++i];
            else
                bad("option '" + std::string(a) + "' requires a device");
            // Catches a value that is there but empty, as in "--com1=". After a missing value the
            // error is already recorded.
            if (into.empty() && c.action != CommandLine::Action::BadUsage)
                bad("option '--" + std::string(name) + "' requires a device");
        };
        if (a == "-h" || a == "--help") {
            // Help, version and list-ports each need the action to be still Run, so the first one
            // given wins: "-V --help" gives Version.
            if (c.action == CommandLine::Action::Run)
                c.action = CommandLine::Action::Help;
        } else if (a == "-V" || a == "--version") {
            if (c.action == CommandLine::Action::Run)
                c.action = CommandLine::Action::Version;
        } else if (dashes && name == "list-ports" && !hasInline) {
            if (c.action == CommandLine::Action::Run)
                c.action = CommandLine::Action::ListPorts;
        } else if (dashes && (name == "com1" || name == "com2")) {
            // A repeated option overwrites the earlier device. These names need two dashes:
            // "-com1" ends as unrecognized.
            value(c.com[name == "com1" ? 0 : 1]);
        } else if (among(kToolkitValued, name)) {
            // The dashes stay as typed and the value keeps its form: "--style=x" is passed on as
            // one argument, "-style x" as two.
            c.toolkitArgs.push_back(std::string(a.substr(0, a.find('='))));
            if (hasInline) {
                c.toolkitArgs.back() += "=" + std::string(inlineValue);
            } else if (i + 1 < argc && argv[i + 1]) {
                c.toolkitArgs.push_back(argv[++i]);
            } else {
                bad("option '" + std::string(a) + "' requires a value");
            }
        } else if (among(kToolkitFlags, name) && !hasInline) {
            // A flag takes no value, so "-reverse=1" fails the test above and ends as
            // unrecognized.
            c.toolkitArgs.push_back(std::string(a));
        } else {
            bad("unrecognized option '" + std::string(a) + "'");
        }
    }
    return c;
}

std::string usageText(std::string_view program) {
    const std::string p(program);
    return "Usage: " + p +
           " [OPTION]...\n"
           "Shows the panels of " +
           p +
           " and works its serial ports COM1 and COM2.\n"
           "\n"
           "Options:\n"
           "      --com1=DEVICE  the device behind COM1 (e.g. "
           "/dev/serial/by-id/...)\n"
           "      --com2=DEVICE  the device behind COM2\n"
           "      --list-ports   list the serial devices present, one a line:\n"
           "                     the device, a tab, its description; then "
           "exit\n"
           "  -h, --help         show this help and exit\n"
           "  -V, --version      show the version and exit\n"
           "The toolkit's own options (-platform NAME, -style NAME, -reverse, "
           "...)\n"
           "are passed on to it.\n"
           "\n"
           "The device behind COM1 (COM2 likewise) is the first of: the "
           "device\n"
           "the program names when it opens the port; --com1; RTE_COM1; the "
           "one\n"
           "last chosen on the configuration panel; /dev/ttyS0 (COM2: "
           "/dev/ttyS1).\n"
           "\n"
           "Environment:\n"
           "  RTE_UI          headless (no display) or qt; unset: qt when "
           "there is\n"
           "                  a display, else the program needs RTE_SCRIPT\n"
           "  RTE_SCRIPT      a script file (- for standard input) that "
           "operates\n"
           "                  the panels in the user's place\n"
           "  RTE_TRACE       a file that gets one line for every platform "
           "call\n"
           "  RTE_COM1        the device behind COM1\n"
           "  RTE_COM2        the device behind COM2\n"
           "  RTE_PORTIO      emulate (default: an emulated 16550 pair) or hw\n"
           "  RTE_PORTIO_DEV  the file hw reaches the I/O ports through\n"
           "                  (default /dev/port)\n"
           "  RTE_SYSROOT     a folder standing in for / when the serial "
           "devices\n"
           "                  present are listed and an adapter's chip is "
           "read\n"
           "  XDG_CONFIG_HOME\n"
           "                  where the settings are kept, in duotap/" +
           p +
           ".toml\n"
           "                  (default ~/.config)\n"
           "\n"
           "Exit status:\n"
           "  0               a normal end\n"
           "  1               nothing to show the panels on (no display, no\n"
           "                  script)\n"
           "  2               a bad command line\n"
           "  3               a script error\n"
           "  255             start-up failed\n";
}

}  // namespace rte

#include "engine/command_line.h"

#include "option_table.h"

namespace rte {

namespace {

using Row = cli::Option<CommandLine>;
using Action = CommandLine::Action;

// Help, version and the port list: the first asked for is done.
void ask(CommandLine& c, Action a) {
    if (c.action == Action::Run) c.action = a;
}

template <int Port>
std::string takeCom(CommandLine& c, std::string_view v) {
    c.com[Port] = std::string(v);
    if (v.empty())
        return "option '--com" + std::to_string(Port + 1) +
               "' requires a device";
    return "";
}

// The toolkit's own options, as its reader takes them: with one dash or
// two, those of the first list with a value (given after '=' or as the
// next word), those of the second without.
constexpr unsigned kToolkit = cli::kHidden | cli::kOneDash | cli::kPassOn;
constexpr Row toolkitValued(std::string_view name) {
    return {.name = name, .value = "VALUE", .marks = kToolkit};
}
constexpr Row toolkitFlag(std::string_view name) {
    return {.name = name, .marks = kToolkit};
}

constexpr Row kRows[] = {
    {.name = "com1",
     .value = "DEVICE",
     .help = "the device behind COM1 (e.g. /dev/serial/by-id/...)",
     .take = takeCom<0>},
    {.name = "com2",
     .value = "DEVICE",
     .help = "the device behind COM2",
     .take = takeCom<1>},
    {.name = "list-ports",
     .help = "list the serial devices present, one a line:\n"
             "the device, a tab, its description; then exit",
     .take =
         [](CommandLine& c, std::string_view) {
             ask(c, Action::ListPorts);
             return std::string();
         }},
    {.name = "help",
     .letter = 'h',
     .help = "show this help and exit",
     .take =
         [](CommandLine& c, std::string_view) {
             ask(c, Action::Help);
             return std::string();
         }},
    {.name = "version",
     .letter = 'V',
     .help = "show the version and exit",
     .take =
         [](CommandLine& c, std::string_view) {
             ask(c, Action::Version);
             return std::string();
         }},
    toolkitValued("platform"),
    toolkitValued("platformpluginpath"),
    toolkitValued("platformtheme"),
    toolkitValued("plugin"),
    toolkitValued("qwindowgeometry"),
    toolkitValued("qwindowicon"),
    toolkitValued("qwindowtitle"),
    toolkitValued("session"),
    toolkitValued("display"),
    toolkitValued("geometry"),
    toolkitValued("style"),
    toolkitValued("stylesheet"),
    toolkitValued("name"),
    toolkitValued("title"),
    toolkitValued("visual"),
    toolkitValued("qmljsdebugger"),
    toolkitFlag("reverse"),
    toolkitFlag("widgetcount"),
    toolkitFlag("nograb"),
    toolkitFlag("dograb"),
    toolkitFlag("sync"),
    toolkitFlag("testability"),
};

constexpr cli::Syntax<CommandLine> kSyntax{
    .options = kRows, .rules = {.grammar = cli::Grammar::Exact}};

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
    cli::Parsed parsed = cli::parse(kSyntax, argc, argv, c);
    for (std::string& a : parsed.passOn) c.toolkitArgs.push_back(std::move(a));
    const cli::Fault& f = parsed.fault;
    if (f) {
        c.action = Action::BadUsage;
        // A port's device is what its option wants.
        const bool port = f.row >= 0 && kRows[f.row].value == "DEVICE";
        c.error = f.kind == cli::Fault::Kind::Missing && port
                      ? "option '" + f.word + "' requires a device"
                      : cli::describe(f);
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
           "Options:\n" +
           cli::usage<CommandLine>(kRows, {.column = 21}) +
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

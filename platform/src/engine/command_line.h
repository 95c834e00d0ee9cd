// The programs' command line, read by InitRunTime in the usual GNU form.
//
// Contract:
//  - parseCommandLine() never prints and never ends the process: it says
//    what the call asks for (run, help, version, list the ports, or bad
//    usage with `error` set) and leaves acting on it to the caller.
//  - Options: -h/--help, -V/--version, --com1 DEV / --com1=DEV, --com2
//    likewise, --list-ports, and "--" ending the options.  The toolkit's
//    own options (-platform NAME, -style NAME, -reverse, ... also with two
//    dashes) are kept, with their values, in `toolkitArgs` for the window
//    backend, argv[0] first; nothing else reaches it.  Any other option,
//    a missing value or an argument that is not an option is bad usage.
//  - Each option is one row of kRows (command_line.cpp), read with the
//    option table's exact grammar (option_table.h): names spelled whole,
//    no letters clustered, the toolkit's rows hidden and passed on.
//  - usageText() is the --help text, the one source of the man pages
//    too: every option (its entry from its row) and every RTE_ variable,
//    with the order in which COM1 and COM2 are chosen; versionText()
//    (version_text.h) the --version line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "version_text.h"

namespace rte {

struct CommandLine {
    enum class Action { Run, Help, Version, ListPorts, BadUsage };
    Action action = Action::Run;
    std::string program;  // argv[0] without its folder
    std::string com[2];   // --com1, --com2; "" when not given
    std::vector<std::string> toolkitArgs;
    std::string error;  // BadUsage: what was wrong
};

CommandLine parseCommandLine(int argc, char** argv);

std::string usageText(std::string_view program);

}  // namespace rte

// InitRunTime: reads the command line, then builds the one engine of the
// run from it and the environment.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "engine/command_line.h"
#include "engine/engine.h"
#include "platform.h"
#include "serial/device_list.h"
#include "ui/backend.h"
#include "ui/services.h"
#include "util/std_streams.h"
#include "util/write_all.h"

namespace {

void traceInit(rte::Engine& e, int reserved, int reserved2) {
    if (e.trace().enabled())
        e.trace().call(
            "InitRunTime",
            {(long long)reserved, rte::TracePtr{}, (long long)reserved2}, 1LL);
}

void say(int fd, const std::string& text) {
    std::fflush(stdout);
    (void)rte::util::writeAll(fd, text);
}

// What the command line asks for besides a run ends the process here,
// before anything is loaded or shown: the usual GNU behaviour, which the
// programs' own main cannot give as it only hears "started or not".
void actOn(const rte::CommandLine& line) {
    using Action = rte::CommandLine::Action;
    switch (line.action) {
        case Action::Run:
            return;
        case Action::Help:
            say(1, rte::usageText(line.program));
            std::exit(0);
        case Action::Version:
            say(1, rte::versionText(line.program));
            std::exit(0);
        case Action::ListPorts: {
            const char* root = std::getenv("RTE_SYSROOT");
            std::string out;
            for (const auto& d : rte::serial::listDevices(root ? root : ""))
                out += d.path + "\t" + d.description + "\n";
            say(1, out);
            std::exit(0);
        }
        case Action::BadUsage:
            say(2, line.program + ": " + line.error + "\n" +
                       rte::usageText(line.program));
            std::exit(2);
    }
}

// Without a display nothing can show the panels, and without a script
// nobody operates them: the run would wait for ever.  Asked for
// explicitly (RTE_UI=headless) such a run still goes ahead.
bool nothingToShowOn(const rte::EngineConfig& c) {
    return c.uiMode.empty() && c.script.empty() && !rte::ui::hasDisplay();
}

int start(int reserved, char** argv, int reserved2) {
    if (rte::Engine* e = rte::engine()) {  // already running: keep it
        traceInit(*e, reserved, reserved2);
        return 1;
    }
    // The window backend takes its own copy of the arguments, so the count
    // need not outlive this call.
    static char fallbackName[] = "program";
    static char* fallback[] = {fallbackName, nullptr};
    if (!argv || !argv[0]) argv = fallback;
    int argc = 0;
    while (argv[argc]) ++argc;
    const rte::CommandLine line = rte::parseCommandLine(argc, argv);
    actOn(line);
    // The toolkit's -platform option beats QT_QPA_PLATFORM in the toolkit
    // itself; made the variable, it also tells the checks for a display
    // before the toolkit starts that there is one to show the panels on.
    for (std::size_t i = 1; i < line.toolkitArgs.size(); ++i) {
        const std::string& a = line.toolkitArgs[i];
        const std::string name = a.substr(0, a.find('='));
        if (name != "-platform" && name != "--platform") continue;
        if (a.size() > name.size())
            ::setenv("QT_QPA_PLATFORM", a.c_str() + name.size() + 1, 1);
        else if (i + 1 < line.toolkitArgs.size())
            ::setenv("QT_QPA_PLATFORM", line.toolkitArgs[i + 1].c_str(), 1);
    }
    rte::EngineConfig config = rte::EngineConfig::fromEnvironment(argv, line);
    if (nothingToShowOn(config)) {
        say(2, line.program +
                   ": no display to show the panels on (DISPLAY and "
                   "WAYLAND_DISPLAY are unset) and no RTE_SCRIPT to operate "
                   "them; set RTE_UI=headless to run without either\n");
        std::exit(1);
    }
    // The window backend gets argv[0] and the toolkit's own options only:
    // ours are not its to see.  It keeps pointers into these for the run.
    static std::vector<std::string> toolkitArgs;
    static std::vector<char*> toolkitArgv;
    toolkitArgs = line.toolkitArgs;
    toolkitArgv.clear();
    for (std::string& a : toolkitArgs) toolkitArgv.push_back(a.data());
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(toolkitArgs.size());
    std::string why;
    auto e = rte::Engine::create(std::move(config), toolkitArgc,
                                 toolkitArgv.data(), why);
    if (!e) {
        // No engine, so no engine's sink: a default one says why.
        rte::tell(
            nullptr,
            {.code = rte::kNoEngine,
             .cause = why.empty() ? "the run-time engine cannot start" : why});
        return 0;
    }
    rte::setEngine(std::move(e));
    traceInit(*rte::engine(), reserved, reserved2);
    return 1;
}

}  // namespace

int InitRunTime(int reserved, char** argv, int reserved2) {
    // Before the engine opens anything: no file of ours may take a closed
    // standard number, and no write may kill the run by a signal.
    rte::util::openStandardStreams();
    rte::util::ignoreWriteSignals();
    // Nothing throws out of the platform: what the modules did not catch
    // themselves (memory running out while reading the environment's
    // files) is a start that failed, told like any other.
    try {
        return start(reserved, argv, reserved2);
    } catch (const std::exception& x) {
        rte::tell(nullptr,
                  {.code = rte::kNoEngine,
                   .cause = std::string("the run-time engine cannot start: ") +
                            x.what()});
    } catch (...) {
        rte::tell(nullptr, {.code = rte::kNoEngine,
                            .cause = "the run-time engine cannot start"});
    }
    return 0;
}

// InitRunTime: builds the one engine of the run from the environment.
#include <cstdio>
#include <cstdlib>

#include "engine.h"
#include "platform.h"
#include "ui/services.h"
#include "util/report.h"
#include "util/std_streams.h"

namespace {

// A script that met an error, or a transcript that could not be written,
// makes the program end with status 3, after main has returned and tidied
// up as usual: registered after the engine's own storage exists, this runs
// before the engine is destroyed.
void exitAfterScriptError() {
    rte::Engine* e = rte::engine();
    if (e && e->ui().runFailed()) {
        std::fflush(nullptr);
        std::_Exit(3);
    }
}

void traceInit(rte::Engine& e, int reserved, int reserved2) {
    if (e.trace().enabled())
        e.trace().call(
            "InitRunTime",
            {(long long)reserved, rte::TracePtr{}, (long long)reserved2}, 1LL);
}

}  // namespace

int InitRunTime(int reserved, char** argv, int reserved2) {
    // Before the engine opens anything: no file of ours may take a closed
    // standard number, and no write may kill the run by a signal.
    rte::util::openStandardStreams();
    rte::util::ignoreWriteSignals();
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
    std::string why;
    auto e = rte::Engine::create(rte::EngineConfig::fromEnvironment(argv), argc,
                                 argv, why);
    if (!e) {
        std::fflush(stdout);
        rte::reportLine(why.empty() ? "the run-time engine cannot start" : why);
        return 0;
    }
    rte::setEngine(std::move(e));
    static const bool hooked = std::atexit(exitAfterScriptError) == 0;
    (void)hooked;
    traceInit(*rte::engine(), reserved, reserved2);
    return 1;
}

/*
 * Builds an engine from the options and installs it as the process-wide one, keeping the engine it
 * displaced so that destruction can put it back. A constructor that stops early leaves ok_ false
 * and never calls setEngine. The sinks fill the vectors the accessors return, while the trace goes
 * to a file in the folder and is read back on demand.
 */
#include "support/api_engine.h"

#include <unistd.h>

#include "support/run_program.h"
#include "ui/services.h"
#include "ui/transcript.h"

namespace rte::test {

ApiEngine::ApiEngine(ApiEngineOptions o) {
    if (!dir_.ok()) {
        why_ = dir_.why();
        return;
    }
    const std::string& dir = dir_.path;
    EngineConfig c;
    c.uiMode = o.uiMode;
    c.tracePath = dir + "/trace.txt";
    c.exeDir = o.exeDir.empty() ? dir : o.exeDir;
    c.dataDir = o.dataDir.empty() ? dir + "/data" : o.dataDir;
    c.com[0] = o.com1.empty() ? dir + "/no-com1" : o.com1;
    c.com[1] = o.com2.empty() ? dir + "/no-com2" : o.com2;
    c.portioMode = o.portioMode;
    c.sysRoot = o.sysRoot;
    c.portioDevice = o.portioDevice.empty() ? dir + "/no-port" : o.portioDevice;
    c.callbacks = o.callbacks;
    if (!o.settingsPath.empty()) {
        c.settingsPath = o.settingsPath;
        c.readSettings();
    }
    if (!o.script.empty()) {
        c.script = dir + "/script.txt";
        if (!writeWholeFile(c.script, o.script)) {
            why_ = c.script + ": cannot be written";
            return;
        }
    }
    int argc = 0;
    auto e = Engine::create(c, argc, nullptr, why_);
    if (!e) return;
    e->ui().transcript().setSink(
        [this](std::string_view l) { transcript_.emplace_back(l); });
    e->diagnostics().setStream(-1);
    e->diagnostics().listen([this](const Report& r) {
        reports_.push_back(r);
        if (r.code == kScriptError) scriptErrors_.push_back(r.text());
    });
    // Taken before the move below empties e; from then on setEngine's side owns the engine.
    engine_ = e.get();
    previous_ = setEngine(std::move(e));
    ok_ = true;
}

ApiEngine::~ApiEngine() {
    // The engine handed back is this fixture's own and is dropped within this statement, while the
    // vectors its lambdas fill and its folder still exist.
    if (ok_) setEngine(std::move(previous_));
}

ui::Services& ApiEngine::ui() const { return engine_->ui(); }

std::vector<std::string> ApiEngine::reportLines() const {
    std::vector<std::string> lines;
    for (const Report& r : reports_) lines.push_back(r.text());
    return lines;
}

std::vector<std::string> ApiEngine::traceLines() const {
    return RunResult::lines(readWholeFile(dir_.file("trace.txt")));
}

void ApiEngine::clearTrace() {
    (void)::truncate(dir_.file("trace.txt").c_str(), 0);
}

}  // namespace rte::test

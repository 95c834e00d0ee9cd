// What a capture pays each read pass for being stoppable: the services'
// pump() (ComRd calls it, twice a pass), called from inside a running
// callback on duotap's main panel with its stop command (Atura, while
// busy) shown, headless and through the window backend (offscreen).  Set
// beside the pass it rides on: the 1 ms wait of one ComRd time-out, so the
// cost reads as a share of the capture's own time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "ui/backend.h"
#include "ui/resource_file.h"
#include "ui/services.h"

namespace {

using rte::ui::Services;

benchmark::State* running = nullptr;
Services* services = nullptr;

// Stands for REBRE: the benchmark's loop runs inside it, as a capture does.
int PASSES(int, int, int event, void*, int, int) {
    if (event != 1 || !running) return 0;
    for (auto _ : *running) services->pump();
    return 0;
}

int NOTHING(int, int, int, void*, int, int) { return 0; }

void pumpInsideACallback(benchmark::State& state, bool qt) {
    static int argc = 1;
    static char arg0[] = "rte_bench";
    static char* argv[] = {arg0, nullptr};
    std::string why;
    if (qt) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto backend = qt ? rte::ui::makeQtBackend(argc, argv, why)
                      : rte::ui::makeHeadlessBackend();
    if (!backend) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto s = Services::create(rte::ui::Config{}, std::move(backend), why);
    rte::ui::ResourceError error;
    auto def =
        rte::ui::readPanel(std::string(RTE_BIN_DIR) + "/tapcore.uir", 2, error);
    if (!s || !def) {
        state.SkipWithError(def ? why.c_str() : error.text().c_str());
        return;
    }
    std::map<int, CtrlCallbackPtr> bound;
    for (const auto& c : def->controls)
        if (!c.callback.empty())
            bound[c.id] = c.callback == "REBRE" ? PASSES : NOTHING;
    const int panel = s->model().addPanel(std::move(*def), bound);
    s->model().display(panel);
    running = &state;
    services = s.get();
    s->model().dispatch(panel, 4, 1);  // REBRE: the loop runs in there
    running = nullptr;
    services = nullptr;
}

void BM_PumpHeadless(benchmark::State& state) {
    pumpInsideACallback(state, false);
}
BENCHMARK(BM_PumpHeadless);

void BM_PumpWindowBackend(benchmark::State& state) {
    pumpInsideACallback(state, true);
}
BENCHMARK(BM_PumpWindowBackend);

// The peer: one 1 ms read time-out, what a silent pass waits per port.
void BM_OneReadTimeOut(benchmark::State& state) {
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
BENCHMARK(BM_OneReadTimeOut)->UseRealTime();

}  // namespace

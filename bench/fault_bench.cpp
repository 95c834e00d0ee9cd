// duotap's timed capture with a port whose line has hung up: the CPU the
// capture takes while the dead port's reads sleep out their time-out.
//
// The program's own source is compiled here inside a namespace and runs on
// the real engine, headless, trace off.  Both ports are configured on a
// virtual line (linesim) by SCONFI, as the user would; then COM1 is opened
// again on a pseudo-terminal of the benchmark's own whose far end is closed
// at once, so the capture's first call on it finds the line hung up (one
// stderr line) and the port failed.  COM2 stays on the silent line, or is
// hung up the same way.  Each iteration is one REBRE of a 3 s capture;
// cpu_pct is the thread's user + system time over the wall time of the
// iterations.  Set beside BM_DuotapSilent3s (bench/monitor_bench.cpp), the
// same capture on two healthy silent ports.  Figures go to bench/README.md.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform.h"

#include "support/program_rig.h"

namespace duotap_fault {
#include "../monitor/tapcore.cpp"
}  // namespace duotap_fault

namespace {

namespace d = duotap_fault;
using Steady = std::chrono::steady_clock;

// Reopens `port` on a fresh pseudo-terminal and closes its far end: the
// port is open on a line that has hung up.  False when no pair was had or
// the open failed.
bool hangUp(int port) {
    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) < 0) return false;
    const bool opened =
        OpenComConfig(port, name, 115200, 0, 8, 1, 512, 512) >= 0;
    ::close(slave);
    ::close(master);
    return opened;
}

void captureOnHungUpPorts(benchmark::State& state, bool both) {
    bench::ProgramRig rig("fault-bench", d::ProgramCallbacks(),
                          "tapcore.uir");
    if (!rig.ready()) return state.SkipWithError(rig.why().c_str());
    d::mainpanel = rig.mainPanel();
    d::configpanel = rig.configPanel();
    d::CONFIG(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    SetCtrlVal(d::configpanel, 8, 115200);
    d::SCONFI(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    if (!hangUp(1) || (both && !hangUp(2)))
        return state.SkipWithError("no hung-up line");
    SetCtrlVal(d::mainpanel, 10, 1);
    // A capture of 0 s first: its port calls find the lines hung up.
    SetCtrlVal(d::mainpanel, 11, 0);
    d::REBRE(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    if (GetInQLen(1) >= 0) return state.SkipWithError("COM1 did not fail");
    SetCtrlVal(d::mainpanel, 11, 3);
    double wallSum = 0, cpuSum = 0;
    for (auto _ : state) {
        const double c0 = bench::threadCpuSeconds();
        const auto t0 = Steady::now();
        d::REBRE(0, 0, EVENT_COMMIT, nullptr, 0, 0);
        const double wall =
            std::chrono::duration<double>(Steady::now() - t0).count();
        wallSum += wall;
        cpuSum += bench::threadCpuSeconds() - c0;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_pct"] = 100.0 * cpuSum / wallSum;
    CloseCom(1);
    CloseCom(2);
}

void BM_DuotapHungUpCom1_3s(benchmark::State& state) {
    captureOnHungUpPorts(state, false);
}
BENCHMARK(BM_DuotapHungUpCom1_3s)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_DuotapHungUpBoth_3s(benchmark::State& state) {
    captureOnHungUpPorts(state, true);
}
BENCHMARK(BM_DuotapHungUpBoth_3s)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

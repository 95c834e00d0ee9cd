// duotap's timed capture with a port whose line has hung up: the CPU the
// capture takes while the dead port's reads sleep out their time-out.
//
// The program's own source (compiled once, in support/duotap_rig) runs on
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

#include <string>

#include "platform.h"
#include "support/duotap_rig.h"

namespace {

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
    bench::DuotapRig rig("fault-bench", true);
    if (!rig.ready()) return state.SkipWithError(rig.why().c_str());
    if (!hangUp(1) || (both && !hangUp(2)))
        return state.SkipWithError("no hung-up line");
    // A capture of 0 s first: its port calls find the lines hung up.
    double wall = 0, cpu = 0;
    rig.receive(0, wall, cpu);
    if (GetInQLen(1) >= 0) return state.SkipWithError("COM1 did not fail");
    double wallSum = 0, cpuSum = 0;
    for (auto _ : state) {
        rig.receive(3, wall, cpu);
        wallSum += wall;
        cpuSum += cpu;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_pct"] = 100.0 * cpuSum / wallSum;
}

// Each figure: three capture runs, timed by the run itself.
void threeTimedRuns(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

void BM_DuotapHungUpCom1_3s(benchmark::State& state) {
    captureOnHungUpPorts(state, false);
}
BENCHMARK(BM_DuotapHungUpCom1_3s)->Apply(threeTimedRuns);

void BM_DuotapHungUpBoth_3s(benchmark::State& state) {
    captureOnHungUpPorts(state, true);
}
BENCHMARK(BM_DuotapHungUpBoth_3s)->Apply(threeTimedRuns);

}  // namespace

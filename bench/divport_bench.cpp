// divport's receive command with both input queues full (4095 bytes each,
// all a pseudo-terminal's raw queue holds): one REBRE, that is two counts,
// two reads, 8190 bytes formatted and two 12288-character lines inserted.
// The program's own source is compiled here inside a namespace and runs on
// the real engine, headless, on a virtual line.  Only the command is timed;
// filling the lines and emptying the text box are not.  worst_ms is the
// slowest single command of a repetition.
// Figures go to bench/README.md.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform.h"
#include "support/program_rig.h"

namespace divport {
#include "../divisor/divport.cpp"
}  // namespace divport

namespace {

constexpr int kFull = 4095;

// The program on a line, both panels loaded and COM1 and COM2 configured
// with the first preset, as after the user's SCONFI.
class Setup {
public:
    Setup()
        : rig_("divport-bench", divport::ProgramCallbacks(), "divport.uir") {
        if (!rig_.ready()) return;
        divport::mainpanel = rig_.mainPanel();
        divport::configpanel = rig_.configPanel();
        divport::CONFIG1(0, 0, EVENT_COMMIT, nullptr, 0, 0);
        divport::SCONFI(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    }
    bool ready() const { return rig_.ready(); }
    const std::string& why() const { return why_.empty() ? rig_.why() : why_; }

    // Puts kFull bytes on each line and waits until both ports hold them.
    bool fill() {
        std::vector<std::uint8_t> bytes(kFull);
        for (int k = 0; k < kFull; ++k)
            bytes[k] = static_cast<std::uint8_t>(k * 31 + 7);
        for (int com : {1, 2})
            if (!rig_.line().write(com, bytes, nullptr, why_)) return false;
        // The pty hands bytes over on a kernel work queue: look every 100 us.
        const timespec step{0, 100000};
        for (int k = 0; k < 20000; ++k) {
            if (GetInQLen(1) >= kFull && GetInQLen(2) >= kFull) return true;
            ::nanosleep(&step, nullptr);
        }
        why_ = "the queues did not fill";
        return false;
    }

private:
    bench::ProgramRig rig_;
    std::string why_;
};

void BM_DivportDumpFullQueues(benchmark::State& state) {
    Setup s;
    if (!s.ready()) {
        state.SkipWithError(s.why().c_str());
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        if (!s.fill()) {
            state.SkipWithError(s.why().c_str());
            return;
        }
        ResetTextBox(divport::mainpanel, 2, "");
        divport::index = 0;
        const auto t0 = std::chrono::steady_clock::now();
        divport::REBRE(divport::mainpanel, 0, EVENT_COMMIT, nullptr, 0, 0);
        const auto t1 = std::chrono::steady_clock::now();
        const double took = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(took);
        if (took > worst) worst = took;
        int n = 0;
        GetNumTextBoxLines(divport::mainpanel, 2, &n);
        int len = 0;
        GetTextBoxLineLength(divport::mainpanel, 2, 1, &len);
        if (n != 2 || len != 3 + 3 * kFull) {
            state.SkipWithError("the dump lines are not full");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * kFull);
    // The slowest single command of the repetition, in milliseconds.
    state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_DivportDumpFullQueues)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

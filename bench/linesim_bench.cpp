// The virtual line itself, so that its own costs are known when it feeds
// other benchmarks and the demo:
//  - pacing: a replay of 480 bytes on COM1 at 10400 baud, timed at the port
//    end from the first byte to the last; per-byte time against the ideal
//    10 bits / 10400 baud = 961.5 us, and the player's CPU share meanwhile;
//  - flood: bytes per second one reader gets from COM1 at full speed;
//  - one byte written at the line end until it is readable at the port end.
// Figures go to bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linesim.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/program_rig.h"

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A line in a folder of its own, with a raw descriptor on each port end.
class BenchLine {
public:
    BenchLine() : rig_("linesim_bench") {
        if (!rig_.ready()) return;
        for (int c = 0; c < 2; ++c) {
            fd_[c] = ::open(rig_.line().path(c + 1).c_str(),
                            O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~BenchLine() {
        for (int fd : fd_) {
            if (fd >= 0) ::close(fd);
        }
    }
    bool ok() const { return rig_.ready() && fd_[0] >= 0 && fd_[1] >= 0; }
    linesim::Line& line() { return rig_.line(); }
    int port(int com) const { return fd_[com - 1]; }

    // Reads `n` bytes from a port, waiting in poll(); false on a stall.
    bool take(int com, std::size_t n, Clock::time_point* first = nullptr) {
        std::uint8_t buf[65536];
        std::size_t got = 0;
        while (got < n) {
            pollfd p{port(com), POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return false;
            ssize_t r = ::read(port(com), buf, std::min(sizeof buf, n - got));
            if (r > 0) {
                if (got == 0 && first) *first = Clock::now();
                got += static_cast<std::size_t>(r);
            }
        }
        return true;
    }

private:
    bench::ProgramRig rig_;
    int fd_[2] = {-1, -1};
};

void BM_ReplayPacing10400(benchmark::State& state) {
    constexpr std::size_t kBytes = 480;
    std::vector<linesim::Record> recs;
    for (std::size_t k = 0; k < kBytes; ++k) {
        recs.push_back({'R', static_cast<std::uint8_t>(k)});
    }
    double perByteUs = 0, cpuShare = 0;
    int rounds = 0;
    for (auto _ : state) {
        BenchLine bl;
        if (!bl.ok()) {
            state.SkipWithError("no line");
            return;
        }
        linesim::Scenario sc;
        sc.kind = linesim::Kind::replay;
        sc.baud = 10400;
        sc.records = recs;
        const double cpu0 = processCpuSeconds();
        linesim::Player player(bl.line(), sc);
        Clock::time_point first;
        if (!bl.take(1, kBytes, &first)) {
            state.SkipWithError("replay stalled");
            return;
        }
        const auto last = Clock::now();
        const double wall = std::chrono::duration<double>(last - first).count();
        player.stop();
        cpuShare += (processCpuSeconds() - cpu0) / wall;
        perByteUs += wall * 1e6 / static_cast<double>(kBytes - 1);
        ++rounds;
    }
    state.counters["us_per_byte"] = perByteUs / rounds;
    state.counters["ideal_us"] = 1e6 * 10 / 10400.0;
    state.counters["cpu_pct"] = 100 * cpuShare / rounds;
}
BENCHMARK(BM_ReplayPacing10400)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FloodToOneReader(benchmark::State& state) {
    BenchLine bl;
    if (!bl.ok()) {
        state.SkipWithError("no line");
        return;
    }
    linesim::Scenario sc;
    sc.kind = linesim::Kind::flood;
    linesim::Player player(bl.line(), sc);
    constexpr std::size_t kChunk = 1 << 16;
    for (auto _ : state) {
        if (!bl.take(1, kChunk) || !bl.take(2, kChunk)) {
            state.SkipWithError("flood stalled");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                            kChunk);
}
BENCHMARK(BM_FloodToOneReader)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OneByteAcross(benchmark::State& state) {
    BenchLine bl;
    if (!bl.ok()) {
        state.SkipWithError("no line");
        return;
    }
    const std::uint8_t b[1] = {0x55};
    std::string why;
    for (auto _ : state) {
        if (!bl.line().write(1, b, nullptr, why) || !bl.take(1, 1)) {
            state.SkipWithError("byte lost");
            return;
        }
    }
}
BENCHMARK(BM_OneByteAcross)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The virtual line itself, so that its own costs are known when it feeds
// other benchmarks and the demo:
//  - pacing: a replay of 480 bytes on COM1 at 10400 baud, timed at the port
//    end from the first byte to the last; per-byte time against the ideal
//    10 bits / 10400 baud = 961.5 us, and the player's CPU share meanwhile;
//  - flood: bytes per second one reader gets from COM1 at full speed;
//  - one byte written at the line end until it is readable at the port end;
//  - a csv recording's replay: each byte's arrival at the port end against
//    its recorded time (from the first byte's) and each gap against the
//    recorded gap, beside the naive loop that sleeps each gap in turn.
// Figures go to bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linesim.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
    // ok(); when not, the benchmark is skipped with the reason.
    bool readyFor(benchmark::State& state) {
        if (!ok()) state.SkipWithError("no line");
        return ok();
    }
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
        if (!bl.readyFor(state)) return;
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
    if (!bl.readyFor(state)) return;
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
    if (!bl.readyFor(state)) return;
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

// A K-line drive as taprec records one: requests on COM1 and answers on
// COM2, bytes 1.06 ms apart (10400 baud and a little inter-byte time),
// answers 25-50 ms after a request, the next request 55-100 ms later.
std::vector<recording::Row> klineDrive(int exchanges) {
    std::vector<recording::Row> rows;
    recording::Nanos t = 0;
    unsigned x = 12345;
    auto spread = [&x](unsigned range) {
        x = x * 1103515245u + 12345u;
        return static_cast<recording::Nanos>((x >> 8) % range);
    };
    for (int e = 0; e < exchanges; ++e) {
        t += (55 + spread(46)) * 1'000'000;
        for (int k = 0; k < 6; ++k, t += 1'060'000) {
            rows.push_back({t, 1, static_cast<std::uint8_t>(k)});
        }
        t += (25 + spread(26)) * 1'000'000;
        for (int k = 0; k < 10; ++k, t += 1'060'000) {
            rows.push_back({t, 2, static_cast<std::uint8_t>(0x80 + k)});
        }
    }
    return rows;
}

// Stamps every byte as its read returns, from both ports, until `n` came.
bool stampArrivals(BenchLine& bl, std::size_t n,
                   std::vector<Clock::time_point>& at) {
    at.clear();
    std::uint8_t buf[256];
    while (at.size() < n) {
        pollfd p[2] = {{bl.port(1), POLLIN, 0}, {bl.port(2), POLLIN, 0}};
        if (poll(p, 2, 5000) <= 0) return false;
        const auto now = Clock::now();
        for (int c = 0; c < 2; ++c) {
            if (!(p[c].revents & POLLIN)) continue;
            const ssize_t r = ::read(bl.port(c + 1), buf, sizeof buf);
            for (ssize_t k = 0; k < r; ++k) at.push_back(now);
        }
    }
    return true;
}

struct TimeErrors {
    double medianUs = 0, p99Us = 0, maxUs = 0;
};

TimeErrors errorsOf(std::vector<double> e) {
    for (double& v : e) v = std::abs(v);
    std::sort(e.begin(), e.end());
    if (e.empty()) return {};
    return {e[e.size() / 2], e[e.size() * 99 / 100], e.back()};
}

// How far each byte came from its recorded time (counted from the first
// byte) and each gap from its recorded gap, in microseconds.
void reportTimes(benchmark::State& state, const std::string& prefix,
                 const std::vector<recording::Row>& rows,
                 const std::vector<Clock::time_point>& at) {
    std::vector<double> offset, gap;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const double played =
            std::chrono::duration<double, std::micro>(at[k] - at[0]).count();
        const double recorded =
            static_cast<double>(rows[k].time - rows[0].time) / 1e3;
        offset.push_back(played - recorded);
        if (k == 0) continue;
        const double playedGap =
            std::chrono::duration<double, std::micro>(at[k] - at[k - 1])
                .count();
        gap.push_back(playedGap -
                      static_cast<double>(rows[k].time - rows[k - 1].time) /
                          1e3);
    }
    const TimeErrors o = errorsOf(offset), g = errorsOf(gap);
    state.counters[prefix + "time_err_med_us"] = o.medianUs;
    state.counters[prefix + "time_err_p99_us"] = o.p99Us;
    state.counters[prefix + "drift_at_end_us"] = offset.back();
    state.counters[prefix + "gap_err_med_us"] = g.medianUs;
    state.counters[prefix + "gap_err_p99_us"] = g.p99Us;
    state.counters[prefix + "gap_err_max_us"] = g.maxUs;
}

void BM_RecordingReplayTimes(benchmark::State& state) {
    const std::vector<recording::Row> rows = klineDrive(24);
    char path[] = "/tmp/linesim_bench-XXXXXX.csv";
    const int fd = mkstemps(path, 4);
    if (fd < 0) {
        state.SkipWithError("no file");
        return;
    }
    std::string text = "# a drive\n" + std::string(recording::kColumns) + "\n";
    for (const auto& r : rows) recording::appendRow(text, r);
    const bool written = ::write(fd, text.data(), text.size()) ==
                         static_cast<ssize_t>(text.size());
    ::close(fd);
    std::vector<Clock::time_point> player, naive;
    for (auto _ : state) {
        if (!written) break;
        {
            BenchLine bl;
            linesim::Scenario sc;
            std::string why;
            if (!bl.ok() ||
                !linesim::makeScenario("replay", path, 10400, sc, why)) {
                state.SkipWithError("no line or recording");
                break;
            }
            linesim::Player play(bl.line(), std::move(sc));
            if (!stampArrivals(bl, rows.size(), player)) {
                state.SkipWithError("replay stalled");
                break;
            }
        }
        {
            // The naive loop: sleep the recorded gap, write, again.
            BenchLine bl;
            if (!bl.ok()) break;
            std::thread writer([&] {
                std::string why;
                for (std::size_t k = 0; k < rows.size(); ++k) {
                    if (k > 0) {
                        std::this_thread::sleep_for(std::chrono::nanoseconds(
                            rows[k].time - rows[k - 1].time));
                    }
                    const std::uint8_t b[1] = {rows[k].byte};
                    bl.line().write(rows[k].port, b, nullptr, why);
                }
            });
            const bool ok = stampArrivals(bl, rows.size(), naive);
            writer.join();
            if (!ok) {
                state.SkipWithError("naive replay stalled");
                break;
            }
        }
    }
    ::unlink(path);
    if (player.size() != rows.size() || naive.size() != rows.size()) return;
    reportTimes(state, "", rows, player);
    reportTimes(state, "naive_", rows, naive);
    state.counters["bytes"] = static_cast<double>(rows.size());
    state.counters["seconds"] =
        static_cast<double>(rows.back().time - rows.front().time) / 1e9;
}
BENCHMARK(BM_RecordingReplayTimes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Serial reads on pseudo-terminals, each beside the naive loop measured in
// the same run (poll() with a 1 ms time-out, then read() of one byte):
//  - one byte that already waits: ComRd against a bare read() and the
//    naive loop;
//  - a 1 ms time-out on a silent line: how long the wait really is
//    (median, 90th percentile) and how much CPU 1000 such waits use
//    (getrusage of the thread over wall time).
// Figures go to bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linesim.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform.h"
#include "serial/serial_ports.h"
#include "support/program_rig.h"

namespace {

using bench::threadCpuSeconds;
using rte::serial::LineSettings;
using rte::serial::Ports;

const LineSettings k10400{10400, 0, 8, 1, 512, 512};
constexpr int kBatch = 1024;  // bytes put into the line per refill

double nowSeconds() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) +
           static_cast<double>(t.tv_nsec) * 1e-9;
}

// A virtual line in a folder of its own; COM1 is used.
class BenchLine {
public:
    BenchLine() : rig_("serial_bench") {}
    bool ok() const { return rig_.ready(); }
    const std::string& path() const { return rig_.line().path(1); }

    // A raw, non-blocking descriptor on the port end, opened as the naive
    // loop and the bare read would have it.
    int openRaw() const {
        const int fd = ::open(rig_.line().device(1).c_str(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        return fd;
    }

    // Puts kBatch bytes on the line and waits (sleeping) until `waiting`
    // counts all of them at the port end; run with the timing paused.
    template <class Count>
    void refill(Count waiting) {
        static const std::vector<std::uint8_t> batch(kBatch, 0x55);
        std::string why;
        rig_.line().write(1, batch, nullptr, why);
        const timespec step{0, 100000};
        for (int i = 0; i < 20000 && waiting() < kBatch; ++i)
            ::nanosleep(&step, nullptr);
    }

    // Runs `read` (one byte) once per iteration; each time a batch is used
    // up, refills the line with the timing paused.
    template <class Count, class Read>
    void readWaitingBytes(benchmark::State& state, Count waiting, Read read) {
        int left = 0;
        for (auto _ : state) {
            if (left == 0) {
                state.PauseTiming();
                refill(waiting);
                left = kBatch;
                state.ResumeTiming();
            }
            benchmark::DoNotOptimize(read());
            --left;
        }
    }

private:
    bench::ProgramRig rig_;
};

// COM1 of a BenchLine opened through serial::Ports at 10400 baud, with a
// 1 ms time-out; ok is false when any step failed.
struct PortOnLine {
    BenchLine line;
    Ports ports{line.ok() ? line.path() : "", ""};
    bool ok = line.ok() && ports.open(1, k10400) == 0 &&
              ports.setTimeout(1, 0.001) == 0;
};

int queued(int fd) {
    int n = 0;
    ::ioctl(fd, FIONREAD, &n);
    return n;
}

// The naive loop of one byte: poll 1 ms, then read.
int naiveRead(int fd, unsigned char* b) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 1);
    return static_cast<int>(::read(fd, b, 1));
}

// The naive loop as a program would run it, with the process's default
// timer slack (the ports lower it for their own thread).
class DefaultTimerSlack {
public:
    DefaultTimerSlack() : saved_(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
        ::prctl(PR_SET_TIMERSLACK, 0, 0, 0, 0);  // 0: back to the default
    }
    ~DefaultTimerSlack() {
        if (saved_ > 0)
            ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0, 0,
                    0);
    }

private:
    long saved_;
};

// ---- one waiting byte
// --------------------------------------------------------

// Runs `body(com1)` on a fresh PortOnLine; skips the benchmark when the
// port could not be opened on a line.
template <class Body>
void onPort(benchmark::State& state, Body body) {
    PortOnLine com1;
    if (!com1.ok) return state.SkipWithError("no pseudo-terminal");
    body(com1);
}

void BM_ComRd_WaitingByte(benchmark::State& state) {
    onPort(state, [&](PortOnLine& com1) {
        unsigned char b[1];
        com1.line.readWaitingBytes(
            state, [&] { return com1.ports.inQueueLength(1); },
            [&] { return com1.ports.read(1, b); });
    });
}
BENCHMARK(BM_ComRd_WaitingByte);

// The same during a capture (after a flushIn()), where reads also watch
// the line's settings: the look's clock is paid by a read that goes to the
// driver, not by each byte served from the read-ahead.
void BM_ComRd_CapturingByte(benchmark::State& state) {
    onPort(state, [&](PortOnLine& com1) {
        if (com1.ports.flushIn(1) != 0)
            return state.SkipWithError("cannot start a capture");
        unsigned char b[1];
        com1.line.readWaitingBytes(
            state, [&] { return com1.ports.inQueueLength(1); },
            [&] { return com1.ports.read(1, b); });
    });
}
BENCHMARK(BM_ComRd_CapturingByte);

// The same through the API function, as a program calls it: engine
// lookup, argument checks, the trace test (off) and the UI pump (headless).
void BM_ComRdApi_WaitingByte(benchmark::State& state) {
    BenchLine line;
    rte::EngineConfig c;
    c.uiMode = "headless";
    c.com[0] = line.ok() ? line.path() : "";
    int argc = 0;
    std::string why;
    auto e = rte::Engine::create(c, argc, nullptr, why);
    if (!line.ok() || !e) {
        state.SkipWithError(why.empty() ? "no pseudo-terminal" : why.c_str());
        return;
    }
    auto saved = rte::setEngine(std::move(e));
    if (OpenComConfig(1, "", 10400, 0, 8, 1, 512, 512) == 0 &&
        SetComTime(1, 0.001) == 0) {
        unsigned char b[1];
        line.readWaitingBytes(
            state, [] { return GetInQLen(1); }, [&] { return ComRd(1, b, 1); });
    } else {
        state.SkipWithError("cannot open the port");
    }
    rte::setEngine(std::move(saved));
}
BENCHMARK(BM_ComRdApi_WaitingByte);

// Runs `body(line, fd)` on the raw descriptor of a fresh BenchLine's port
// end, closed afterwards; skips the benchmark when no line could be made.
template <class Body>
void onRawLine(benchmark::State& state, Body body) {
    BenchLine line;
    if (!line.ok()) return state.SkipWithError("no pseudo-terminal");
    const int fd = line.openRaw();
    body(line, fd);
    ::close(fd);
}

void BM_BareRead_WaitingByte(benchmark::State& state) {
    onRawLine(state, [&](BenchLine& line, int fd) {
        unsigned char b[1];
        line.readWaitingBytes(
            state, [&] { return queued(fd); },
            [&] { return ::read(fd, b, 1); });
    });
}
BENCHMARK(BM_BareRead_WaitingByte);

void BM_Naive_WaitingByte(benchmark::State& state) {
    onRawLine(state, [&](BenchLine& line, int fd) {
        DefaultTimerSlack slack;
        unsigned char b[1];
        line.readWaitingBytes(
            state, [&] { return queued(fd); },
            [&] { return naiveRead(fd, b); });
    });
}
BENCHMARK(BM_Naive_WaitingByte);

// ---- a 1 ms time-out on a silent line
// ----------------------------------------

// Runs `wait` once per iteration, reports the median and 90th percentile
// of the waits and the CPU the thread used over the wall time.
template <class Wait>
void measureWaits(benchmark::State& state, Wait wait) {
    std::vector<double> took;
    took.reserve(1000);
    const double cpu0 = threadCpuSeconds();
    const double wall0 = nowSeconds();
    for (auto _ : state) {
        const double t0 = nowSeconds();
        benchmark::DoNotOptimize(wait());
        took.push_back(nowSeconds() - t0);
    }
    const double wall = nowSeconds() - wall0;
    const double cpu = threadCpuSeconds() - cpu0;
    std::sort(took.begin(), took.end());
    if (took.empty()) return;
    state.counters["median_ms"] = took[took.size() / 2] * 1e3;
    state.counters["p90_ms"] = took[took.size() * 9 / 10] * 1e3;
    state.counters["max_ms"] = took.back() * 1e3;
    state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
}

void BM_ComRd_Timeout1ms(benchmark::State& state) {
    onPort(state, [&](PortOnLine& com1) {
        unsigned char b[1];
        measureWaits(state, [&] { return com1.ports.read(1, b); });
    });
}
BENCHMARK(BM_ComRd_Timeout1ms)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_Naive_Timeout1ms(benchmark::State& state) {
    onRawLine(state, [&](BenchLine&, int fd) {
        DefaultTimerSlack slack;
        unsigned char b[1];
        measureWaits(state, [&] { return naiveRead(fd, b); });
    });
}
BENCHMARK(BM_Naive_Timeout1ms)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// A closed port waits its time-out too (clock_nanosleep to the deadline).
void BM_ComRd_ClosedPort1ms(benchmark::State& state) {
    Ports ports("", "");
    ports.setTimeout(1, 0.001);
    unsigned char b[1];
    measureWaits(state, [&] { return ports.read(1, b); });
}
BENCHMARK(BM_ComRd_ClosedPort1ms)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// duotap's capture and its capture text files, each capture beside the
// naive poll-then-read loop measured in the same run.
//
// The program's own source (compiled once, in support/duotap_rig) runs on
// the real engine, headless, with the trace off, on a virtual line
// (linesim).  Captures call REBRE directly and time the whole command
// (flush, capture, table, legend); the naive loop is poll() with a 1 ms
// time-out then read() of one byte, per port in turn, on a raw
// non-blocking descriptor of the same kind of line, run on a thread with
// the default timer slack (50 us).  The file benchmarks run the program's main
// on a fresh engine per iteration with a script, and time each command from the
// transcript records written just before and after it. Figures go to
// bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linesim.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "platform.h"
#include "support/duotap_rig.h"
#include "support/program_rig.h"
#include "ui/services.h"
#include "ui/transcript.h"

namespace {

using Steady = std::chrono::steady_clock;
using bench::DuotapRig;
using bench::threadCpuSeconds;

double seconds(Steady::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Writes a repeating pattern into COM1's line end as fast as it goes.
class Com1Stream {
public:
    explicit Com1Stream(linesim::Line& line) : fd_(line.lineFd(1)) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { loop(); });
    }
    ~Com1Stream() {
        stop_.fire();
        thread_.join();
    }

private:
    void loop() {
        std::uint8_t block[512];
        for (int k = 0; k < 512; ++k) block[k] = static_cast<std::uint8_t>(k);
        std::size_t at = 0;
        while (!stop_.fired()) {
            pollfd p[2] = {{fd_, POLLOUT, 0}, {stop_.fd(), POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            if (!(p[0].revents & POLLOUT)) continue;
            const ssize_t n = ::write(fd_, block + at, 256);
            if (n > 0) at = (at + static_cast<std::size_t>(n)) % 256;
        }
    }
    int fd_;
    linesim::Stop stop_;
    std::thread thread_;
};

// Keeps both ports' input queues between 2048 and 4000 bytes, never more
// than the pseudo-terminal's 4095-byte queue takes, so no byte waits in the
// kernel's buffers in front of the queue.  (With such a backlog, as the
// flood makes, every one-byte read restarts the kernel's input worker,
// which then costs more than the read itself.)  It looks at the queues
// every 100 us through descriptors of its own on the port ends.
class TopUpStream {
public:
    explicit TopUpStream(linesim::Line& line) : line_(line) {
        for (int c = 0; c < 2; ++c) {
            port_[c] = ::open(line.device(c + 1).c_str(),
                              O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (port_[c] < 0) ok_ = false;
        }
        if (ok_) thread_ = std::thread([this] { loop(); });
    }
    ~TopUpStream() {
        stop_.fire();
        if (thread_.joinable()) thread_.join();
        for (int fd : port_)
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return ok_; }

private:
    void loop() {
        std::uint8_t block[8192];
        for (std::size_t k = 0; k < sizeof block; ++k)
            block[k] = static_cast<std::uint8_t>(k);
        std::size_t at[2] = {0, 0};
        while (!stop_.fired()) {
            for (int c = 0; c < 2; ++c) {
                int queued = 0;
                if (::ioctl(port_[c], FIONREAD, &queued) < 0 || queued >= 2048)
                    continue;
                std::string why;
                const std::size_t n = static_cast<std::size_t>(4000 - queued);
                if (!line_.write(c + 1, {block + at[c], n}, &stop_, why))
                    return;
                at[c] = (at[c] + n) % 256;
            }
            stop_.sleepUntil(Steady::now() + std::chrono::microseconds(100));
        }
    }
    linesim::Line& line_;
    int port_[2] = {-1, -1};
    bool ok_ = true;
    linesim::Stop stop_;
    std::thread thread_;
};

// The naive loop, on its own thread with the default timer slack: polls
// COM1 then COM2 for 1 ms each and reads one byte from a port that has one,
// until `limit` seconds have passed or 1500 records are stored.
struct NaiveResult {
    double wall = 0, cpu = 0;
    int records = 0;
};

// The kernel's default timer slack for ordinary threads.
constexpr unsigned long kDefaultSlackNs = 50000;

NaiveResult naiveCapture(linesim::Line& line, double limit,
                         unsigned long slackNs = kDefaultSlackNs) {
    NaiveResult r;
    std::thread t([&] {
        // A new thread takes its creator's slack, which the ports lower:
        // set the one asked for.
        ::prctl(PR_SET_TIMERSLACK, slackNs, 0, 0, 0);
        int fd[2];
        for (int c = 0; c < 2; ++c) {
            fd[c] = ::open(line.path(c + 1).c_str(),
                           O_RDWR | O_NOCTTY | O_NONBLOCK);
            termios tio{};
            ::tcgetattr(fd[c], &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd[c], TCSANOW, &tio);
            ::tcflush(fd[c], TCIOFLUSH);
        }
        static unsigned char b[3000];
        memset(b, 0, sizeof b);
        unsigned i = 0;
        const double c0 = threadCpuSeconds();
        const auto t0 = Steady::now();
        while (i < sizeof b && seconds(Steady::now() - t0) <= limit) {
            for (int c = 0; c < 2 && i < sizeof b; ++c) {
                pollfd p{fd[c], POLLIN, 0};
                if (::poll(&p, 1, 1) > 0 && ::read(fd[c], &b[i + 1], 1) == 1) {
                    b[i] = c == 0 ? 'R' : 'T';
                    i += 2;
                }
            }
        }
        r.wall = seconds(Steady::now() - t0);
        r.cpu = threadCpuSeconds() - c0;
        r.records = static_cast<int>(i / 2);
        ::close(fd[0]);
        ::close(fd[1]);
    });
    t.join();
    return r;
}

// ---- captures: the program beside the naive loop, one row a pair
// -------------------------------------------------------------------------

// What feeds the lines while a capture runs: both streaming at full speed
// (linesim's flood), both kept topped up, or bytes waiting on COM1 only;
// or nothing (two silent lines).
enum class Feed { Flood, ToppedUp, Com1Only, Silent };

struct CaptureCase {
    const char* name;
    bool program;  // duotap's REBRE, or the naive loop
    Feed feed;
    unsigned seconds;  // the capture's time; a fill stops at 1500 first
    int iterations;
};

// Fills must fill (the figure is the time to 1500 records); a silent
// capture's figure is its CPU share.
const CaptureCase kCaptures[] = {
    {"BM_DuotapFill_BothStreaming", true, Feed::Flood, 30, 50},
    {"BM_NaiveFill_BothStreaming", false, Feed::Flood, 30, 50},
    {"BM_DuotapFill_BothToppedUp", true, Feed::ToppedUp, 30, 50},
    {"BM_NaiveFill_BothToppedUp", false, Feed::ToppedUp, 30, 50},
    {"BM_DuotapFill_Com1Only", true, Feed::Com1Only, 30, 3},
    {"BM_NaiveFill_Com1Only", false, Feed::Com1Only, 30, 3},
    {"BM_DuotapSilent3s", true, Feed::Silent, 3, 3},
    {"BM_NaiveSilent3s", false, Feed::Silent, 3, 3},
};

void capture(benchmark::State& state, const CaptureCase& c) {
    DuotapRig rig("duotap-bench", c.program);
    if (!rig.ready()) return state.SkipWithError(rig.why().c_str());
    std::optional<linesim::Player> flood;
    std::optional<TopUpStream> topUp;
    std::optional<Com1Stream> com1;
    if (c.feed == Feed::Flood) {
        linesim::Scenario s;
        s.kind = linesim::Kind::flood;
        flood.emplace(rig.line(), s);
    } else if (c.feed == Feed::ToppedUp) {
        topUp.emplace(rig.line());
        if (!topUp->ok())
            return state.SkipWithError("cannot open the port ends");
    } else if (c.feed == Feed::Com1Only) {
        com1.emplace(rig.line());
    }
    double wallSum = 0, cpuSum = 0;
    for (auto _ : state) {
        double wall = 0, cpu = 0;
        bool full = false;
        if (c.program) {
            rig.receive(c.seconds, wall, cpu);
            full = DuotapRig::full();
        } else {
            const NaiveResult r = naiveCapture(rig.line(), c.seconds);
            wall = r.wall;
            cpu = r.cpu;
            full = r.records == 1500;
        }
        if (c.feed != Feed::Silent && !full)
            return state.SkipWithError("the buffer did not fill");
        wallSum += wall;
        cpuSum += cpu;
        state.SetIterationTime(wall);
    }
    if (c.feed == Feed::Silent)
        state.counters["cpu_pct"] = 100.0 * cpuSum / wallSum;
}

const bool kCapturesRegistered = [] {
    for (const CaptureCase& c : kCaptures)
        benchmark::RegisterBenchmark(
            c.name, [&c](benchmark::State& s) { capture(s, c); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(c.iterations);
    return true;
}();

// The silent capture beside the naive loop in turns, so both see the same
// load: kSilentPairs rounds of 3 s captures, in a different order each
// round, each loop on a line of its own.  The naive loop runs twice a
// round: with the default timer slack (its 1 ms waits end up to 50 us
// late) and with the 1 us slack the ports use (waits as exact as ours, so
// as many passes a second).  The figures are the medians of each CPU
// share and of the ratios within a round, with the lowest and highest
// ratio for the spread.
constexpr int kSilentPairs = 7;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_SilentCpuAgainstNaive(benchmark::State& state) {
    DuotapRig ours("duotap-bench", true);
    DuotapRig bare("naive-bench", false);
    if (!ours.ready()) return state.SkipWithError(ours.why().c_str());
    if (!bare.ready()) return state.SkipWithError(bare.why().c_str());
    std::vector<double> share[3], ratio, ratioExact;
    for (auto _ : state) {
        for (int k = 0; k < kSilentPairs; ++k) {
            double pct[3] = {0, 0, 0};  // program, naive, naive 1 us slack
            const auto run = [&](int which) {
                double wall = 0, cpu = 0;
                if (which == 0) {
                    ours.receive(3, wall, cpu);
                } else {
                    const NaiveResult r = naiveCapture(
                        bare.line(), 3, which == 1 ? kDefaultSlackNs : 1000);
                    wall = r.wall;
                    cpu = r.cpu;
                }
                pct[which] = wall > 0 ? 100.0 * cpu / wall : 0.0;
            };
            for (int j = 0; j < 3; ++j) run((j + k) % 3);
            for (int j = 0; j < 3; ++j) share[j].push_back(pct[j]);
            if (pct[1] > 0) ratio.push_back(pct[0] / pct[1]);
            if (pct[2] > 0) ratioExact.push_back(pct[0] / pct[2]);
        }
    }
    if (ratio.empty() || ratioExact.empty())
        return state.SkipWithError("the naive loop used no CPU");
    state.counters["program_pct"] = median(share[0]);
    state.counters["naive_pct"] = median(share[1]);
    state.counters["naive1us_pct"] = median(share[2]);
    state.counters["ratio_median"] = median(ratio);
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    state.counters["ratio1us_median"] = median(ratioExact);
}
BENCHMARK(BM_SilentCpuAgainstNaive)->Iterations(1)->Unit(benchmark::kSecond);

// ---- capture text files
// ----------------------------------------------------------------------

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A capture file of `bytes` characters: whole entries "Rxx " / "Txx ".
std::string captureText(std::size_t bytes) {
    std::vector<capture::Entry> entries;
    for (std::size_t k = 0; entries.size() * capture::kEntrySize < bytes; ++k)
        entries.push_back(
            {k % 3 ? 'R' : 'T', static_cast<std::uint8_t>((k * 37) & 0xff)});
    std::string t = capture::render(entries);
    t.resize(bytes);
    return t;
}

// Loads a capture file of Arg MiB and saves it back: load_s and save_s are
// the mean time of each command; the manual time is their sum.
void BM_DuotapLoadSave(benchmark::State& state) {
    char dir[32] = "/tmp/duotap-files-XXXXXX";
    if (!::mkdtemp(dir)) return state.SkipWithError("mkdtemp failed");
    const std::string in = std::string(dir) + "/in.txt";
    const std::string out = std::string(dir) + "/out.txt";
    const std::string script = std::string(dir) + "/script.txt";
    const std::string text =
        captureText(static_cast<std::size_t>(state.range(0)) << 20);
    {
        std::ofstream(in, std::ios::binary) << text;
        std::ofstream(script)
            << "answer " << in << "\nprint 2 11\ncommit CARREGAR\n"
            << "print 2 10\nanswer " << out << "\ncommit GUARDAR\n"
            << "print 2 11\n";
    }
    double loadSum = 0, saveSum = 0;
    for (auto _ : state) {
        rte::EngineConfig c;
        c.uiMode = "headless";
        c.script = script;
        c.exeDir = RTE_BIN_DIR;
        c.dataDir = RTE_BIN_DIR;
        c.com[0] = c.com[1] = std::string(dir) + "/no-port";
        c.callbacks = bench::duotapCallbacks();
        int argc = 0;
        std::string why;
        auto e = rte::Engine::create(c, argc, nullptr, why);
        if (!e) return state.SkipWithError(why.c_str());
        std::vector<Steady::time_point> marks;
        e->ui().transcript().setSink([&](std::string_view line) {
            if (line.rfind("ctrl 2 1", 0) == 0) marks.push_back(Steady::now());
        });
        rte::setEngine(std::move(e));
        static char name[] = "duotap";
        static char* argv[] = {name, nullptr};
        const int rc = bench::duotapMain(1, argv);
        rte::setEngine(nullptr);
        if (rc != 0 || marks.size() != 3)
            return state.SkipWithError("the run failed");
        const double load = seconds(marks[1] - marks[0]);
        const double save = seconds(marks[2] - marks[1]);
        loadSum += load;
        saveSum += save;
        state.SetIterationTime(load + save);
        if (readAll(out) != text)
            return state.SkipWithError("the saved file differs");
        ::unlink(out.c_str());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_s"] = loadSum / n;
    state.counters["save_s"] = saveSum / n;
    state.counters["lines"] = static_cast<double>((text.size() + 95) / 96);
    ::unlink(in.c_str());
    ::unlink(script.c_str());
    ::rmdir(dir);
}
BENCHMARK(BM_DuotapLoadSave)
    ->Arg(1)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

// How close the gaps taprec's `frames` format shows come to the gaps the
// virtual K-line really left: `linesim kline` plays its deterministic
// schedule (P3 55-100 ms before each request, P2 25-50 ms before each
// answer) for 5 s, taprec records it in frames, and each frame's gap since
// the last is held against the scheduled one.  Beside it, in the same run,
// the naive loop: poll() both ports, stamp each read as it returns, no
// line-time estimate, cut into frames by the same decoder.
// Counters: frames recorded, and per recorder the median, 99th percentile
// and largest |shown gap - scheduled gap| in ms and the share of gaps
// within 1 ms of the schedule.  The schedule is what the player aims at:
// a player held up on a loaded machine misses it, and that shows here
// as it would on the line.  Figures go to
// bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linesim.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kline/kwp_decoder.h"
#include "support/frames_text.h"
#include "support/program_rig.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRecord = std::chrono::seconds(5);

struct Errors {
    std::vector<double> ms;
    std::size_t frames = 0;
    std::string fault = "did not run";
};

// Each frame's gap against the schedule's, where the frame before it is
// the one the schedule has before it.
Errors against(const std::vector<frames_text::Line>& lines) {
    Errors e;
    const auto schedule = frames_text::scheduledFrames(80);
    const frames_text::Match m = frames_text::matchToSchedule(lines, schedule);
    e.fault = m.fault;
    if (!e.fault.empty()) return e;
    long before = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != "frame") continue;
        ++e.frames;
        const long k = m.index[i];
        if (lines[i].gapMs >= 0 && before >= 0 && k == before + 1)
            e.ms.push_back(std::fabs(
                lines[i].gapMs - schedule[static_cast<std::size_t>(k)].gapMs));
        before = k;
    }
    return e;
}

void report(benchmark::State& state, const char* who, Errors e) {
    if (!e.fault.empty() || e.ms.empty()) {
        state.SkipWithError(
            (std::string(who) + ": not as played: " + e.fault).c_str());
        return;
    }
    std::sort(e.ms.begin(), e.ms.end());
    auto at = [&](double q) {
        return e.ms[std::min(e.ms.size() - 1,
                             static_cast<std::size_t>(q * e.ms.size()))];
    };
    const std::string w = who;
    state.counters[w + "_frames"] = static_cast<double>(e.frames);
    state.counters[w + "_median_ms"] = at(0.5);
    state.counters[w + "_p99_ms"] = at(0.99);
    state.counters[w + "_max_ms"] = e.ms.back();
    const auto within = std::upper_bound(e.ms.begin(), e.ms.end(), 1.0);
    state.counters[w + "_within_1ms"] =
        static_cast<double>(within - e.ms.begin()) /
        static_cast<double>(e.ms.size());
}

// taprec on the line for kRecord, from when it says it records (both
// ports open) to its own end; its stderr in a file that is looked at
// every 10 ms for that start line.
Errors recordWithTaprec(linesim::Line& line, const std::string& dir) {
    const std::string out = dir + "/kline.frames", err = dir + "/taprec.err";
    std::vector<std::string> args = {std::string(RTE_BIN_DIR) + "/taprec",
                                     "--com1",
                                     line.path(1),
                                     "--com2",
                                     line.path(2),
                                     "--seconds",
                                     std::to_string(kRecord.count()),
                                     "-o",
                                     out};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return {};
    auto said = [&] {
        std::ifstream in(err);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find(": recording COM1 ") != std::string::npos;
    };
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    while (!said() && Clock::now() < giveUp &&
           waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!said()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return {};
    }
    linesim::Player player(line, linesim::Scenario{});
    waitpid(pid, nullptr, 0);
    player.stop();
    std::ifstream in(out);
    std::vector<frames_text::Line> frames;
    for (std::string l; std::getline(in, l);) {
        frames_text::Line f;
        if (l.rfind("#", 0) != 0 && frames_text::parseFramesLine(l, f))
            frames.push_back(f);
    }
    return against(frames);
}

int openRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

Errors recordNaively(linesim::Line& line) {
    const int fd[2] = {openRaw(line.path(1)), openRaw(line.path(2))};
    if (fd[0] < 0 || fd[1] < 0) {
        for (int f : fd)
            if (f >= 0) ::close(f);
        return {};
    }
    std::vector<frames_text::Line> frames;
    const taprec::Nanos byteTime = taprec::LineFormat{}.byteTime();
    taprec::kwp::Decoder decoder(byteTime, [&](const taprec::kwp::Event& e) {
        frames_text::Line f;
        f.kind = e.kind == taprec::kwp::EventKind::frame ? "frame" : "other";
        f.tag = taprec::tagOf(e.port);
        for (const taprec::Byte& b : e.bytes) f.bytes.push_back(b.value);
        f.checksumOk = e.frame.checksumOk;
        if (e.frame.gapBefore.measured())
            f.gapMs = static_cast<double>(e.frame.gapBefore.value) / 1e6;
        frames.push_back(f);
    });
    const auto start = Clock::now();
    auto since = [&] {
        return static_cast<taprec::Nanos>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() -
                                                                 start)
                .count());
    };
    linesim::Player player(line, linesim::Scenario{});
    while (Clock::now() - start < kRecord) {
        pollfd p[2] = {{fd[0], POLLIN, 0}, {fd[1], POLLIN, 0}};
        if (poll(p, 2, 10) <= 0) {
            decoder.idle(since());
            continue;
        }
        for (int c = 0; c < 2; ++c) {
            if (!(p[c].revents & POLLIN)) continue;
            std::uint8_t buf[256];
            const ssize_t n = ::read(fd[c], buf, sizeof buf);
            const taprec::Nanos now = since();
            for (ssize_t k = 0; k < n; ++k)
                decoder.add({now, static_cast<std::uint8_t>(c + 1), buf[k]});
        }
    }
    decoder.end(since());
    player.stop();
    for (int f : fd) ::close(f);
    return against(frames);
}

void BM_FramesGapsAgainstTheSchedule(benchmark::State& state) {
    for (auto _ : state) {
        bench::ProgramRig taprecLine("frames_bench");
        bench::ProgramRig naiveLine("frames_bench_naive");
        if (!taprecLine.ready() || !naiveLine.ready()) {
            state.SkipWithError("no line");
            return;
        }
        char dir[] = "/tmp/frames_bench-XXXXXX";
        if (!mkdtemp(dir)) {
            state.SkipWithError("no folder");
            return;
        }
        report(state, "taprec", recordWithTaprec(taprecLine.line(), dir));
        report(state, "naive", recordNaively(naiveLine.line()));
        std::remove((std::string(dir) + "/kline.frames").c_str());
        std::remove((std::string(dir) + "/taprec.err").c_str());
        ::rmdir(dir);
    }
}

BENCHMARK(BM_FramesGapsAgainstTheSchedule)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

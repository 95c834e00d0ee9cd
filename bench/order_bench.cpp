// The order of a whole capture, its first records included, on paced
// request/reply traffic at 230400 and 460800 baud: duotap's REBRE (the
// program's own source on the real engine, headless) beside a bare reader
// at real-time priority, in turns, ten captures of 1500 records each.
//
// The traffic: a 6-byte request on COM1, 1 ms of silence, an 8-byte reply
// on COM2, 1 ms, the next request, written byte by byte at its slot by
// linesim's paced player; the values run on per port (0x00..0x7f on COM1,
// 0x80..0xff on COM2), so each record is told from its neighbours for
// tens of milliseconds.  Each capture starts at another moment of the
// exchange (its phase drawn from a fixed seed), as a user's click does,
// each duotap capture the first after its configuration (SCONFI).
//
// Each capture is held against the order the player wrote the bytes in:
// each port's records must be the port's bytes, whole and in order, from
// the first one kept; a record is out of place where the port of the
// record at its place in the order written is the other one.  A capture
// is exact when none is.  The bare reader is poll() on both ports with a
// 1 ms time-out and a read of all each ready port holds (COM1 first), at
// SCHED_FIFO's lowest priority, on a line of its own: what the machine can
// do.  duotap runs at normal priority, as its user starts it, and once
// more at the bare reader's priority, to tell the program from the
// machine.  Figures go to bench/README.md; nothing here is asserted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linesim.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/duotap_rig.h"
#include "support/program_rig.h"

namespace {

using Clock = linesim::Clock;
using std::chrono::milliseconds;

constexpr std::size_t kRecords = 1500;
// Captures per rate; ORDER_BENCH_CAPTURES asks for more.
int captures() {
    const char* n = std::getenv("ORDER_BENCH_CAPTURES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 10;
}
// Where a capture's start shows: its first records.
constexpr std::size_t kFirst = 50;

struct Rec {
    int com;
    std::uint8_t byte;
};

std::vector<linesim::Burst> traffic(unsigned baud, int exchanges) {
    std::vector<linesim::Burst> out;
    const linesim::Nanos perByte = linesim::byteTime(baud);
    for (int k = 0; k < exchanges; ++k) {
        linesim::Burst request{1, {}, milliseconds(1), perByte};
        for (int i = 0; i < 6; ++i)
            request.bytes.push_back(
                static_cast<std::uint8_t>((k * 6 + i) % 128));
        linesim::Burst reply{2, {}, milliseconds(1), perByte};
        for (int i = 0; i < 8; ++i)
            reply.bytes.push_back(
                static_cast<std::uint8_t>(0x80 | ((k * 8 + i) % 128)));
        out.push_back(std::move(request));
        out.push_back(std::move(reply));
    }
    return out;
}

struct Verdict {
    bool whole = false;  // each port's records its bytes, in order
    std::size_t outOfPlace = 0;
    std::size_t firstOut = 0;  // the first record out of place
};

// Finds where each port's records start among its bytes written from
// `from` on (5 ms earlier too: a byte written just before the capture may
// be handed over after its flush), then compares the ports of the records
// with those of the same bytes in the order written.
Verdict judge(const std::vector<Rec>& got,
              const std::vector<linesim::Arrival>& sent,
              Clock::time_point from) {
    Verdict v;
    std::vector<std::size_t> of[2];
    for (std::size_t k = 0; k < sent.size(); ++k)
        of[sent[k].com - 1].push_back(k);
    std::vector<Rec> mine[2];
    for (const Rec& r : got) mine[r.com - 1].push_back(r);
    std::vector<std::size_t> index[2];
    for (int c = 0; c < 2; ++c) {
        if (mine[c].empty()) continue;
        bool found = false;
        for (std::size_t j = 0; j < of[c].size() && !found; ++j) {
            if (sent[of[c][j]].at < from - milliseconds(5)) continue;
            if (j + mine[c].size() > of[c].size()) break;
            bool all = true;
            for (std::size_t i = 0; i < mine[c].size() && all; ++i)
                all = sent[of[c][j + i]].byte == mine[c][i].byte;
            if (!all) continue;
            found = true;
            for (std::size_t i = 0; i < mine[c].size(); ++i)
                index[c].push_back(of[c][j + i]);
        }
        if (!found) return v;
    }
    v.whole = true;
    std::vector<std::size_t> written;
    for (int c = 0; c < 2; ++c)
        written.insert(written.end(), index[c].begin(), index[c].end());
    std::sort(written.begin(), written.end());
    v.firstOut = got.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (sent[written[i]].com != got[i].com) {
            ++v.outOfPlace;
            v.firstOut = std::min(v.firstOut, i);
        }
    return v;
}

bool realTime(bool on) {
    sched_param p{};
    p.sched_priority = on ? sched_get_priority_min(SCHED_FIFO) : 0;
    return pthread_setschedparam(pthread_self(), on ? SCHED_FIFO : SCHED_OTHER,
                                 &p) == 0;
}

// The bare reader's ports: raw, non-blocking descriptors of the line.
class Bare {
public:
    explicit Bare(linesim::Line& line) {
        for (int c = 0; c < 2; ++c) {
            fd_[c] = ::open(line.path(c + 1).c_str(),
                            O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            termios t{};
            if (fd_[c] < 0 || ::tcgetattr(fd_[c], &t) != 0) continue;
            ::cfmakeraw(&t);
            ::tcsetattr(fd_[c], TCSANOW, &t);
        }
    }
    ~Bare() {
        for (int fd : fd_)
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return fd_[0] >= 0 && fd_[1] >= 0; }
    // Flushes both, then reads until kRecords or `limit`.
    std::vector<Rec> capture(Clock::time_point limit) {
        std::vector<Rec> got;
        ::tcflush(fd_[0], TCIFLUSH);
        ::tcflush(fd_[1], TCIFLUSH);
        std::uint8_t b[64];
        while (got.size() < kRecords && Clock::now() < limit) {
            pollfd p[2] = {{fd_[0], POLLIN, 0}, {fd_[1], POLLIN, 0}};
            if (::poll(p, 2, 1) <= 0) continue;
            for (int c = 0; c < 2; ++c) {
                if (!(p[c].revents & POLLIN)) continue;
                const ssize_t n = ::read(fd_[c], b, sizeof b);
                for (ssize_t k = 0; k < n; ++k) got.push_back({c + 1, b[k]});
            }
        }
        if (got.size() > kRecords) got.resize(kRecords);
        return got;
    }

private:
    int fd_[2] = {-1, -1};
};

enum class Who { bare, duotap, duotapRealTime };

// One capture of `who` on `line` while the player plays: what it took and
// how it holds against what was written.
Verdict oneCapture(Who who, linesim::Line& line, Bare& bare,
                   bench::DuotapRig& rig, unsigned baud, std::mt19937& phase) {
    const auto bursts = traffic(baud, 600);
    linesim::Stop stop;
    std::vector<linesim::Arrival> sent;
    std::string why;
    const auto start = Clock::now() + milliseconds(2);
    std::thread player(
        [&] { linesim::playPaced(line, bursts, start, stop, sent, why); });
    // Somewhere in an exchange, 20 ms into the traffic.
    const auto at = start + milliseconds(20) +
                    std::chrono::microseconds(
                        std::uniform_int_distribution<int>(0, 2999)(phase));
    // The first capture after the ports were opened (SCONFI), as after
    // the user's configuration: the one whose first wait had no turn of
    // the other port to go by.
    if (who != Who::bare) rig.configure(static_cast<int>(baud));
    std::this_thread::sleep_until(at);
    std::vector<Rec> got;
    const auto from = Clock::now();
    if (who == Who::bare) {
        got = bare.capture(from + std::chrono::seconds(5));
    } else {
        double wall = 0, cpu = 0;
        rig.receive(2, wall, cpu);
        const auto b = bench::DuotapRig::buffer();
        for (std::size_t i = 0; i + 1 < b.size() && b[i] != 0; i += 2)
            got.push_back({b[i] == 'R' ? 1 : 2, b[i + 1]});
    }
    stop.fire();
    player.join();
    Verdict v = judge(got, sent, from);
    if (got.size() != kRecords) v.whole = false;
    return v;
}

void BM_CaptureOrderBesideABareReader(benchmark::State& state) {
    const unsigned baud = static_cast<unsigned>(state.range(0));
    bench::DuotapRig rig("order-bench", true, static_cast<int>(baud));
    bench::ProgramRig bareLine("order-bench-bare");
    if (!rig.ready()) return state.SkipWithError(rig.why().c_str());
    if (!bareLine.ready()) return state.SkipWithError(bareLine.why().c_str());
    Bare bare(bareLine.line());
    if (!bare.ok()) return state.SkipWithError("cannot open the bare ports");
    std::mt19937 phase(baud);
    int exact[3] = {0, 0, 0}, whole[3] = {0, 0, 0}, bothExact[3] = {0, 0, 0};
    int startOut[3] = {0, 0, 0};  // captures with one of the first 50 out
    std::size_t out[3] = {0, 0, 0}, firstOut = kRecords;
    const char* names[3] = {"bare (real-time)", "duotap", "duotap (real-time)"};
    for (auto _ : state) {
        for (int k = 0, n = captures(); k < n; ++k) {
            bool bareExact = false;
            std::printf("[ order ] %u baud, capture %d:", baud, k + 1);
            for (int w = 0; w < 3; ++w) {
                const Who who = static_cast<Who>(w);
                const bool rt = who != Who::duotap;
                if (rt && !realTime(true))
                    return state.SkipWithError("no real-time priority here");
                const Verdict v = oneCapture(
                    who, who == Who::bare ? bareLine.line() : rig.line(), bare,
                    rig, baud, phase);
                if (rt) realTime(false);
                whole[w] += v.whole;
                const bool isExact = v.whole && v.outOfPlace == 0;
                exact[w] += isExact;
                if (who == Who::bare) bareExact = isExact;
                if (bareExact) bothExact[w] += isExact;
                out[w] += v.outOfPlace;
                startOut[w] +=
                    v.whole && v.outOfPlace > 0 && v.firstOut < kFirst;
                if (who == Who::duotap && v.outOfPlace > 0)
                    firstOut = std::min(firstOut, v.firstOut);
                std::printf(
                    "  %s %s", names[w],
                    !v.whole
                        ? "not whole"
                        : (std::to_string(v.outOfPlace) + " out of place" +
                           (v.outOfPlace
                                ? " (first " + std::to_string(v.firstOut) + ")"
                                : ""))
                              .c_str());
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
    state.counters["bare_exact"] = exact[0];
    state.counters["duotap_exact"] = exact[1];
    state.counters["duotap_rt_exact"] = exact[2];
    state.counters["duotap_exact_where_bare_is"] = bothExact[1];
    state.counters["duotap_rt_exact_where_bare_is"] = bothExact[2];
    state.counters["duotap_out_of_place"] = static_cast<double>(out[1]);
    state.counters["bare_first50_out"] = startOut[0];
    state.counters["duotap_first50_out"] = startOut[1];
    state.counters["duotap_rt_first50_out"] = startOut[2];
    state.counters["duotap_whole"] = whole[1];
    state.counters["duotap_first_out"] = static_cast<double>(firstOut);
}

BENCHMARK(BM_CaptureOrderBesideABareReader)
    ->Arg(230400)
    ->Arg(460800)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

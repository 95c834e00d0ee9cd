// Paced traffic on COM1, COM2 silent, read by the monitor's pass (one byte
// from COM1, then one from COM2, each with a 1 ms time-out) through
// serial::Ports, beside the naive loop (poll 1 ms, then read one byte, per
// port in turn) on raw descriptors of the same line, in the same run:
//  - BM_*Burst1400At115200: a 1400-byte burst at 115200 baud; `of_wire`
//    is the time from the first byte sent to the last byte captured over
//    the burst's wire time (1.0: captured as fast as the line carries it),
//    `of_sent` the same over the time the writer really took (a loaded
//    machine stretches the writer's schedule, never squeezes it).
//  - BM_*Stream10400: 1.4 s of a one-sided stream at 10400 baud;
//    `behind_ms` is how far the capture of the last byte came after it
//    was sent.
// Figures go to bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linesim.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_ports.h"
#include "support/program_rig.h"

namespace {

using Clock = std::chrono::steady_clock;
using rte::serial::LineSettings;
using rte::serial::Ports;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One byte of a port, read with a 1 ms time-out: by the ports, or naive.
class Reader {
public:
    virtual ~Reader() = default;
    virtual int read(int com, unsigned char* b) = 0;
};

class PortsReader : public Reader {
public:
    explicit PortsReader(linesim::Line& line)
        : ports_(line.path(1), line.path(2)) {
        const LineSettings s{115200, 0, 8, 1, 512, 512};
        for (int c = 1; c <= 2; ++c)
            ok_ = ok_ && ports_.open(c, s) == 0 &&
                  ports_.setTimeout(c, 0.001) == 0 && ports_.flushIn(c) == 0;
    }
    bool ok() const { return ok_; }
    int read(int com, unsigned char* b) override {
        return ports_.read(com, {b, 1});
    }

private:
    Ports ports_;
    bool ok_ = true;
};

class NaiveReader : public Reader {
public:
    explicit NaiveReader(linesim::Line& line) {
        for (int c = 0; c < 2; ++c) {
            fd_[c] = ::open(line.path(c + 1).c_str(),
                            O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            termios t{};
            ::tcgetattr(fd_[c], &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd_[c], TCSANOW, &t);
            ::tcflush(fd_[c], TCIFLUSH);
        }
    }
    ~NaiveReader() override {
        for (int fd : fd_)
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return fd_[0] >= 0 && fd_[1] >= 0; }
    int read(int com, unsigned char* b) override {
        pollfd p{fd_[com - 1], POLLIN, 0};
        ::poll(&p, 1, 1);
        return static_cast<int>(::read(fd_[com - 1], b, 1));
    }

private:
    int fd_[2] = {-1, -1};
};

struct Played {
    double ofWire = 0, ofSent = 0, behindMs = 0;
    bool ok = false;
};

// Plays `bytes` on COM1 at `baud` while the reader's passes run; timed
// from the first byte sent to the last one read.
Played play(linesim::Line& line, Reader& reader, unsigned baud,
            std::size_t bytes) {
    Played r;
    const auto bursts = linesim::exchange(baud, bytes, {}, 0);
    linesim::Stop stop;
    std::vector<linesim::Arrival> sent;
    std::string why;
    const auto start = Clock::now() + std::chrono::milliseconds(5);
    std::thread player(
        [&] { linesim::playPaced(line, bursts, start, stop, sent, why); });
    std::size_t got = 0;
    unsigned char b;
    const auto limit = start + std::chrono::seconds(10);
    Clock::time_point last{};
    while (got < bytes && Clock::now() < limit) {
        if (reader.read(1, &b) == 1) {
            ++got;
            last = Clock::now();
        }
        (void)reader.read(2, &b);
    }
    stop.fire();
    player.join();
    if (got != bytes || sent.size() != bytes) return r;
    const double wire = ms(linesim::byteTime(baud) * static_cast<long>(bytes));
    r.ofWire = ms(last - sent.front().at) / wire;
    r.ofSent = ms(last - sent.front().at) /
               ms(sent.back().at - sent.front().at + linesim::byteTime(baud));
    r.behindMs = ms(last - sent.back().at);
    r.ok = true;
    return r;
}

template <class R>
void run(benchmark::State& state, unsigned baud, std::size_t bytes) {
    bench::ProgramRig rig("paced-bench");
    if (!rig.ready()) return state.SkipWithError(rig.why().c_str());
    R reader(rig.line());
    if (!reader.ok()) return state.SkipWithError("cannot open the ports");
    double ofWire = 0, ofSent = 0, behind = 0;
    for (auto _ : state) {
        const Played p = play(rig.line(), reader, baud, bytes);
        if (!p.ok) return state.SkipWithError("the capture missed bytes");
        ofWire += p.ofWire;
        ofSent += p.ofSent;
        behind += p.behindMs;
        state.SetIterationTime(p.ofWire);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["of_wire"] = ofWire / n;
    state.counters["of_sent"] = ofSent / n;
    state.counters["behind_ms"] = behind / n;
}

void BM_PortsBurst1400At115200(benchmark::State& s) {
    run<PortsReader>(s, 115200, 1400);
}
void BM_NaiveBurst1400At115200(benchmark::State& s) {
    run<NaiveReader>(s, 115200, 1400);
}
void BM_PortsStream10400(benchmark::State& s) {
    run<PortsReader>(s, 10400, 1456);
}
void BM_NaiveStream10400(benchmark::State& s) {
    run<NaiveReader>(s, 10400, 1456);
}
BENCHMARK(BM_PortsBurst1400At115200)->UseManualTime()->Iterations(5);
BENCHMARK(BM_NaiveBurst1400At115200)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PortsStream10400)->UseManualTime()->Iterations(2);
BENCHMARK(BM_NaiveStream10400)->UseManualTime()->Iterations(2);

}  // namespace

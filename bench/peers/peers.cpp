// Two-port recorders side by side on virtual lines, in one run: taprec, the
// naive poll-and-read loop, and the peers a user would pick instead (a
// multi-port hex reader, a relay that dumps what it passes on).
//
//   recorder_peers [--tools a,b,...] flood [--seconds N] [--baud B] [--check]
//   recorder_peers [--tools a,b,...] exchanges [--rounds N] [--check]
//
// flood: every tool on a line of its own, all at once, both lines
//   flooding for N seconds (default 60) with linesim's flood pattern (each
//   line 00 01 .. FF over and over from 00).  B = 0 (the default) writes
//   as fast as the line takes it (linesim's flood); any other B paces it
//   at that rate in 1 ms packets, as a USB adapter hands them on.  Each
//   byte the tool printed is checked against the pattern, per port; the
//   tool's resident memory is sampled every 0.5 s; its CPU is its own user
//   and system time.
// exchanges: per tool, per rate of 115200 to 921600 baud, per gap, a
//   series of non-overlapping exchanges (a 6-byte request on COM1, an
//   8-byte reply on COM2 after the gap, the next request the same gap
//   after the reply) played by linesim's paced writer, which keeps each
//   byte's send time.  The printed order is held against the sent order,
//   and every stamp against the send time of the byte it belongs to.
// --check: exit status 1 unless every tool recorded every byte in order
//   (flood) or every exchange in order (exchanges).  A tool that could not
//   run is always exit status 1.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "session.h"

namespace {

using namespace std::chrono_literals;
using peers::Format;
using peers::Session;
using peers::Tool;
using Clock = std::chrono::steady_clock;

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= p.size();) {
        const std::size_t end = std::min(p.find(':', at), p.size());
        const std::string file = p.substr(at, end - at) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Each as its user would start it on two ports.
std::vector<Tool> allTools(const std::string& bin) {
    return {
        {"taprec",
         {bin + "/taprec", "--com1", "@1", "--com2", "@2", "--baud", "@B",
          "--format", "csv"},
         Format::csv,
         true,
         false},
        {"taprec-live",
         {bin + "/taprec", "--com1", "@1", "--com2", "@2", "--baud", "@B",
          "--format", "live"},
         Format::live,
         false,
         false},
        {"naive",
         {bin + "/naive_recorder", "@1", "@2"},
         Format::csv,
         true,
         false},
        {"jpnevulator",
         {"jpnevulator", "--ascii", "--timing-print", "--tty", "@1:COM1",
          "--tty", "@2:COM2", "--read"},
         Format::jpnevulator,
         false,
         false},
        // A relay between the two ports, dumping each transfer in hex: the
        // way to watch two ports with it, as a man in the middle.
        {"socat",
         {"socat", "-x", "@1,raw,echo=0,b@B", "@2,raw,echo=0,b@B"},
         Format::socat,
         false,
         true,
         true},
    };
}

// The machine's load of the moment: the three averages of /proc/loadavg.
std::string loadAverage() {
    char b[64] = "";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(b, sizeof b, f)) b[0] = '\0';
        std::fclose(f);
    }
    std::string s(b);
    std::size_t at = 0;
    for (int k = 0; k < 3 && at != std::string::npos; ++k)
        at = s.find(' ', at + 1);
    return s.substr(0, at);
}

bool available(const Tool& t) {
    return t.argv[0].find('/') != std::string::npos
               ? access(t.argv[0].c_str(), X_OK) == 0
               : onPath(t.argv[0]);
}

// ---- flood ----

struct FloodRun {
    const Tool* tool = nullptr;
    Session session;
    std::uint64_t written[2] = {0, 0};
    std::uint64_t recorded[2] = {0, 0};
    std::uint64_t faults[2] = {0, 0};  // bytes off the pattern
    std::uint64_t firstFault[2] = {0, 0};
    long rssTenth[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    long rssMax = -1, hwm = -1;
    double wall = 0;
    bool ok = false;
    std::string why;
};

// Paces both lines at `baud` until `stop`.  A write once begun goes on to
// its last byte (only `abort` cuts it, and then the count is lost), so the
// count is every byte the line took.
void floodWriter(linesim::Line& line, unsigned baud, const linesim::Stop& stop,
                 const linesim::Stop& abort,
                 std::atomic<std::uint64_t>* written, std::atomic<bool>& done) {
    // 00 .. FF twice, so any start offset gives 256 bytes that keep cycling.
    std::uint8_t pattern[512];
    for (int k = 0; k < 512; ++k) pattern[k] = static_cast<std::uint8_t>(k);
    const auto start = Clock::now();
    auto next = start;
    while (next += 1ms, stop.sleepUntil(next)) {
        const double due =
            std::chrono::duration<double>(next - start).count() * baud / 10.0;
        for (int c = 0; c < 2; ++c) {
            const std::uint64_t have = written[c].load();
            const std::size_t n = std::min<std::size_t>(
                256, static_cast<std::size_t>(due) - have);
            std::string why;
            if (n == 0) continue;
            if (!line.write(c + 1, {pattern + have % 256, n}, &abort, why))
                break;
            written[c] += n;
        }
    }
    done = true;
}

void floodOne(FloodRun& run, unsigned baud, int seconds) {
    auto sink = [&run](int port, std::int64_t, const std::uint8_t* b,
                       std::size_t n) {
        const int c = port - 1;
        for (std::size_t k = 0; k < n; ++k, ++run.recorded[c]) {
            if (b[k] != static_cast<std::uint8_t>(run.recorded[c])) {
                if (run.faults[c]++ == 0) run.firstFault[c] = run.recorded[c];
            }
        }
    };
    if (!run.session.launch(*run.tool, baud == 0 ? 921600 : baud, sink)) {
        run.why = run.session.why();
        return;
    }
    std::atomic<std::uint64_t> paced[2] = {0, 0};
    std::atomic<bool> writerDone{false};
    linesim::Stop stop, abort;
    std::unique_ptr<linesim::Player> player;
    std::thread writer;
    if (baud == 0) {
        linesim::Scenario s;
        s.kind = linesim::Kind::flood;
        player = std::make_unique<linesim::Player>(run.session.line(), s);
    } else {
        writer = std::thread(floodWriter, std::ref(run.session.line()), baud,
                             std::cref(stop), std::cref(abort), paced,
                             std::ref(writerDone));
    }
    const auto t0 = Clock::now();
    auto sampleAt = t0;
    while (Clock::now() - t0 < std::chrono::seconds(seconds)) {
        run.session.pump(100ms);
        if (Clock::now() >= sampleAt) {
            const peers::Memory m = run.session.child().memory();
            run.hwm = m.hwmKiB;
            run.rssMax = std::max(run.rssMax, m.rssKiB);
            // The last sample in each tenth of the run.
            const auto tenth =
                (Clock::now() - t0) * 10 / std::chrono::seconds(seconds);
            run.rssTenth[std::min<long>(9, static_cast<long>(tenth))] =
                m.rssKiB;
            sampleAt += 500ms;
        }
    }
    if (player) {
        player->stop();
        for (int c = 0; c < 2; ++c) run.written[c] = player->written(c + 1);
    } else {
        // The tool goes on reading while the last write ends.
        stop.fire();
        const auto giveUp = Clock::now() + 30s;
        while (!writerDone && Clock::now() < giveUp) run.session.pump(10ms);
        const bool ended = writerDone;
        abort.fire();
        writer.join();
        for (int c = 0; c < 2; ++c) run.written[c] = paced[c];
        if (!ended) {
            run.why = "the line took no more bytes for 30 s: the count is lost";
            return;
        }
    }
    const peers::Memory m = run.session.child().memory();
    if (m.hwmKiB > 0) run.hwm = m.hwmKiB;
    run.session.finish([&run] {
        return run.recorded[0] >= run.written[0] &&
               run.recorded[1] >= run.written[1];
    });
    run.wall =
        std::chrono::duration<double>(run.session.drained() - t0).count();
    run.ok = true;
}

int flood(const std::vector<Tool>& tools, int seconds, unsigned baud,
          bool check) {
    std::printf(
        "== flood: both lines, %d s, %s, every tool at once\n", seconds,
        baud == 0
            ? "as fast as each line takes it (linesim flood)"
            : ("paced at " + std::to_string(baud) + " baud in 1 ms packets, " +
               std::to_string(static_cast<unsigned long long>(seconds) * baud /
                              10) +
               " bytes a line if the writer keeps the pace")
                  .c_str());
    std::fflush(stdout);
    std::vector<std::unique_ptr<FloodRun>> runs;
    // Lines first, every one before any tool starts: a tool forked while
    // another thread opens a line would inherit its ends.
    for (const Tool& t : tools) {
        auto r = std::make_unique<FloodRun>();
        r->tool = &t;
        if (!r->session.open()) r->why = r->session.why();
        runs.push_back(std::move(r));
    }
    std::vector<std::thread> threads;
    for (auto& r : runs)
        if (r->why.empty())
            threads.emplace_back(floodOne, std::ref(*r), baud, seconds);
    for (auto& t : threads) t.join();

    int status = 0;
    for (auto& r : runs) {
        const char* name = r->tool->name.c_str();
        if (!r->ok) {
            std::printf("%-12s could not run: %s\n", name, r->why.c_str());
            status = 1;
            continue;
        }
        const std::uint64_t total = r->recorded[0] + r->recorded[1];
        const bool all = r->recorded[0] == r->written[0] &&
                         r->recorded[1] == r->written[1] && r->faults[0] == 0 &&
                         r->faults[1] == 0;
        std::printf(
            "%-12s sent COM1 %llu COM2 %llu; recorded %llu %llu; off the "
            "pattern %llu %llu%s\n",
            name, (unsigned long long)r->written[0],
            (unsigned long long)r->written[1],
            (unsigned long long)r->recorded[0],
            (unsigned long long)r->recorded[1],
            (unsigned long long)r->faults[0], (unsigned long long)r->faults[1],
            all ? " (every byte, in order)" : " (BYTES MISSING OR WRONG)");
        for (int c = 0; c < 2; ++c)
            if (r->faults[c] > 0)
                std::printf(
                    "%-12s   COM%d first off the pattern at byte %llu\n", "",
                    c + 1, (unsigned long long)r->firstFault[c]);
        const double cpu = r->session.child().cpuSeconds();
        std::printf(
            "%-12s CPU %.2f s over %.1f s to the last byte read (%.1f %% of "
            "a core), %.1f ns a byte; %.2f MB/s recorded\n",
            "", cpu, r->wall, 100 * cpu / r->wall,
            total ? 1e9 * cpu / static_cast<double>(total) : 0.0,
            static_cast<double>(total) / r->wall / 1e6);
        std::string tenths;
        for (long kib : r->rssTenth) {
            char b[16];
            std::snprintf(b, sizeof b, " %.1f", kib / 1024.0);
            tenths += kib < 0 ? " -" : b;
        }
        std::printf(
            "%-12s VmRSS MiB at each tenth of the run:%s; at most %.1f; VmHWM "
            "%.1f MiB\n",
            "", tenths.c_str(), r->rssMax / 1024.0, r->hwm / 1024.0);
        if (r->session.parser().junk() > 0)
            std::printf("%-12s %llu lines not read, the first: %s\n", "",
                        (unsigned long long)r->session.parser().junk(),
                        r->session.parser().firstJunk().c_str());
        const std::string tail = r->session.stderrTail(2);
        if (!tail.empty()) std::printf("%-12s stderr: %s\n", "", tail.c_str());
        const peers::Child& child = r->session.child();
        std::printf("%-12s SIGINT: exit status %d%s%s\n", "",
                    WIFEXITED(child.status()) ? WEXITSTATUS(child.status())
                                              : 128 + WTERMSIG(child.status()),
                    child.ending().empty() ? "" : ", ", child.ending().c_str());
        if (check && !all) status = 1;
    }
    return status;
}

}  // namespace

int exchanges(const std::vector<Tool>& tools, int rounds, bool check);

int main(int argc, char** argv) {
    std::string bin = RTE_BIN_DIR;
    std::string only;
    std::string mode;
    int seconds = 60, rounds = 200;
    unsigned baud = 0;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--bin" && more)
            bin = argv[++i];
        else if (a == "--tools" && more)
            only = argv[++i];
        else if (a == "--seconds" && more)
            seconds = std::atoi(argv[++i]);
        else if (a == "--rounds" && more)
            rounds = std::atoi(argv[++i]);
        else if (a == "--baud" && more)
            baud = static_cast<unsigned>(std::atol(argv[++i]));
        else if (a == "--check")
            check = true;
        else if (mode.empty() && (a == "flood" || a == "exchanges"))
            mode = a;
        else {
            std::fprintf(stderr,
                         "usage: recorder_peers [--bin DIR] [--tools a,b] "
                         "flood [--seconds N] [--baud B] [--check] | "
                         "exchanges [--rounds N] [--check]\n");
            return 2;
        }
    }
    if (mode.empty() || seconds <= 0 || rounds <= 0) {
        std::fprintf(stderr,
                     "recorder_peers: flood or exchanges, with a "
                     "positive --seconds and --rounds\n");
        return 2;
    }
    std::vector<Tool> tools;
    int status = 0;
    for (const Tool& t : allTools(bin)) {
        if (!only.empty() &&
            ("," + only + ",").find("," + t.name + ",") == std::string::npos)
            continue;
        if (mode == "flood" && t.writesPorts) continue;  // see bench/README.md
        if (!available(t)) {
            std::printf("%-12s not found (%s): not measured\n", t.name.c_str(),
                        t.argv[0].c_str());
            if (!only.empty()) status = 1;
            continue;
        }
        tools.push_back(t);
    }
    if (tools.empty()) {
        std::fprintf(stderr, "recorder_peers: no tool to run (--tools %s)\n",
                     only.c_str());
        return 1;
    }
    std::printf("load average %s (before), %ld CPUs\n", loadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
    const int run = mode == "flood" ? flood(tools, seconds, baud, check)
                                    : exchanges(tools, rounds, check);
    std::printf("load average %s (after)\n", loadAverage().c_str());
    return std::max(run, status);
}

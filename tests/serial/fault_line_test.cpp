// Faults on the line, each a scripted run of the real program on
// pseudo-terminals: the far end of COM1 closed in the middle of a timed
// capture, a device pulled out between the apply and the receive command
// (in duotap and in divport), and both lines flooding a whole capture.
//
// A device the way a USB adapter gives one is a name in the run's folder
// (a symbolic link to the pty's slave end): pulling the adapter out closes
// the line's far end and removes the name.  The programs never open the
// pty's own /dev/pts name, which another test may be given again once the
// pair is gone.
#include "support/fault_line.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/serial_ports.h"
#include "support/all_ok.h"
#include "support/divport_run.h"
#include "support/monitor_session.h"
#include "support/pty.h"
#include "support/report_log.h"

namespace rte::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

// The CPU a capture may take while one port is dead and the other
// silent: each read sleeps out its 1 ms, so the program mostly sleeps (a
// loop spinning on the dead port would take a whole core).  Under the
// sanitizers (and the unoptimised build they come with) every pass costs
// about twice as much, trace on, so the bound is wider there; either
// bound is far below a spinning loop.  On a machine loaded past its cores
// each wake-up costs more (5.01 % was seen at a load of 20 on 15 cores,
// against 1-3 % quiet), so the plain build's bound is twice that.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kMostCpuPercent = 15.0;
#else
constexpr double kMostCpuPercent = 10.0;
#endif

const std::vector<std::string> kLegend = {"COM1 R:", "COM2 T:"};
// COM1 lost on `device` as the program tells it: device and cause named.
std::string com1Lost(const std::string& device) {
    return "No s'ha pogut llegir COM1 (" + device +
           "): la línia s'ha penjat (port tancat)";
}

std::vector<std::string> plus(std::vector<std::string> v,
                              const std::string& more) {
    v.push_back(more);
    return v;
}

// The handle LoadPanel gave duotap's main panel, as the trace prints it.
std::string mainPanelIn(const std::string& trace) {
    const std::string call = "LoadPanel(0, \"tapcore.uir\", 2) = ";
    const auto l = traceCalls(trace, call);
    return l.empty() ? std::string("?") : l.front().substr(call.size());
}

// The records of one port in a table, in the table's order.
std::string bytesOf(const std::vector<capture::Entry>& entries, char tag) {
    std::string s;
    for (const capture::Entry& e : entries)
        if (e.tag == tag) s += static_cast<char>(e.byte);
    return s;
}

// Index of the first trace line at or after `from` that holds `needle`;
// lines.size() when there is none.
std::size_t findLine(const std::vector<std::string>& lines,
                     const std::string& needle, std::size_t from = 0) {
    for (std::size_t k = from; k < lines.size(); ++k)
        if (lines[k].find(needle) != std::string::npos) return k;
    return lines.size();
}

// The results of the Timer() calls in lines [from, to).
std::vector<double> timerValues(const std::vector<std::string>& lines,
                                std::size_t from, std::size_t to) {
    std::vector<double> v;
    const std::string call = "Timer() = ";
    for (std::size_t k = from; k < to && k < lines.size(); ++k)
        if (lines[k].rfind(call, 0) == 0)
            v.push_back(std::strtod(lines[k].c_str() + call.size(), nullptr));
    return v;
}

// The capture loop's own test on its timer readings: passes start while
// the timer reads at most the end second, and the last reading is past it.
void expectRanItsFullTime(const std::vector<double>& timer, unsigned secs) {
    ASSERT_GE(timer.size(), 3u);
    const double end = std::floor(timer.front()) + secs;
    EXPECT_GT(timer.back(), end) << "the capture ended before its time";
    EXPECT_LE(timer[timer.size() - 2], end);
}

void expectNoSanitizerReport(const std::string& err) {
    EXPECT_THAT(err, Not(HasSubstr("Sanitizer")));
    EXPECT_THAT(err, Not(HasSubstr("runtime error")));
}

// ---- the serial layer on a line that has hung up -------------------------

// Whichever call first meets the hung-up line fails the port, as a read
// does: one line on stderr naming port, device and cause, and from then
// on the port is not open (so a program that only counts, flushes or sets
// the handshake hears of it too).
struct CallCase {
    const char* name;
    int (*call)(serial::Ports&);
    friend void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }
};

class FaultLineFirstCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(FaultLineFirstCall, FailsThePortOnce) {
    PtyPair com1;
    ASSERT_TRUE(com1.ok()) << com1.why();
    test::ReportLog log;
    serial::Ports ports(com1.slavePath(), "", log.sink());
    ASSERT_EQ(ports.open(1, serial::LineSettings{}), 0);
    com1.hangUp();
    log.clear();
    const int first = GetParam().call(ports);
    const serial::PortState state = ports.state(1);
    const int second = GetParam().call(ports);
    const std::string err = log.take();
    EXPECT_EQ(first, rte::kIoError);
    EXPECT_EQ(state, serial::PortState::failed);
    EXPECT_EQ(second, rte::kNotOpen);
    EXPECT_EQ(err,
              "COM1: " + com1.slavePath() + ": line hung up (port closed)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FaultLineFirstCall,
    ::testing::Values(
        CallCase{"InQueueLength",
                 [](serial::Ports& p) { return p.inQueueLength(1); }},
        CallCase{"FlushIn", [](serial::Ports& p) { return p.flushIn(1); }},
        CallCase{"FlushOut", [](serial::Ports& p) { return p.flushOut(1); }},
        CallCase{"CtsModeOff",
                 [](serial::Ports& p) { return p.setCtsMode(1, false); }}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- COM1's far end closed in the middle of a timed capture -------------

// The port starts failing while the capture runs: every record taken
// before stays, the capture runs to its end on COM2 alone without
// spinning on the dead port, the user is told, and the program goes on:
// a cleared box, a second capture from COM2, the line plugged in again and
// reconfigured, a third capture from both, and an orderly end.
TEST(FaultLine, Com1FarEndClosedInATimedCapture) {
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    DeviceLink com1(s.dir(), "ttyUSB0", s.com(1).slavePath());
    ASSERT_TRUE(com1.ok()) << com1.why();
    PtyPair again;  // the far end plugged in once more
    ASSERT_TRUE(again.ok()) << again.why();
    s.options.env["RTE_COM1"] = com1.path();
    s.start(kConfigure + "set 2 11 6\ncommit REBRE\nprint 2 2\nprint 2 5\n" +
            "commit CLEAN\nprint 2 2\n" +
            "set 2 11 2\ncommit REBRE\nprint 2 2\nprint 2 5\n" + kConfigure +
            "print 2 5\n" + "commit REBRE\nprint 2 2\nprint 2 5\n" +
            "commit SORTIR\n");

    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    std::string before;
    for (int k = 0; k < 64; ++k) before += static_cast<char>(k * 37 + 5);
    ASSERT_TRUE(s.com(1).write(before));
    ASSERT_TRUE(s.waitTrace("ComRd(1, &, 1) = 1", 64));
    s.com(1).hangUp();
    ASSERT_TRUE(s.waitTrace("ComRd(1, &, 1) = -"));

    // From the failure to the end of the capture: the CPU the program used.
    const int pid = s.childPid();
    ASSERT_GT(pid, 0);
    const long long cpu0 = cpuTicks(pid);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.com(2).write("\x71\x72\x73"));
    ASSERT_TRUE(s.waitTrace("ComRd(2, &, 1) = 1", 3));
    const std::string mp = mainPanelIn(s.trace());
    // The table's own reset ends the capture (REBRE's first one began it).
    ASSERT_TRUE(s.waitTrace("ResetTextBox(" + mp + ", 2, \"\")", 2, 30000));
    const long long cpu1 = cpuTicks(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
            .count();
    ASSERT_GE(cpu0, 0);
    ASSERT_GE(cpu1, cpu0);
    ASSERT_GT(wall, 1.0);
    const double cpuPercent = 100.0 * static_cast<double>(cpu1 - cpu0) /
                              static_cast<double>(ticksPerSecond()) / wall;
    std::printf(
        "[ measured ] CPU on the failed port: %.2f %% of a core over "
        "%.2f s (%lld ticks)\n",
        cpuPercent, wall, cpu1 - cpu0);
    ::testing::Test::RecordProperty("cpu_percent_x100",
                                    static_cast<int>(cpuPercent * 100));
    EXPECT_LT(cpuPercent, kMostCpuPercent);

    ASSERT_TRUE(s.waitTrace("\"Rebent....\"", 2));
    ASSERT_TRUE(s.com(2).write("2nd"));
    ASSERT_TRUE(com1.plug(again.slavePath()));
    ASSERT_TRUE(s.waitTrace("\"Rebent....\"", 3));
    ASSERT_TRUE(again.write("ok"));
    ASSERT_TRUE(s.com(2).write("!"));
    const RunResult r = s.finish();
    expectCleanEnd(r);

    // First capture: all of COM1 before the close, in order, then COM2's.
    std::vector<capture::Entry> want;
    for (unsigned char c : before) want.push_back({'R', c});
    for (unsigned char c : std::string("\x71\x72\x73"))
        want.push_back({'T', c});
    EXPECT_EQ(boxLines(r, kCaptureBox, 0), capture::renderLines(want));
    EXPECT_EQ(boxLines(r, kStatusBox, 0), plus(kLegend, com1Lost(com1.path())));
    EXPECT_THAT(r.errLines(), ElementsAre("COM1: " + com1.path() +
                                          ": line hung up (port closed)"));

    // The capture ran to its end, COM1's reads waiting out their time-out.
    const std::vector<std::string> lines = RunResult::lines(r.trace);
    const std::size_t begin = findLine(lines, "\"Rebent....\"");
    const std::size_t failed = findLine(lines, "ComRd(1, &, 1) = -", begin);
    // The table's reset is the first after the notice.
    const std::size_t reset =
        findLine(lines, "ResetTextBox(" + mp + ", 2, \"\")", begin);
    ASSERT_LT(failed, reset);
    expectRanItsFullTime(timerValues(lines, begin, reset), 6);
    const std::vector<double> afterFailure = timerValues(lines, failed, reset);
    ASSERT_GE(afterFailure.size(), 2u);
    std::size_t deadReads = 0;
    for (std::size_t k = failed + 1; k < reset; ++k)
        if (lines[k].rfind("ComRd(1, ", 0) == 0) {
            EXPECT_EQ(lines[k], "ComRd(1, &, 1) = -1 (not_open)");
            ++deadReads;
        }
    // Each waits its 1 ms: no more of them than milliseconds went by.
    const double deadTime = afterFailure.back() - afterFailure.front();
    EXPECT_GT(deadReads, 100u);
    EXPECT_LE(static_cast<double>(deadReads), deadTime * 1000.0 + 10.0);

    // Cleared, then a capture from COM2 alone, still told of COM1.
    EXPECT_THAT(boxLines(r, kCaptureBox, 1), IsEmpty());
    EXPECT_THAT(boxLines(r, kCaptureBox, 2), ElementsAre("T32 T6e T64 "));
    EXPECT_EQ(boxLines(r, kStatusBox, 1), plus(kLegend, com1Lost(com1.path())));
    // Plugged in and configured again: both ports work.
    EXPECT_THAT(boxLines(r, kStatusBox, 2), ElementsAre("Configurat!"));
    std::vector<capture::Entry> third;
    ASSERT_TRUE(capture::parseLines(boxLines(r, kCaptureBox, 3), third));
    EXPECT_EQ(bytesOf(third, 'R'), "ok");
    EXPECT_EQ(bytesOf(third, 'T'), "!");
    EXPECT_EQ(boxLines(r, kStatusBox, 3), kLegend);
}

// ---- a device pulled out between the apply and the receive command ------

TEST(FaultLine, MonitorDevicePulledOutBeforeTheCapture) {
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    DeviceLink com1(s.dir(), "ttyUSB0", s.com(1).slavePath());
    ASSERT_TRUE(com1.ok()) << com1.why();
    s.options.env["RTE_COM1"] = com1.path();
    s.start(kConfigure + "wait 60000 ^# pulled$\n" +
            "set 2 11 2\ncommit REBRE\nprint 2 2\nprint 2 5\n" + kConfigure +
            "print 2 5\ncommit SORTIR\n");
    ASSERT_TRUE(s.waitTrace("\"Configurat!\""));
    const int pid = s.childPid();
    ASSERT_TRUE(stopChild(pid));
    s.com(1).hangUp();
    const bool pulled = com1.pull();
    const bool early = s.trace().find("SetCTSMode(") != std::string::npos;
    ASSERT_TRUE(continueChild(pid));
    ASSERT_TRUE(pulled);
    ASSERT_FALSE(early) << "the receive command began before the pull";
    ASSERT_TRUE(s.mark("pulled"));
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    ASSERT_TRUE(s.com(2).write("T2"));
    const RunResult r = s.finish();
    expectCleanEnd(r);

    EXPECT_THAT(boxLines(r, kCaptureBox, 0), ElementsAre("T54 T32 "));
    EXPECT_EQ(boxLines(r, kStatusBox, 0), plus(kLegend, com1Lost(com1.path())));
    // The second apply cannot open the name that is gone, and says so.
    EXPECT_THAT(boxLines(r, kStatusBox, 1),
                ElementsAre("No s'ha pogut obrir COM1 (" + com1.path() +
                            "): no existeix"));
    const std::vector<std::string> err = r.errLines();
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "COM1: " + com1.path() + ": line hung up (port closed)");
    EXPECT_EQ(err[1], "COM1: " + com1.path() + ": No such file or directory");

    const std::vector<std::string> lines = RunResult::lines(r.trace);
    const std::string mp = mainPanelIn(r.trace);
    const std::size_t begin = findLine(lines, "\"Rebent....\"");
    const std::size_t end =
        findLine(lines, "ResetTextBox(" + mp + ", 2, \"\")", begin);
    expectRanItsFullTime(timerValues(lines, begin, end), 2);
    for (const std::string& l : traceCalls(r.trace, "ComRd(1, "))
        EXPECT_EQ(l, "ComRd(1, &, 1) = -1 (not_open)");
}

TEST(FaultLine, DivportDevicePulledOutBeforeTheDump) {
    PtyPair com1, com2;
    ASSERT_TRUE(allOk(com1, com2));
    DivportRun run;
    ASSERT_TRUE(run.ok()) << run.why();
    DeviceLink link(run.dir(), "ttyUSB0", com1.slavePath());
    ASSERT_TRUE(link.ok()) << link.why();
    run.setEnv("RTE_COM1", link.path());
    run.setEnv("RTE_COM2", com2.slavePath());
    ASSERT_TRUE(
        run.start("commit CONFIG1\ncommit SCONFI\nwait 60000 ^# pulled$\n"
                  "commit REBRE\ncommit REBRE\n"
                  "commit CONFIG1\ncommit SCONFI\ncommit REBRE\nprint 2 2\n"
                  "commit SORTIR\n"));
    // The open discards stale input: COM2's bytes go once it is set up.
    ASSERT_TRUE(run.waitForCount("outp(0x2fb, ", 2)) << run.trace();
    ASSERT_TRUE(com2.deliver(std::string("\x41\x42\xc3", 3)));
    const int pid = run.childPid();
    ASSERT_TRUE(stopChild(pid));
    com1.hangUp();
    const bool pulled = link.pull();
    const bool early = run.count("GetInQLen(") > 0;
    ASSERT_TRUE(continueChild(pid));
    ASSERT_TRUE(pulled);
    ASSERT_FALSE(early) << "the dump began before the pull";
    ASSERT_TRUE(run.mark("pulled"));
    ASSERT_EQ(run.wait(), 0) << run.describe();

    // COM2's queue is shown; COM1 gives its prefix alone, every time.
    EXPECT_EQ(run.printed(2, 2),
              (std::vector<std::string>{"1: ", "2: 41 42 c3 ",
                                        "1: ", "2: ", "1: ", "2: "}));
    std::vector<std::string> shown;
    for (const std::string& l : run.transcriptLines())
        if (l.rfind("popup ", 0) == 0) shown.push_back(l);
    // Told once, when the dump finds the port gone; the second apply
    // cannot open the name that is gone.
    EXPECT_THAT(shown,
                ElementsAre("popup Atenció! | " + com1Lost(link.path()),
                            "popup Atenció! | No s'ha pogut obrir COM1 (" +
                                link.path() + "): no existeix"));
    const std::vector<std::string> err = RunResult::lines(run.stderrText());
    ASSERT_EQ(err.size(), 2u) << run.stderrText();
    EXPECT_EQ(err[0], "COM1: " + link.path() + ": line hung up (port closed)");
    EXPECT_EQ(err[1], "COM1: " + link.path() + ": No such file or directory");
    expectNoSanitizerReport(run.stderrText());
    // A port that is gone is not read.
    EXPECT_EQ(run.count("ComRd(1, "), 0) << run.trace();
}

// ---- both lines flooding a whole timed capture --------------------------

// Each line carries its own repeating pattern (lengths 251 and 241, so a
// slip of one round cannot hide): the buffer fills long before the 10 s,
// the capture stops there and says so, each port's records are an
// unbroken run of its pattern, and the tags follow the reads that gave a
// byte, pass by pass.
TEST(FaultLine, BothLinesFloodingATenSecondCapture) {
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    std::vector<std::uint8_t> up(251), down(241);
    for (std::size_t k = 0; k < up.size(); ++k)
        up[k] = static_cast<std::uint8_t>(k);
    for (std::size_t k = 0; k < down.size(); ++k)
        down[k] = static_cast<std::uint8_t>(255 - k);
    // In step, so that neither line fills the capture alone when its
    // writer wakes first after the flush.
    Lockstep pace(2);
    Streamer line1(s.com(1).master(), up, &pace);
    Streamer line2(s.com(2).master(), down, &pace);
    const RunResult r = s.run(kConfigure +
                              "set 2 11 10\ncommit REBRE\nprint 2 2\n"
                              "print 2 5\ncommit SORTIR\n");
    line1.stop();
    line2.stop();
    expectCleanEnd(r);

    const std::vector<std::string> table = boxLines(r, kCaptureBox, 0);
    ASSERT_EQ(table.size(), 63u);
    std::vector<capture::Entry> entries;
    ASSERT_TRUE(capture::parseLines(table, entries));
    ASSERT_EQ(entries.size(), 1500u);
    const std::vector<std::string> shown = popups(r.out);
    ASSERT_FALSE(shown.empty()) << r.out;
    EXPECT_THAT(shown.back(), MatchesRegex(kFullCapturePopup));
    EXPECT_EQ(boxLines(r, kStatusBox, 0), kLegend);
    EXPECT_GT(line1.written(), 750u);
    EXPECT_GT(line2.written(), 750u);

    // No byte lost or out of order on either line.
    for (const auto& [tag, pattern] :
         {std::pair{'R', &up}, std::pair{'T', &down}}) {
        SCOPED_TRACE(std::string("tag ") + tag);
        const std::string got = bytesOf(entries, tag);
        ASSERT_FALSE(got.empty());
        auto at = std::find(pattern->begin(), pattern->end(),
                            static_cast<std::uint8_t>(got[0]));
        ASSERT_NE(at, pattern->end());
        std::size_t k = static_cast<std::size_t>(at - pattern->begin());
        for (std::size_t i = 0; i < got.size(); ++i, ++k) {
            ASSERT_EQ(static_cast<std::uint8_t>(got[i]),
                      (*pattern)[k % pattern->size()])
                << "record " << i << " of the line";
        }
    }

    // The tags are the reads that gave a byte, in the order made.
    std::string reads, tags;
    for (const std::string& l : traceCalls(r.trace, "ComRd("))
        if (l.ends_with(" = 1")) reads += l[6] == '1' ? 'R' : 'T';
    for (const capture::Entry& e : entries) tags += e.tag;
    EXPECT_EQ(tags, reads);
    // The full buffer ended it, well before its time.
    const std::vector<std::string> lines = RunResult::lines(r.trace);
    const std::size_t begin = findLine(lines, "\"Rebent....\"");
    const std::size_t end = findLine(lines, "Captura plena", begin);
    const std::vector<double> timer = timerValues(lines, begin, end);
    ASSERT_FALSE(timer.empty());
    EXPECT_LE(timer.back(), std::floor(timer.front()) + 10);
}

// ---- where a stopped reader stands ----------------------------------------

// What the capture's pause tells apart: a reader stopped on its way out of
// a look with no time left (which it will not repeat) from one stopped in
// a wait with time left (cut short, and waited again).
struct StopCase {
    const char* what;
    bool epoll;  // epoll_pwait2, else ppoll
    long timeoutMs;
    bool zeroLook;
};

const StopCase kStopCases[] = {
    {"a zero-time epoll look", true, 0, true},
    {"a 60 s epoll wait", true, 60000, false},
    {"a zero-time ppoll look", false, 0, true},
    {"a 60 s ppoll wait", false, 60000, false},
};

// Waits on a pipe no one writes to, over and over, with the time-out
// given, once it has written a byte to `ready`.
[[noreturn]] void waitOnAPipeForever(bool epoll, long ms, int ready) {
    int p[2];
    if (::pipe(p) != 0) ::_exit(1);
    const int ep = epoll ? ::epoll_create1(0) : -1;
    epoll_event e{};
    e.events = EPOLLIN;
    if (epoll && ::epoll_ctl(ep, EPOLL_CTL_ADD, p[0], &e) != 0) ::_exit(1);
    if (::write(ready, "!", 1) != 1) ::_exit(1);
    for (;;) {
        timespec t{ms / 1000, (ms % 1000) * 1000000L};
        if (epoll) {
            epoll_event got[1];
            ::epoll_pwait2(ep, got, 1, &t, nullptr);
        } else {
            pollfd f{p[0], POLLIN, 0};
            ::ppoll(&f, 1, &t, nullptr);
        }
    }
}

TEST(StopPoint, AZeroTimeLookIsToldFromAWaitWithTimeLeft) {
    for (const StopCase& c : kStopCases) {
        SCOPED_TRACE(c.what);
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) waitOnAPipeForever(c.epoll, c.timeoutMs, ready[1]);
        struct Reap {
            pid_t pid;
            int fd[2];
            ~Reap() {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                ::close(fd[0]);
                ::close(fd[1]);
            }
        } reap{pid, {ready[0], ready[1]}};
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not start";
        // A child that loops is stopped in its call only now and then; it
        // runs a little between stops (varied, not to fall into step).
        const long call = c.epoll ? SYS_epoll_pwait2 : SYS_ppoll;
        bool caught = false;
        for (int attempt = 0; attempt < 2000 && !caught; ++attempt) {
            ASSERT_TRUE(stopChild(pid));
            caught = blockedSyscall(pid) == call;
            if (caught) {
                EXPECT_EQ(zeroTimeLook(pid), c.zeroLook);
            }
            ASSERT_TRUE(continueChild(pid));
            const timespec run{0, 100000L + 37000L * (attempt % 7)};
            ::nanosleep(&run, nullptr);
        }
        EXPECT_TRUE(caught) << "never stopped in its call";
    }
}

}  // namespace
}  // namespace rte::test

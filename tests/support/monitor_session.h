// A scripted duotap run on two pseudo-terminal lines, in the background,
// so that a test can watch the call trace while the program runs and put
// bytes on the lines at the moment it chooses (after REBRE's flush, say).
//
// Contract:
//  - A BackgroundRun of build/bin/duotap (see there: the folder, start(),
//    finish(), the trace waits) with two pty pairs; ok() is false (why()
//    says) when the folder or either pair could not be made.
//    RTE_COM1/RTE_COM2 name the pairs' slave ends unless a test changes
//    them in `options.env`.
//  - pauseBeforeCom1Read() stops the child (SIGSTOP) at a point where the
//    next byte it can take is COM1's: blocked in the wait of a COM1 read
//    (never running, which may be just past a wait that gave nothing, and
//    never between a pass's reads and its key or timer test), trying
//    again until it is so caught.  Bytes put on both lines while it is stopped
//    are then waiting on both ports at the start of a pass, and a key capture
//    reads them before it next looks for a key.  resume() lets it go on,
//    no sooner than kLeastHold after the stop: a read whose wait ends well
//    past its deadline looks at the line once more, so one whose wait had
//    just timed out when the stop came still takes what came meanwhile.
//    Both need the child running (start() called, not finished).
//  - sendWhilePaused() stops the child as pauseBeforeCom1Read() does, puts
//    `com1` and `com2` on the lines, waits until both ports hold them and
//    lets the child go on; false (with a gtest failure saying which step)
//    when a step fails.
//  - SessionTest<Base> is a test (Base: ::testing::Test, or a
//    TestWithParam for a table) with a fresh MonitorSession `s` of its
//    own, failed before its body when the session could not be made.
//  - expectCleanEnd() adds gtest failures unless the run ended by itself
//    with status 0, no script error and no sanitizer report on stderr.
//  - Streamer writes a repeating pattern into a line end as fast as the
//    line takes it, on its own thread, until stop() or destruction; it
//    waits in poll() when the line is full and never blocks stop().
//    Streamers given one Lockstep keep pace with each other as two lines
//    at one rate do: none runs more than Lockstep::kLead bytes ahead of
//    the slowest, however late the scheduler wakes its thread (a flush
//    frees both lines at once, and one thread can fill a capture alone
//    before the other runs).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture_text.h"
#include "support/background_run.h"
#include "support/files.h"
#include "support/pty.h"
#include "support/run_program.h"

namespace rte::test {

class MonitorSession : public BackgroundRun {
public:
    MonitorSession();

    PtyPair& com(int n) { return n == 2 ? com2_ : com1_; }

    // start() then finish().
    RunResult run(const std::string& script);

    // Ten times the lateness past which a read looks once more.
    static constexpr std::chrono::milliseconds kLeastHold{2};
    bool pauseBeforeCom1Read();
    bool resume();
    bool sendWhilePaused(std::string_view com1, std::string_view com2);

private:
    PtyPair com1_, com2_;
    std::chrono::steady_clock::time_point pausedAt_{};
};

template <class Base = ::testing::Test>
class SessionTest : public Base {
protected:
    void SetUp() override { ASSERT_TRUE(s.ok()) << s.why(); }
    MonitorSession s;
};

class Lockstep {
public:
    static constexpr std::uint64_t kLead = 256;
    explicit Lockstep(std::size_t lines) : written_(lines, 0) {}

private:
    friend class Streamer;
    std::mutex m_;
    std::condition_variable moved_;
    std::vector<std::uint64_t> written_;  // per line, under m_
    std::size_t taken_ = 0;               // lines handed out
};

class Streamer {
public:
    Streamer(int masterFd, std::vector<std::uint8_t> pattern,
             Lockstep* pace = nullptr);
    ~Streamer();
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;
    void stop();
    std::uint64_t written() const { return written_.load(); }

private:
    void loop();
    // How many bytes this line may write now (blocks while it is kLead
    // ahead); 0 once stop() was called.
    std::size_t allowance(std::size_t want);
    void wrote(std::size_t n);
    int fd_;
    Lockstep* pace_;
    std::size_t slot_ = 0;
    bool stopping_ = false;  // under pace_->m_
    int wake_[2] = {-1, -1};
    std::vector<std::uint8_t> pattern_;
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

// The script lines that configure duotap's ports at 9600 baud (both open
// on pseudo-terminals, the main panel shown again).
inline const std::string kConfigure =
    "commit CONFIG\n"
    "set 1 8 9600\n"
    "commit SCONFI\n";
// The script lines that answer duotap's next file dialog with `path` and
// press CARREGAR (the capture text box loaded from the file) or GUARDAR
// (the box saved into it).
inline std::string loadFrom(const std::string& path) {
    return "answer " + path + "\ncommit CARREGAR\n";
}
inline std::string saveTo(const std::string& path) {
    return "answer " + path + "\ncommit GUARDAR\n";
}
// duotap's main panel (handle 2 in every run) and its two text boxes.
constexpr int kMainPanel = 2;
constexpr int kCaptureBox = 2;
constexpr int kStatusBox = 5;
// The lines of the `nth` print of text box `control` on the main panel
// (-1: the last); no lines, and a gtest failure, when there is no such print.
std::vector<std::string> boxLines(const RunResult& r, int control,
                                  int nth = -1);
// Every `popup TITLE | MESSAGE` record, as "TITLE | MESSAGE".
std::vector<std::string> popups(const std::string& out);
// The popup record of a capture that filled the buffer, as a regular
// expression (the time it ran, in tenths of a second, varies).
inline constexpr const char* kFullCapturePopup =
    "^Atenció! \\| Captura plena: 1500 octets en [0-9]+,[0-9] s$";
// Trace lines starting with `prefix`.
inline std::vector<std::string> traceCalls(const std::string& trace,
                                           std::string_view prefix) {
    return linesStartingWith(trace, prefix);
}

void expectCleanEnd(const RunResult& r);

}  // namespace rte::test

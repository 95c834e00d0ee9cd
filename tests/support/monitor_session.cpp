#include "support/monitor_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/fault_line.h"
#include "support/test_hooks.h"

namespace rte::test {

namespace {

void sleepMicros(long us) {
    timespec t{us / 1000000, (us % 1000000) * 1000};
    ::nanosleep(&t, nullptr);
}

std::string lastLine(const std::string& text) {
    if (text.empty()) return {};
    std::size_t end = text.size();
    if (text[end - 1] == '\n') --end;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

// ---- MonitorSession ---------------------------------------------------------

MonitorSession::MonitorSession() : BackgroundRun("duotap", "duotap") {
    if (!ok()) return;
    if (!com1_.ok())
        why_ = com1_.why();
    else if (!com2_.ok())
        why_ = com2_.why();
    options.env[std::string(kCom1Var)] = com1_.slavePath();
    options.env[std::string(kCom2Var)] = com2_.slavePath();
}

RunResult MonitorSession::run(const std::string& script) {
    start(script);
    return finish();
}

bool MonitorSession::pauseBeforeCom1Read() {
    const int pid = childPid();
    if (pid <= 0) return false;
    // Where a stop lands is the scheduler's choice: stopped at a point that
    // will not do, the child goes on for a short while, varied so as not to
    // fall into step with its passes, and is stopped again.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (!stopChild(pid)) return false;
        // The trace line of a call is written before it returns: after a
        // COM1 read the next one is COM2's, and after COM2's comes the
        // pass's key or timer test, which a key capture may end on.  After
        // anything else the next call that can end the capture or take a
        // byte is COM1's read, and it must be caught blocked in its wait:
        // stopped while running, it may be past a wait that already gave
        // nothing (its trace line not yet written), and a byte put on the
        // line now would go to COM2's read first.
        //
        // A stopped task shows the call it was in even when that call had
        // already given its answer and was on its way out.  A look with no
        // time left (made once a wait ended late) has then found nothing
        // and is not made again: such a stop will not do.  A wait that had
        // just timed out is looked at once more by the reader when it
        // finds its deadline well past, which resume() sees to.
        const std::string last = lastLine(trace());
        const long sys = blockedSyscall(pid);
        const bool inWait = (isPortWait(sys) && !zeroTimeLook(pid)) ||
                            sys == SYS_clock_nanosleep;
        if (last.rfind("ComRd(", 0) != 0 && inWait) {
            pausedAt_ = std::chrono::steady_clock::now();
            return true;
        }
        ::kill(pid, SIGCONT);
        sleepMicros(150 + 37 * (attempt % 7));
    }
    return false;
}

bool MonitorSession::resume() {
    // Held for less, a wait that timed out as the stop came would end only
    // a little past its deadline, as one that was never held does, and give
    // nothing though bytes came meanwhile.  A minimum only: held longer
    // (a loaded machine) changes nothing.
    const auto until = pausedAt_ + kLeastHold;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
    return continueChild(childPid());
}

bool MonitorSession::sendWhilePaused(std::string_view com1,
                                     std::string_view com2) {
    if (!pauseBeforeCom1Read()) {
        ADD_FAILURE() << "could not stop the capture";
        return false;
    }
    // Resumed whatever happens, so the run still ends by itself.
    const bool sent = com1_.write(com1) && com2_.write(com2);
    EXPECT_TRUE(sent) << "could not write to the lines";
    if (sent) {
        EXPECT_TRUE(com1_.waitSlaveQueue(static_cast<int>(com1.size())))
            << "COM1's bytes did not reach the port";
        EXPECT_TRUE(com2_.waitSlaveQueue(static_cast<int>(com2.size())))
            << "COM2's bytes did not reach the port";
    }
    const bool resumed = resume();
    EXPECT_TRUE(resumed) << "could not resume the capture";
    return sent && resumed;
}

void expectCleanEnd(const RunResult& r) {
    using ::testing::HasSubstr;
    using ::testing::Not;
    EXPECT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_THAT(r.err, Not(HasSubstr("error: line"))) << r.describe();
    EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer"))) << r.describe();
    EXPECT_THAT(r.err, Not(HasSubstr("runtime error"))) << r.describe();
}

// ---- Streamer
// ------------------------------------------------------------------

Streamer::Streamer(int masterFd, std::vector<std::uint8_t> pattern,
                   Lockstep* pace)
    : fd_(masterFd), pace_(pace), pattern_(std::move(pattern)) {
    if (pace_) {
        std::lock_guard<std::mutex> lock(pace_->m_);
        slot_ = pace_->taken_++;
        if (slot_ >= pace_->written_.size()) pace_->written_.push_back(0);
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    const int fl = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
}

Streamer::~Streamer() {
    stop();
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
}

void Streamer::stop() {
    if (!thread_.joinable()) return;
    if (pace_) {
        std::lock_guard<std::mutex> lock(pace_->m_);
        stopping_ = true;
        pace_->moved_.notify_all();
    }
    const char c = 1;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
}

std::size_t Streamer::allowance(std::size_t want) {
    if (!pace_) return want;
    std::unique_lock<std::mutex> lock(pace_->m_);
    std::uint64_t room = 0;
    pace_->moved_.wait(lock, [&] {
        if (stopping_) return true;
        std::uint64_t slowest = pace_->written_[slot_];
        for (std::uint64_t w : pace_->written_) slowest = std::min(slowest, w);
        room = slowest + Lockstep::kLead - pace_->written_[slot_];
        return room > 0;
    });
    if (stopping_) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(room, want));
}

void Streamer::wrote(std::size_t n) {
    written_ += n;
    if (!pace_) return;
    std::lock_guard<std::mutex> lock(pace_->m_);
    pace_->written_[slot_] += n;
    pace_->moved_.notify_all();
}

void Streamer::loop() {
    // Several rounds of the pattern per write, so the line stays full.
    std::vector<std::uint8_t> block;
    while (block.size() < 4096 && !pattern_.empty())
        block.insert(block.end(), pattern_.begin(), pattern_.end());
    std::size_t at = 0;  // position in block
    for (;;) {
        const std::size_t may = allowance(block.size() - at);
        if (may == 0) return;
        pollfd p[2] = {{fd_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLOUT)) {
            if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            continue;
        }
        // The block is whole rounds of the pattern: going on from where the
        // last write stopped keeps the stream one unbroken repetition.
        const ssize_t n = ::write(fd_, block.data() + at, may);
        if (n > 0) {
            wrote(static_cast<std::size_t>(n));
            at = (at + static_cast<std::size_t>(n)) % block.size();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
}

// ---- transcript and table helpers
// ------------------------------------------------

std::vector<std::string> boxLines(const RunResult& r, int control, int nth) {
    auto t = textRecord(r.out, kMainPanel, control, nth);
    EXPECT_TRUE(t.has_value())
        << "no print " << nth << " of text box " << control << "\n"
        << r.out;
    return t.value_or(std::vector<std::string>{});
}

std::vector<std::string> popups(const std::string& out) {
    std::vector<std::string> v;
    for (const std::string& l : RunResult::lines(out))
        if (l.rfind("popup ", 0) == 0) v.push_back(l.substr(6));
    return v;
}

}  // namespace rte::test

#include "support/monitor_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "support/fault_line.h"

namespace rte::test {

namespace {

void sleepMicros(long us) {
    timespec t{us / 1000000, (us % 1000000) * 1000};
    ::nanosleep(&t, nullptr);
}

long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
        .count();
}

std::size_t countIn(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t p = text.find(needle); p != std::string_view::npos;
         p = text.find(needle, p + needle.size()))
        ++n;
    return n;
}

// The system call the stopped child's main thread is blocked in, or -2.
long blockedSyscall(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(in >> first)) return -2;
    if (first == "running") return -2;
    try {
        return std::stol(first);
    } catch (...) {
        return -2;
    }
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

MonitorSession::MonitorSession() {
    dir_ = makeTempDir("duotap");
    if (dir_.empty())
        why_ = "mkdtemp failed";
    else if (!com1_.ok())
        why_ = com1_.why();
    else if (!com2_.ok())
        why_ = com2_.why();
    options.program = binDir() + "/duotap";
    options.trace = false;
    options.timeoutMs = 60000;
}

MonitorSession::~MonitorSession() {
    if (runner_.joinable()) runner_.join();
    if (!dir_.empty()) {
        std::error_code ec;
        // A test may have left a folder without write permission.
        for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ec))
            std::filesystem::permissions(
                e.path(), std::filesystem::perms::owner_all,
                std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }
}

void MonitorSession::start(const std::string& script) {
    writeWholeFile(tracePath(), "");
    RunOptions o = options;
    o.script = script;
    if (!o.env.count("RTE_COM1")) o.env["RTE_COM1"] = com1_.slavePath();
    if (!o.env.count("RTE_COM2")) o.env["RTE_COM2"] = com2_.slavePath();
    o.env["RTE_TRACE"] = tracePath();
    started_ = true;
    pid_ = -1;
    runner_ = std::thread([this, o] { result_ = runProgram(o); });
}

RunResult MonitorSession::finish() {
    if (runner_.joinable()) runner_.join();
    RunResult r = result_.value_or(RunResult{});
    r.trace = trace();
    started_ = false;
    pid_ = -1;
    return r;
}

RunResult MonitorSession::run(const std::string& script) {
    start(script);
    return finish();
}

std::string MonitorSession::trace() const { return readWholeFile(tracePath()); }

bool MonitorSession::waitTrace(std::string_view needle, int count, int ms) {
    const long long deadline = nowMs() + ms;
    const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (in >= 0) ::inotify_add_watch(in, tracePath().c_str(), IN_MODIFY);
    // Lines already counted are not read again.
    std::size_t offset = 0, seen = 0;
    std::string partial;
    bool found = false;
    for (;;) {
        std::ifstream f(tracePath(), std::ios::binary);
        f.seekg(static_cast<std::streamoff>(offset));
        std::string more((std::istreambuf_iterator<char>(f)), {});
        offset += more.size();
        partial += more;
        const std::size_t cut = partial.rfind('\n');
        if (cut != std::string::npos) {
            seen +=
                countIn(std::string_view(partial).substr(0, cut + 1), needle);
            partial.erase(0, cut + 1);
        }
        if (seen >= static_cast<std::size_t>(count)) {
            found = true;
            break;
        }
        const long long left = deadline - nowMs();
        if (left <= 0) break;
        if (in >= 0) {
            pollfd p{in, POLLIN, 0};
            // A change may come between the read and the poll: look again
            // now and then all the same.
            ::poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
            char buf[4096];
            while (::read(in, buf, sizeof buf) > 0) {
            }
        } else {
            sleepMicros(1000);
        }
    }
    if (in >= 0) ::close(in);
    return found;
}

int MonitorSession::childPid() const {
    if (!started_) return -1;
    if (pid_ > 0) return pid_;
    // runProgram forks on the runner thread: the child is ours.
    const int pid = childOfThisProcess();
    if (pid > 0) const_cast<MonitorSession*>(this)->pid_ = pid;
    return pid;
}

bool MonitorSession::pauseBeforeCom1Read() {
    const int pid = childPid();
    if (pid <= 0) return false;
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::kill(pid, SIGSTOP) != 0) return false;
        for (int i = 0; i < 2000 && procState(pid) != 'T'; ++i)
            sleepMicros(100);
        if (procState(pid) != 'T') return false;
        // The trace line of a call is written before it returns: after a
        // COM1 read the next one is COM2's.  Otherwise the next read is
        // COM1's; it is best caught blocked in its wait, so that a byte
        // put on the line now is what it returns.
        const std::string last = lastLine(trace());
        const long sys = blockedSyscall(pid);
        const bool inWait = sys == SYS_ppoll || sys == SYS_clock_nanosleep;
        if (last.rfind("ComRd(1,", 0) != 0 && (inWait || sys == -2))
            return true;
        ::kill(pid, SIGCONT);
        sleepMicros(150 + 37 * (attempt % 7));
    }
    return false;
}

bool MonitorSession::resume() { return continueChild(childPid()); }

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

Streamer::Streamer(int masterFd, std::vector<std::uint8_t> pattern)
    : fd_(masterFd), pattern_(std::move(pattern)) {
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
    const char c = 1;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
}

void Streamer::loop() {
    // Several rounds of the pattern per write, so the line stays full.
    std::vector<std::uint8_t> block;
    while (block.size() < 4096 && !pattern_.empty())
        block.insert(block.end(), pattern_.begin(), pattern_.end());
    std::size_t at = 0;  // position in block
    for (;;) {
        pollfd p[2] = {{fd_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLOUT)) {
            if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            continue;
        }
        // The block is whole rounds of the pattern: going on from where the
        // last write stopped keeps the stream one unbroken repetition.
        const ssize_t n = ::write(fd_, block.data() + at, block.size() - at);
        if (n > 0) {
            written_ += static_cast<std::uint64_t>(n);
            at = (at + static_cast<std::size_t>(n)) % block.size();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
}

// ---- transcript and table helpers
// ------------------------------------------------

std::optional<std::vector<std::string>> textRecord(const std::string& out,
                                                   int panel, int control,
                                                   int nth) {
    const std::vector<std::string> lines = RunResult::lines(out);
    const std::string head =
        "text " + std::to_string(panel) + " " + std::to_string(control) + ": ";
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(head, 0) == 0) at.push_back(i);
    if (at.empty()) return std::nullopt;
    const std::size_t pick =
        nth < 0 ? at.size() - 1 : static_cast<std::size_t>(nth);
    if (pick >= at.size()) return std::nullopt;
    const std::size_t i = at[pick];
    const int n = std::atoi(lines[i].c_str() + head.size());
    // Lines are written as |LINE| with their bytes as they are; a line may
    // hold a line end of its own, so rejoin until the closing bar.
    std::vector<std::string> text;
    std::size_t j = i + 1;
    for (int k = 0; k < n && j < lines.size(); ++k) {
        std::string l = lines[j++];
        while ((l.size() < 2 || l.back() != '|') && j < lines.size())
            l += "\n" + lines[j++];
        if (l.size() >= 2 && l.front() == '|' && l.back() == '|')
            text.push_back(l.substr(1, l.size() - 2));
        else
            return std::nullopt;
    }
    if (static_cast<int>(text.size()) != n) return std::nullopt;
    return text;
}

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

std::vector<std::string> traceCalls(const std::string& trace,
                                    std::string_view prefix) {
    std::vector<std::string> v;
    for (const std::string& l : RunResult::lines(trace))
        if (l.rfind(prefix, 0) == 0) v.push_back(l);
    return v;
}

std::vector<std::string> renderTable(const std::vector<Entry>& entries) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % 24 == 0) lines.emplace_back();
        char e[8];
        std::snprintf(e, sizeof e, "%c%02x ", entries[i].tag,
                      static_cast<unsigned>(entries[i].byte));
        lines.back() += e;
    }
    return lines;
}

bool parseTable(const std::vector<std::string>& lines,
                std::vector<Entry>& out) {
    out.clear();
    for (const std::string& l : lines) {
        if (l.size() % 4 != 0) return false;
        for (std::size_t i = 0; i < l.size(); i += 4) {
            const char tag = l[i];
            if ((tag != 'R' && tag != 'T') || l[i + 3] != ' ') return false;
            unsigned v = 0;
            for (int d = 1; d <= 2; ++d) {
                const char c = l[i + d];
                v <<= 4;
                if (c >= '0' && c <= '9')
                    v |= static_cast<unsigned>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    v |= static_cast<unsigned>(c - 'a' + 10);
                else
                    return false;
            }
            out.push_back({tag, static_cast<std::uint8_t>(v)});
        }
    }
    return true;
}

}  // namespace rte::test

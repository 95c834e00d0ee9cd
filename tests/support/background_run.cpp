/*
 * Runs a program on another thread through runProgram and lets a test follow its trace file while
 * it grows. Both start methods go through launch(), which empties the trace and gives the run its
 * own copy of the options; the wait methods poll that file, and finish() collects the result and
 * adds the trace. A valid future_ means a run not yet collected, and it blocks a second launch.
 * The free functions at the end pick lines and text records out of a program's output.
 */
#include "support/background_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "support/test_hooks.h"

namespace rte::test {

BackgroundRun::BackgroundRun(const std::string& program,
                             const std::string& stem)
    : dir_(stem) {
    if (!dir_.ok()) why_ = dir_.why();
    options.program = binDir() + "/" + program;
    options.trace = false;  // ours, so it can be read while it grows
    options.env[std::string(kTraceVar)] = tracePath();
    options.timeoutMs = 60000;
}

// Waiting here, before any member is destroyed, keeps the folder in place while the program may
// still write its trace.
BackgroundRun::~BackgroundRun() {
    if (future_.valid()) future_.wait();
}

bool BackgroundRun::start(const std::string& script) { return launch(script); }

bool BackgroundRun::startForUser() { return launch(std::nullopt); }

bool BackgroundRun::launch(const std::optional<std::string>& script) {
    if (!ok() || future_.valid()) return false;
    // The file must exist before the run: the inotify watch needs it, and mark() opens it without
    // creating it. Emptying it also drops the lines of an earlier run.
    writeWholeFile(tracePath(), "");
    RunOptions o = options;
    o.script = script;
    // Shared with the callback, so it lives on for the run's thread even if started_ is replaced
    // or reset.
    auto started = std::make_shared<Started>();
    o.onStart = [started](int pid) {
        const std::lock_guard<std::mutex> lock(started->m);
        started->pid = pid;
        started->told.notify_all();
    };
    started_ = std::move(started);
    future_ = std::async(std::launch::async,
                         [o = std::move(o)] { return runProgram(o); });
    return true;
}

RunResult BackgroundRun::finish() {
    RunResult r;
    // get() leaves future_ invalid, so the object can be launched again; with no run, the result
    // carries only the trace.
    if (future_.valid()) r = future_.get();
    r.trace = trace();
    started_.reset();
    return r;
}

std::string BackgroundRun::trace() const { return readWholeFile(tracePath()); }

std::vector<std::string> BackgroundRun::traceLines() const {
    return RunResult::lines(trace());
}

// Each call counts from the top of the file, so a count of 2 is met by two matches since the
// launch, not by two new ones.
bool BackgroundRun::waitTraceLines(
    const std::function<bool(std::string_view)>& match, int count, int ms) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(ms);
    // Without inotify, the poll below gets no descriptor and is a plain sleep of at most 50 ms.
    const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (in >= 0) ::inotify_add_watch(in, tracePath().c_str(), IN_MODIFY);
    // Lines already counted are not read again.
    std::size_t offset = 0;
    int seen = 0;
    std::string partial;
    bool found = false;
    for (;;) {
        // Asked before the file is read; asked afterwards, a run could write its last lines and
        // end in between, and they would be missed.
        const bool ended = !future_.valid() || future_.wait_for(seconds(0)) ==
                                                   std::future_status::ready;
        std::ifstream f(tracePath(), std::ios::binary);
        f.seekg(static_cast<std::streamoff>(offset));
        std::string more((std::istreambuf_iterator<char>(f)), {});
        offset += more.size();
        partial += more;
        // Only whole lines are matched: of "ab\ncd", "ab" is tested now and "cd" stays in partial
        // until its newline comes.
        for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
            seen += match(std::string_view(partial).substr(0, nl));
            partial.erase(0, nl + 1);
        }
        if (seen >= count) {
            found = true;
            break;
        }
        const auto left =
            duration_cast<milliseconds>(deadline - steady_clock::now());
        // A run that had ended before this read wrote all it will.
        if (ended || left.count() <= 0) break;
        // A change may come between the read and the poll: look again now
        // and then all the same.
        pollfd p{in, POLLIN, 0};
        ::poll(&p, in >= 0 ? 1 : 0,
               static_cast<int>(std::min<long>(left.count(), 50)));
        char events[4096];
        // Drains the queue, since events left unread would make the next poll return at once.
        while (in >= 0 && ::read(in, events, sizeof events) > 0) {
        }
    }
    if (in >= 0) ::close(in);
    return found;
}

bool BackgroundRun::waitTrace(std::string_view needle, int count, int ms) {
    return waitTraceLines(
        [needle](std::string_view l) {
            return l.find(needle) != std::string_view::npos;
        },
        count, ms);
}

bool BackgroundRun::waitForCount(std::string_view prefix, int count, int ms) {
    return waitTraceLines(
        [prefix](std::string_view l) { return l.starts_with(prefix); }, count,
        ms);
}

bool BackgroundRun::mark(const std::string& text) {
    const std::string line = "# " + text + "\n";
    const int fd = ::open(tracePath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    // One appending write puts the mark at the file's current end, whatever the program has added
    // since.
    const bool whole = ::write(fd, line.data(), line.size()) ==
                       static_cast<ssize_t>(line.size());
    ::close(fd);
    return whole;
}

int BackgroundRun::childPid() const {
    if (!future_.valid() || !started_) return -1;
    std::unique_lock<std::mutex> lock(started_->m);
    // launch() can return before the program has started, so the pid may still be on its way from
    // the run's thread.
    started_->told.wait_for(lock, std::chrono::seconds(5),
                            [this] { return started_->pid > 0; });
    return started_->pid;
}

std::vector<std::string> linesStartingWith(const std::string& text,
                                           std::string_view prefix) {
    std::vector<std::string> v;
    for (const std::string& l : RunResult::lines(text))
        if (l.starts_with(prefix)) v.push_back(l);
    return v;
}

// Takes the nth matching record, counted from 0, or the last one if nth is negative. "text 1 2: 2"
// followed by "|a|" and "|b|" gives "a" and "b"; a missing or incomplete record gives nullopt.
std::optional<std::vector<std::string>> textRecord(const std::string& out,
                                                   int panel, int control,
                                                   int nth) {
    const std::vector<std::string> lines = RunResult::lines(out);
    const std::string head =
        "text " + std::to_string(panel) + " " + std::to_string(control) + ": ";
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(head)) at.push_back(i);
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
        // A lone "|" is an opening bar, not a closed line, hence the size test: "|" and then "x|"
        // rejoin as one text of a line end and "x".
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

}  // namespace rte::test

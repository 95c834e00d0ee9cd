#include "support/divport_run.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/files.h"

namespace fs = std::filesystem;

namespace rte::test {

bool writeBytes(const std::string& path, const std::vector<unsigned char>& b) {
    return writeWholeFile(path,
                          {reinterpret_cast<const char*>(b.data()), b.size()});
}

std::vector<unsigned char> readBytes(const std::string& path) {
    const std::string s = readWholeFile(path);
    return {s.begin(), s.end()};
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

DivportRun::DivportRun() : dir_(makeTempDir("divport")) {
    if (dir_.empty()) why_ = "cannot make a temporary folder";
    options_.program = binDir() + "/divport";
    options_.trace = false;  // ours, so it can be read while it grows
    options_.env["RTE_TRACE"] = tracePath();
    options_.env["RTE_PORTIO"] = "emulate";
    options_.timeoutMs = 60000;
}

DivportRun::~DivportRun() {
    if (future_.valid()) future_.wait();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool DivportRun::start(const std::string& script) {
    if (!ok() || started_) return false;
    options_.script = script;
    started_ = true;
    future_ = std::async(std::launch::async,
                         [o = options_] { return runProgram(o); });
    return true;
}

int DivportRun::wait() {
    if (!started_) return -1;
    if (!finished_) {
        result_ = future_.get();
        finished_ = true;
    }
    if (result_.timedOut) return -2;
    return result_.status;
}

bool DivportRun::waitForCount(const std::string& prefix, int n, int ms) {
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    ::inotify_add_watch(fd, dir_.c_str(), IN_MODIFY | IN_CREATE);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool met = false;
    for (;;) {
        if (count(prefix) >= n) {
            met = true;
            break;
        }
        if (!future_.valid() || future_.wait_for(std::chrono::seconds(0)) ==
                                    std::future_status::ready) {
            met = count(prefix) >= n;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Wake on a trace write; look at the child at least every 50 ms.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50)));
        char events[4096];
        while (::read(fd, events, sizeof events) > 0) {
        }
    }
    ::close(fd);
    return met;
}

std::string DivportRun::traceText() const { return readWholeFile(tracePath()); }

std::vector<std::string> DivportRun::traceLines() const {
    return RunResult::lines(traceText());
}

int DivportRun::count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : traceLines()) n += startsWith(l, prefix);
    return n;
}

std::vector<std::string> DivportRun::grep(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : traceLines())
        if (startsWith(l, prefix)) out.push_back(l);
    return out;
}

std::vector<std::size_t> DivportRun::blocksFrom(
    const std::string& prefix) const {
    std::vector<std::size_t> out;
    const auto t = traceLines();
    for (std::size_t k = 0; k < t.size(); ++k)
        if (startsWith(t[k], prefix)) out.push_back(k);
    return out;
}

std::vector<std::string> DivportRun::slice(std::size_t from,
                                           std::size_t n) const {
    const auto t = traceLines();
    if (from >= t.size()) return {};
    return {t.begin() + static_cast<long>(from),
            t.begin() + static_cast<long>(std::min(t.size(), from + n))};
}

int DivportRun::panelHandle(int resource) const {
    const std::string call =
        "LoadPanel(0, \"divport.uir\", " + std::to_string(resource) + ") = ";
    for (const auto& l : traceLines())
        if (startsWith(l, call)) return std::stoi(l.substr(call.size()));
    return -1;
}

std::vector<std::string> DivportRun::printed(int panel, int control) const {
    const std::string head =
        "text " + std::to_string(panel) + " " + std::to_string(control) + ": ";
    const auto t = transcriptLines();
    std::vector<std::string> out;
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (!startsWith(t[k], head)) continue;
        out.clear();
        const int n = std::stoi(t[k].substr(head.size()));
        for (std::size_t j = 1;
             j <= static_cast<std::size_t>(n) && k + j < t.size(); ++j) {
            const std::string& l = t[k + j];
            out.push_back(l.size() >= 2 ? l.substr(1, l.size() - 2) : l);
        }
    }
    return out;
}

}  // namespace rte::test

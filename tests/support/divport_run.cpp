/*
 * Runs divport through BackgroundRun and answers questions about its trace by matching the start
 * of lines. The trace queries read the file anew at each call, so they work during the run, while
 * wait() collects the result that the transcript accessors use.
 */
#include "support/divport_run.h"

#include <algorithm>

#include "support/files.h"
#include "support/test_hooks.h"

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

DivportRun::DivportRun() : BackgroundRun("divport", "divport") {
    options.env[std::string(kPortIoVar)] = "emulate";
}

// The result is collected once and kept, so later calls return the same status. -1 means that
// there was no run to collect.
int DivportRun::wait() {
    if (!finished_ && running()) {
        result_ = finish();
        finished_ = true;
    }
    if (!finished_) return -1;
    if (result_.timedOut) return -2;
    return result_.status;
}

int DivportRun::count(const std::string& prefix) const {
    return static_cast<int>(grep(prefix).size());
}

std::vector<std::string> DivportRun::grep(const std::string& prefix) const {
    return linesStartingWith(trace(), prefix);
}

// The numbers returned are zero-based positions in the trace, fit to be passed to slice() as
// `from`.
std::vector<std::size_t> DivportRun::blocksFrom(
    const std::string& prefix) const {
    std::vector<std::size_t> out;
    const auto t = traceLines();
    for (std::size_t k = 0; k < t.size(); ++k)
        if (startsWith(t[k], prefix)) out.push_back(k);
    return out;
}

// Both ends are held within the trace: of 10 lines, slice(8, 5) gives the last two, and slice(10,
// 5) none.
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
    // The first matching call wins; a line ending in ") = 7" gives 7.
    for (const auto& l : traceLines())
        if (startsWith(l, call)) return std::stoi(l.substr(call.size()));
    return -1;
}

}  // namespace rte::test

// A report sink of the test's own, handed to the code under test in place
// of stderr: what a module tells the user is read from here, so a test
// never takes over the process's standard error.
//
// Contract:
//  - sink() is a Diagnostics that writes no line anywhere (stream -1) and
//    keeps every report told to it, from its construction on.
//  - take() returns the lines told since the last take() or clear(), each
//    exactly as the sink writes it to stderr (escaped, newline ended), and
//    forgets them; clear() forgets them unread.
//  - reports() holds every report told since the construction, in order.
#pragma once

#include <string>
#include <vector>

#include "util/diagnostics.h"

namespace rte::test {

class ReportLog {
public:
    ReportLog() {
        sink_.setStream(-1);
        sink_.listen([this](const Report& r) {
            lines_ += Diagnostics::escapedLine(r);
            reports_.push_back(r);
        });
    }
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    Diagnostics* sink() { return &sink_; }
    std::string take() {
        std::string lines;
        lines.swap(lines_);
        return lines;
    }
    void clear() { lines_.clear(); }
    const std::vector<Report>& reports() const { return reports_; }

private:
    Diagnostics sink_;
    std::string lines_;
    std::vector<Report> reports_;
};

}  // namespace rte::test

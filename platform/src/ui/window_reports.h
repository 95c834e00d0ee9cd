// The diagnostics' reports on their way to the window: a user who started
// a program from the desktop has no terminal, so what the sink reports is
// told in the window too -- once, and never a second time beside what the
// program or the platform already tells of the same failure.
//
// Contract:
//  - The sink's recent() reports, made before the window existed, and
//    from construction on every report of the sink that the window tells
//    (shownInWindow(), ui/report_text.h) waits, and reaches `show` in its
//    window words (reportText()) at a task posted with `post`: the
//    backend's tasks never run inside a callback, so a report made in one
//    waits until the callback has ended.
//  - told() drops the waiting reports `which` picks: the failure has been
//    told in the window by other means (the program took its words for a
//    popup or a text box of its own; the platform showed a popup of its
//    own).  A report told this way never reaches `show`.
//  - note() is a sentence the platform tells the window alone, already in
//    its words (no report: nothing on stderr); it waits and reaches
//    `show` as a report does, and told() never drops it.
//  - Reports reach `show` in the order they were made.  Nothing is shown
//    after destruction, even when a posted task runs later.
//  - Nothing here writes to stderr: the sink itself does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/diagnostics.h"

namespace rte::ui {

class WindowReports {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Show = std::function<void(const std::string& text)>;
    using Which = std::function<bool(const Report&)>;

    WindowReports(Diagnostics& sink, Post post, Show show);
    ~WindowReports();
    WindowReports(const WindowReports&) = delete;
    WindowReports& operator=(const WindowReports&) = delete;

    void told(const Which& which);
    void note(std::string text);

private:
    struct Waiting {
        Report report;
        std::string text;
        bool note = false;
    };
    void heard(const Report& r);
    void wait(Waiting w);
    void flush();

    Diagnostics& sink_;
    int listening_ = 0;
    Post post_;
    Show show_;
    std::vector<Waiting> waiting_;
    bool posted_ = false;
    std::shared_ptr<WindowReports*> self_;  // what a posted task finds
};

}  // namespace rte::ui

#include "ui/window_reports.h"

#include <algorithm>

#include "ui/report_text.h"

namespace rte::ui {

WindowReports::WindowReports(Diagnostics& sink, Post post, Show show)
    : sink_(sink),
      post_(std::move(post)),
      show_(std::move(show)),
      self_(std::make_shared<WindowReports*>(this)) {
    // What the sink told before there was a window to tell it in (a
    // damaged settings file read at the start) is told now.
    for (const Report& r : sink_.recent()) heard(r);
    listening_ = sink_.listen([this](const Report& r) { heard(r); });
}

WindowReports::~WindowReports() {
    sink_.unlisten(listening_);
    *self_ = nullptr;
}

void WindowReports::heard(const Report& r) {
    if (shownInWindow(r)) wait({r, reportText(r)});
}

void WindowReports::note(std::string text) {
    wait({{}, std::move(text), true});
}

void WindowReports::wait(Waiting w) {
    waiting_.push_back(std::move(w));
    if (posted_) return;
    posted_ = true;
    post_([weak = std::weak_ptr<WindowReports*>(self_)] {
        if (auto self = weak.lock(); self && *self) (*self)->flush();
    });
}

void WindowReports::told(const Which& which) {
    std::erase_if(waiting_,
                  [&](const Waiting& w) { return !w.note && which(w.report); });
}

void WindowReports::flush() {
    posted_ = false;
    // Taken first: showing may turn the loop, and a report made meanwhile
    // posts a task of its own.
    const std::vector<Waiting> due = std::move(waiting_);
    waiting_.clear();
    for (const Waiting& w : due) show_(w.text);
}

}  // namespace rte::ui

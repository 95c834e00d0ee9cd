/*
 * Runs posted tasks one at a time on the Qt loop, holding in waiting_ those that come due while
 * another runs or busy_() is true.
 */
#include "ui/qt/task_queue.h"

#include <QTimer>
#include <algorithm>

namespace rte::ui::qt {

void TaskQueue::post(int ms, std::function<void()> task) {
    QTimer::singleShot(
        std::max(ms, 0), &context_,
        [this, t = std::move(task)]() mutable { run(std::move(t)); });
}

void TaskQueue::run(std::function<void()> task) {
    if (inTask_ || busy_()) {
        waiting_.push_back(std::move(task));
        return;
    }
    inTask_ = true;
    task();
    inTask_ = false;
    flush();
}

void TaskQueue::flush() {
    while (!waiting_.empty()) {
        // Posted again rather than run here, so each task meets the test in run() anew.
        post(0, std::move(waiting_.front()));
        waiting_.pop_front();
    }
}

}  // namespace rte::ui::qt

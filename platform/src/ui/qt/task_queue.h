// The tasks posted to the Qt loop (Backend::post, postDelayed): each runs
// on the loop's thread, one at a time, never inside a callback.
//
// Contract:
//  - post(ms, task) runs the task once `ms` (0 or more) milliseconds have
//    passed and the loop turns.  A task that comes due while a callback
//    runs (`busy` says so) or while another task runs (a popup's own loop)
//    waits and runs after it, in the order the tasks came due.
//  - flush() posts the waiting tasks again; the owner calls it when a
//    callback ends.  Tasks not yet run when the queue is destroyed never
//    run.
#pragma once

#include <QObject>
#include <deque>
#include <functional>

namespace rte::ui::qt {

class TaskQueue {
public:
    explicit TaskQueue(std::function<bool()> busy) : busy_(std::move(busy)) {}

    void post(int ms, std::function<void()> task);
    void flush();
    bool running() const { return inTask_; }

private:
    void run(std::function<void()> task);

    std::function<bool()> busy_;
    QObject context_;  // the timers' receiver: gone with the queue
    std::deque<std::function<void()>> waiting_;
    bool inTask_ = false;
};

}  // namespace rte::ui::qt

// A call run on a thread of its own, for a test that acts on the call
// while it waits (a byte put on a line, a signal sent to its thread).
//
// Contract:
//  - The constructor starts `call` on a new thread and returns once that
//    thread has told its id: tid() (for waitInPortWait and the like) is
//    known before the call can have got far.
//  - join() waits for the call to end and returns the seconds it took,
//    measured on the monotonic clock around the call on its own thread;
//    the destructor joins a call not joined yet.
//  - thread() is the thread itself (e.g. for pthread_kill).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "support/elapsed.h"

namespace rte::test {

class WaitingCall {
public:
    explicit WaitingCall(std::function<void()> call) {
        std::future<int> tid = told_.get_future();
        thread_ = std::thread([this, call = std::move(call)] {
            told_.set_value(static_cast<int>(::gettid()));
            const auto t0 = Clock::now();
            call();
            took_ = secondsSince(t0);
        });
        tid_ = tid.get();
    }
    ~WaitingCall() {
        if (thread_.joinable()) thread_.join();
    }
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;

    int tid() const { return tid_; }
    std::thread& thread() { return thread_; }
    double join() {
        if (thread_.joinable()) thread_.join();
        return took_;
    }

private:
    std::promise<int> told_;  // outlives the thread's use of it
    std::thread thread_;
    int tid_ = -1;
    double took_ = -1;
};

}  // namespace rte::test

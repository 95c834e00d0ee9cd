// The keystrokes a script schedules for the stdio window, kept once for
// every backend: a batch of `count` keys is due `ms` milliseconds after the
// window is next shown, or after now when it is shown already.  When they
// are due the services hand them to the backend (Backend::pressKeys), which
// delivers them as typed keys.
//
// Contract:
//  - add() with a count below 1 does nothing; a negative delay is 0.
//  - shown() starts the clock of every batch still waiting for the window;
//    batches already counting keep their time.  Hiding the window stops
//    no clock.
//  - takeDue() returns how many keystrokes are due at `now` (at most
//    INT_MAX) and forgets them; batches are due in their own time, whatever
//    order they came in.
//  - Pure: the caller gives the time, so nothing here waits or reads a
//    clock.
#pragma once

#include <chrono>
#include <vector>

namespace rte::ui {

class KeySchedule {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void add(int ms, int count, bool windowShown, TimePoint now);
    void shown(TimePoint now);
    int takeDue(TimePoint now);
    bool empty() const { return batches_.empty(); }

private:
    struct Batch {
        int ms = 0;
        int count = 0;
        bool counting = false;  // the window has been shown since
        TimePoint due{};
        void start(TimePoint now);
    };
    std::vector<Batch> batches_;
};

}  // namespace rte::ui

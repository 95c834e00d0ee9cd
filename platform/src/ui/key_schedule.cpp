/*
 * Holds batches of keystrokes, each waiting for the window or counting towards its due time, and
 * hands over the sum of those due.
 */
#include "ui/key_schedule.h"

#include <algorithm>
#include <climits>

namespace rte::ui {

void KeySchedule::Batch::start(TimePoint now) {
    counting = true;
    due = now + std::chrono::milliseconds(ms);
}

void KeySchedule::add(int ms, int count, bool windowShown, TimePoint now) {
    if (count < 1) return;
    batches_.push_back(Batch{std::max(ms, 0), count});
    if (windowShown) batches_.back().start(now);
}

void KeySchedule::shown(TimePoint now) {
    for (Batch& b : batches_)
        if (!b.counting) b.start(now);
}

int KeySchedule::takeDue(TimePoint now) {
    int keys = 0;
    std::erase_if(batches_, [&](const Batch& b) {
        if (!b.counting || b.due > now) return false;
        // Saturates instead of overflowing: with 5 keys summed, a batch of INT_MAX gives INT_MAX.
        keys = b.count > INT_MAX - keys ? INT_MAX : keys + b.count;
        return true;
    });
    return keys;
}

}  // namespace rte::ui

// The headless backend: no display, nothing drawn.  What the user would
// see goes to the transcript (written by the services); this backend only
// runs the event loop and keeps the stdio window's scripted keystrokes.
//
// Contract:
//  - run() blocks in poll() (no CPU) until quit(), or until SIGINT/SIGTERM
//    arrive, which end the loop in order.  The handlers are in place from
//    construction to destruction, so a signal during start-up ends the loop
//    as soon as it starts; after the first signal the default action is
//    back, so a second one stops a program stuck in a long callback.  Tasks run
//    in the order posted; delayed tasks at their time, in order for equal
//    times.
//  - messagePopup() returns at once: nobody is there to dismiss it.
//  - fileSelect() answers the scripted answer (a relative path taken from
//    the request's default folder), otherwise "nothing chosen".
//  - keyHit() is nonzero once a scheduled batch's time has passed since the
//    stdio window was shown; getKey() removes one keystroke, never waits.
//  - snap() always fails: there is no window to take a picture of.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "ui/backend.h"
#include "ui/signal_pipe.h"

namespace rte::ui {

class HeadlessBackend : public Backend {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    HeadlessBackend();
    ~HeadlessBackend() override;

    const char* name() const override { return "headless"; }
    void attach(Model&) override {}
    int run() override;
    void quit() override { quit_ = true; }
    void post(std::function<void()> task) override;
    void postDelayed(int ms, std::function<void()> task) override;

    void messagePopup(const std::string&, const std::string&, bool) override {}
    std::optional<std::string> fileSelect(
        const FileRequest& request, const ScriptedAnswer* scripted) override;

    void setStdioVisible(bool visible) override;
    bool keyHit() override;
    void getKey() override;
    void scheduleKeys(int ms, int count) override;

    int snap(const Panel&, const std::string&, std::string& why) override;

private:
    struct Batch {
        int ms = 0;
        int count = 0;  // keys left, never 0: the last one taken drops it
        bool armed = false;
        TimePoint due{};
        // The keys come `ms` after `now`, when the stdio window is shown.
        void arm(TimePoint now) {
            armed = true;
            due = now + std::chrono::milliseconds(ms);
        }
    };
    std::unique_ptr<SignalPipe> signals_;  // null when no pipe could be made
    bool quit_ = false;
    std::deque<std::function<void()>> ready_;
    std::multimap<TimePoint, std::function<void()>> timers_;
    bool stdioVisible_ = false;
    std::deque<Batch> keys_;
};

}  // namespace rte::ui

// The headless backend: no display, nothing drawn.  What the user would
// see goes to the transcript (written by the services); this backend only
// runs the event loop and counts the keystrokes pressed for the stdio
// window.
//
// Contract:
//  - run() blocks in poll() (no CPU) until quit(), or until a quit signal
//    (SIGINT, SIGTERM, SIGHUP) arrives: it goes to the quit request and
//    the loop ends.  The handlers are in place from construction to
//    destruction, so a signal during start-up ends the loop as soon as it
//    starts; a second signal ends the process (signal_pipe.h).  Tasks run
//    in the order posted; delayed tasks at their time, in order for equal
//    times.
//  - pump(), called each pass of a long callback, hands a quit signal that
//    came meanwhile to the quit request; it costs one atomic load.
//  - messagePopup() returns at once: nobody is there to dismiss it.
//  - drawsWindows() is false.
//  - fileSelect() answers "nothing chosen" and confirmPopup() no: nobody
//    is there to choose, and no is the answer that changes nothing.
//  - keyHit() is nonzero while a keystroke given by pressKeys() waits;
//    getKey() removes one, never waits.
//  - snap() always fails: there is no window to take a picture of.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "ui/backend.h"
#include "util/signal_pipe.h"

namespace rte::ui {

class HeadlessBackend : public Backend {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    HeadlessBackend();
    ~HeadlessBackend() override;

    bool drawsWindows() const override { return false; }
    void attach(Model&) override {}
    int run() override;
    void quit() override { quit_ = true; }
    void post(std::function<void()> task) override;
    void postDelayed(int ms, std::function<void()> task) override;

    void messagePopup(const std::string&, const std::string&, bool) override {}
    std::optional<std::string> fileSelect(const FileRequest&) override {
        return std::nullopt;
    }
    bool confirmPopup(const std::string&, const std::string&) override {
        return false;
    }

    void setStdioVisible(bool visible) override { stdioVisible_ = visible; }
    bool keyHit() override { return keys_ > 0; }
    void getKey() override {
        if (keys_ > 0) --keys_;
    }
    void pressKeys(int count) override;
    void pump() override;

    int snap(const Panel&, const std::string&, std::string& why) override;

private:
    void quitFromOutside();
    // Null when no pipe could be made.
    std::unique_ptr<util::SignalPipe> signals_;
    unsigned heard_ = 0;  // quit signals already handed on
    bool quit_ = false;
    std::deque<std::function<void()>> ready_;
    std::multimap<TimePoint, std::function<void()>> timers_;
    int keys_ = 0;  // pressed, not yet taken
    bool stdioVisible_ = false;
};

}  // namespace rte::ui

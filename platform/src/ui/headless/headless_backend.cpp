#include "ui/headless/headless_backend.h"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <string>

namespace rte::ui {

// From construction, not only inside run(): a signal that comes while the
// program is still starting waits in the pipe and ends the loop as soon as
// it starts.  Without a pipe the loop simply runs without signals.
HeadlessBackend::HeadlessBackend() {
    std::string why;
    signals_ = util::SignalPipe::create(why);
}

HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::post(std::function<void()> task) {
    ready_.push_back(std::move(task));
}

void HeadlessBackend::postDelayed(int ms, std::function<void()> task) {
    timers_.emplace(std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(ms < 0 ? 0 : ms),
                    std::move(task));
}

int HeadlessBackend::run() {
    quit_ = false;
    const int wake = signals_ ? signals_->readFd() : -1;
    while (!quit_) {
        const auto now = std::chrono::steady_clock::now();
        // Due timers join the ready queue in time order (equal times in the
        // order they were posted: multimap keeps insertion order).
        while (!timers_.empty() && timers_.begin()->first <= now) {
            ready_.push_back(std::move(timers_.begin()->second));
            timers_.erase(timers_.begin());
        }
        int timeout = -1;
        if (!ready_.empty()) {
            timeout = 0;
        } else if (!timers_.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                timers_.begin()->first - now);
            timeout = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        if (timeout < 0 && wake < 0) break;  // nothing will ever happen
        // Without a pipe poll() skips the negative descriptor and still
        // sleeps until the next timer is due.
        pollfd p = {wake, POLLIN, 0};
        const int r = ::poll(&p, 1, timeout);
        if (r > 0 && (p.revents & POLLIN)) {
            signals_->drain();
            heard_ = util::SignalPipe::arrived();
            quitFromOutside();
            break;
        }
        if (r < 0 && errno != EINTR) break;  // cannot wait: do not spin
        if (!ready_.empty()) {
            auto task = std::move(ready_.front());
            ready_.pop_front();
            task();
        }
    }
    return 0;
}

void HeadlessBackend::pressKeys(int count) {
    if (count > 0) keys_ = count > INT_MAX - keys_ ? INT_MAX : keys_ + count;
}

// Inside a long callback the loop above is not running: a quit signal is
// noticed here, at the next pass of the capture, from its count alone (no
// system call).
void HeadlessBackend::pump() {
    if (!signals_) return;
    const unsigned n = util::SignalPipe::arrived();
    if (n == heard_) return;
    heard_ = n;
    quitFromOutside();
}

void HeadlessBackend::quitFromOutside() {
    requestQuit();
    // A key capture waits for a key: give it one, so it ends now.
    if (stdioVisible_) pressKeys(1);
}

int HeadlessBackend::snap(const Panel&, const std::string&, std::string& why) {
    why = "snap needs the window backend";
    return kNotSupported;
}

std::unique_ptr<Backend> makeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

}  // namespace rte::ui

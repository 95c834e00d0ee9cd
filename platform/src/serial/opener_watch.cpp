#include "serial/opener_watch.h"

#include <pthread.h>

#include <chrono>
#include <csignal>

#include "serial/port_claim.h"

namespace rte::serial {

OpenerWatch::~OpenerWatch() {
    unwatch(0);
    unwatch(1);
}

bool OpenerWatch::anyWatched() const {
    return slots_[0].watched || slots_[1].watched;
}

void OpenerWatch::watch(int slot, const struct stat& dev) {
    if (slot < 0 || slot > 1) return;
    std::lock_guard<std::mutex> l(m_);
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    s = {true, dev, std::nullopt, s.round + 1};
    if (!thread_.joinable()) {
        stop_ = false;
        // The watch's thread takes no signal: a quit signal sent to the
        // process must reach the thread that ends the run, whose handler
        // holds the other quit signals off only while it runs there; two
        // threads taking SIGINT and SIGTERM at once would count the one
        // after the other as a second stop.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
}

void OpenerWatch::unwatch(int slot) {
    if (slot < 0 || slot > 1) return;
    std::thread ending;
    {
        std::lock_guard<std::mutex> l(m_);
        Slot& s = slots_[static_cast<std::size_t>(slot)];
        s = {false, {}, std::nullopt, s.round + 1};
        if (anyWatched() || !thread_.joinable()) return;
        stop_ = true;
        ending = std::move(thread_);
    }
    wake_.notify_all();
    ending.join();
}

void OpenerWatch::forget(int slot) {
    if (slot < 0 || slot > 1) return;
    std::lock_guard<std::mutex> l(m_);
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    s.seen.reset();
    ++s.round;
}

std::optional<std::string> OpenerWatch::seen(int slot) {
    if (slot < 0 || slot > 1) return std::nullopt;
    struct stat dev {};
    unsigned round = 0;
    {
        std::lock_guard<std::mutex> l(m_);
        const Slot& s = slots_[static_cast<std::size_t>(slot)];
        if (!s.watched) return std::nullopt;
        if (s.seen) return s.seen;
        dev = s.dev;
        round = s.round;
    }
    auto now = otherOpener(dev);
    std::lock_guard<std::mutex> l(m_);
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    if (s.round == round && !s.seen && now) s.seen = std::move(now);
    return s.seen;
}

void OpenerWatch::loop() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        wake_.wait_for(l, std::chrono::seconds(kEverySeconds),
                       [this] { return stop_; });
        if (stop_) return;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i].watched || slots_[i].seen) continue;
            const struct stat dev = slots_[i].dev;
            const unsigned round = slots_[i].round;
            // The walk through /proc without the lock: a close meanwhile
            // waits at most for this one look.
            l.unlock();
            auto who = otherOpener(dev);
            l.lock();
            if (stop_) return;
            Slot& s = slots_[i];
            if (who && s.round == round && !s.seen) s.seen = std::move(who);
        }
        ++rounds_;
    }
}

}  // namespace rte::serial

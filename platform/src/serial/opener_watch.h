// Who else opened a port while it was ours.  flock() binds only our own
// runs, and the exclusive mode only where the driver keeps it and only
// for those who are not root: a reader that opens the device later (cat,
// a terminal program) takes bytes the capture never sees.  So the look for
// other openers of the open (port_claim.h) is made again about once a
// second, on a thread of its own: the reads never wait for a walk through
// /proc.
//
// Contract:
//  - watch(slot, dev) starts looking at the device `dev` (an fstat of it)
//    for slot 0 or 1 and forgets what was seen there before; unwatch(slot)
//    stops.  The thread runs while a slot is watched; the unwatch() of the
//    last one ends it and waits for it (at most one look, a few tens of
//    milliseconds).
//  - seen(slot) gives the first program seen with the device open since
//    watch() or the last forget(slot) ("cat (pid 77)"), nothing when none;
//    it looks once more itself first, so a reader still there at the end
//    is never missed.  forget(slot) drops what was seen (a capture starts).
//  - rounds() counts the thread's rounds of looks so far (a test waits on
//    it).
//  - Nothing here changes a device, and nothing waits on a read.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace rte::serial {

class OpenerWatch {
public:
    static constexpr int kEverySeconds = 1;

    OpenerWatch() = default;
    ~OpenerWatch();
    OpenerWatch(const OpenerWatch&) = delete;
    OpenerWatch& operator=(const OpenerWatch&) = delete;

    void watch(int slot, const struct stat& dev);
    void unwatch(int slot);
    std::optional<std::string> seen(int slot);
    void forget(int slot);
    std::uint64_t rounds() const { return rounds_.load(); }

private:
    struct Slot {
        bool watched = false;
        struct stat dev {};
        std::optional<std::string> seen;
        unsigned round = 0;  // moved on by each watch, unwatch and forget
    };
    void loop();
    bool anyWatched() const;  // under m_

    std::mutex m_;
    std::condition_variable wake_;
    std::array<Slot, 2> slots_;
    bool stop_ = false;
    std::atomic<std::uint64_t> rounds_{0};
    std::thread thread_;
};

}  // namespace rte::serial

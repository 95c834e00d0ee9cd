/*
 * Guards one port's line settings during a capture by comparing them with a held copy and writing
 * that copy back when they differ. start() sets the byte and time baselines, each lookNow()
 * measures against the previous look and moves them on, and finish() takes a last look before
 * handing over the result. All of it hangs on fd_, where -1 means no port is open.
 */
#include "serial/capture_watch.h"

#include <sys/ioctl.h>

#include <algorithm>

namespace rte::serial {

namespace {

double secondsBetween(CaptureWatch::Clock::time_point a,
                      CaptureWatch::Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

void CaptureWatch::opened(int fd, const termios2::LineState& held,
                          const struct stat& dev) {
    // Ends the watch on an earlier descriptor first, so its slot and capture state don't carry
    // over.
    closed();
    fd_ = fd;
    held_ = held;
    openers_.watch(slot_, dev);
}

void CaptureWatch::closed() {
    if (fd_ < 0) return;
    openers_.unwatch(slot_);
    fd_ = -1;
    capturing_ = false;
    countsAtStart_.reset();
    changed_.reset();
}

bool CaptureWatch::start() {
    if (fd_ < 0) return false;
    bool putBack = false;
    termios2::LineState now;
    if (termios2::save(fd_, now) && !termios2::same(now, held_))
        putBack = termios2::restore(fd_, held_);
    capturing_ = true;
    countsAtStart_ = lineCounts(fd_);
    taken_ = 0;
    start_ = lastLook_ = Clock::now();
    inByLook_ = 0;  // a capture starts with the queues flushed
    changed_.reset();
    openers_.forget(slot_);
    return putBack;
}

void CaptureWatch::lookNow(std::size_t ahead, bool atEnd) {
    const auto now = Clock::now();
    if (!atEnd && now - lastLook_ < every_) return;
    termios2::LineState found;
    // A failed read leaves both baselines alone, so the next successful look also covers this
    // stretch.
    if (!termios2::save(fd_, found)) return;
    const bool right = termios2::same(found, held_);
    if (!right) termios2::restore(fd_, held_);
    // What has come in by now: read, read ahead, or waiting in the driver,
    // which took each byte in under the settings it held then.
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    const std::uint64_t inNow =
        taken_ + ahead + static_cast<std::uint64_t>(waiting);
    if (!right) {
        // Since the last look that found them right: the change came
        // somewhere after it.
        const ChangedPart part{inByLook_ + 1, inNow,
                               secondsBetween(start_, lastLook_),
                               secondsBetween(start_, now)};
        if (!changed_) {
            changed_ = part;
        } else {
            // A later change widens the one range, including bytes between the two; first and from
            // stay.
            changed_->last = std::max(changed_->last, part.last);
            changed_->to = part.to;
        }
    }
    lastLook_ = now;
    inByLook_ = inNow;
}

std::optional<CaptureEnd> CaptureWatch::finish(std::size_t ahead) {
    if (fd_ < 0 || !capturing_) return std::nullopt;
    lookNow(ahead, true);
    capturing_ = false;
    CaptureEnd end;
    end.changed = changed_;
    end.openedBy = openers_.seen(slot_);
    end.countsAtStart = countsAtStart_;
    // End counts are read only when there are start counts to compare them with.
    if (countsAtStart_) end.countsAtEnd = lineCounts(fd_);
    return end;
}

std::optional<std::string> CaptureWatch::openedMeanwhile() {
    if (fd_ < 0) return std::nullopt;
    return openers_.seen(slot_);
}

}  // namespace rte::serial

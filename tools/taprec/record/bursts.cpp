/*
 * Cuts a time-ordered stream of bytes into bursts, keeping one burst open at a time. A byte that
 * starts another burst, idle() or finish() closes the open one and passes it to the callback.
 * close() leaves its end time and cut flag behind for add() to work out the next burst's
 * gapBefore.
 */
#include "record/bursts.h"

#include <algorithm>
#include <utility>

namespace taprec {

BurstCutter::BurstCutter(const LineFormat& line, Emit emit, Nanos gap)
    : byteTime_(line.byteTime()),
      gapLimit_(gap > 0 ? gap : gapLimitOf(line)),
      emit_(std::move(emit)) {}

void BurstCutter::add(std::span<const Byte> bytes) {
    for (const Byte& b : bytes) {
        if (haveOpen_) {
            const Byte& last = open_.bytes.back();
            // At 10400 8N1 a byte takes about 0.96 ms and the default limit is 2.88 ms: stamps 3
            // ms apart leave 2.04 ms of silence, so the burst goes on.
            const Nanos silence = b.time - last.time - byteTime_;
            if (b.port != open_.port || silence > gapLimit_)
                close(false);
            else if (open_.bytes.size() >= kMaxBytes)
                close(true);
        }
        if (!haveOpen_) {
            open_.port = b.port;
            open_.start = b.time;
            open_.gapBefore =
                b.time - byteTime_ - (havePrevious_ ? previousEnd_ : 0);
            if (afterCut_) {
                // The piece continues the one cut: no silence between them
                // as far as the line is concerned.
                open_.gapBefore = std::max<Nanos>(open_.gapBefore, 0);
                afterCut_ = false;
            }
            haveOpen_ = true;
        }
        open_.bytes.push_back(b);
        open_.end = b.time;
    }
}

void BurstCutter::idle(Nanos now) {
    if (haveOpen_ && now - open_.end - byteTime_ > gapLimit_) close(false);
}

void BurstCutter::finish() {
    if (haveOpen_) close(false);
}

void BurstCutter::close(bool cut) {
    open_.cut = cut;
    afterCut_ = cut;
    previousEnd_ = open_.end;
    havePrevious_ = true;
    haveOpen_ = false;
    // The callback gets open_ itself, whose bytes are cleared next: a receiver that keeps them
    // must copy.
    emit_(open_);
    open_.bytes.clear();
    open_.cut = false;
}

}  // namespace taprec

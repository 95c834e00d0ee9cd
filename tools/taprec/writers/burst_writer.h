// The part the live view and pcapng share: a recording's bytes go through
// one BurstCutter (bursts.h) and each burst it makes final is written.
//
// Contract:
//  - A derived begin() calls startBursts() with the recording's line
//    before its first byte; bytes() and idle() go to the cutter as they
//    come; end() hands on the bursts still open and commits the output.
//  - burst() is called with each burst once it is final, in the order
//    the cutter makes them, and only between startBursts() and the end.
#pragma once

#include <optional>
#include <span>

#include "record/bursts.h"
#include "record/record.h"
#include "writers/output.h"

namespace taprec {

class BurstWriter : public Writer {
public:
    void bytes(std::span<const Byte> read) final { cutter_->add(read); }
    void idle(Nanos now) final { cutter_->idle(now); }
    void end(Nanos) final {
        cutter_->finish();
        out_.commit();
    }

protected:
    explicit BurstWriter(Output& out) : out_(out) {}
    // `gap`: the cutter's gap limit (0: the line's default).
    void startBursts(const LineFormat& line, Nanos gap = 0) {
        cutter_.emplace(
            line, [this](const Burst& b) { burst(b); }, gap);
    }
    virtual void burst(const Burst& b) = 0;

    Output& out_;

private:
    std::optional<BurstCutter> cutter_;
};

}  // namespace taprec

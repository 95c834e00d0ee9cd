// The pair's turns: which of the two ports was read or flushed last, so
// that a read that finds nothing gives way to the other port only while
// the two are read in turn, and a capture that flushes both ports cuts
// both lines at one moment.
//
// Contract:
//  - Slots are 0 and 1.  Every read and every capture's flush takes the
//    next turn (counted from 1); opened(slot) forgets the slot's (a fresh
//    open has been neither read nor flushed).
//  - read(slot) takes a turn for a read and gives the turn the slot had
//    before it (0: none since its open); the start the slot's flush made
//    is no longer due.
//  - flushed(slot) takes a turn for a capture's flush: from then on, until
//    the slot is read, startDue(slot) is true.
//  - turnSince(slot, before): the slot has been read or flushed since the
//    turn `before`.  A port that is read in turn with another has always
//    been; one nobody reads has been at most once after any read of the
//    other (its last flush), so a wait that gives way to it cannot spin.
//  - Nothing here touches a device, blocks or allocates.
#pragma once

#include <array>
#include <cstdint>

namespace rte::serial {

class PortTurns {
public:
    std::uint64_t read(int slot) {
        Slot& s = slots_[index(slot)];
        const std::uint64_t before = s.last;
        s.last = ++turns_;
        s.startDue = false;
        return before;
    }
    void flushed(int slot) {
        Slot& s = slots_[index(slot)];
        s.last = ++turns_;
        s.startDue = true;
    }
    void opened(int slot) { slots_[index(slot)] = {}; }
    bool startDue(int slot) const { return slots_[index(slot)].startDue; }
    bool turnSince(int slot, std::uint64_t before) const {
        return slots_[index(slot)].last > before;
    }

private:
    struct Slot {
        std::uint64_t last = 0;  // the slot's last turn; 0: none
        bool startDue = false;   // flushed, not read since
    };
    static std::size_t index(int slot) { return slot == 0 ? 0 : 1; }

    std::array<Slot, 2> slots_{};
    std::uint64_t turns_ = 0;
};

}  // namespace rte::serial

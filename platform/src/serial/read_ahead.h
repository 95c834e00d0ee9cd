// The bytes a port has taken from its driver but not yet handed out.
//
// One read() takes all the driver holds, and later reads of a byte or two
// are served from here: a capture that reads one byte per call costs one
// system call per burst, not one per byte.
//
// Contract:
//  - space() is the room left at the end, for one read() of the driver
//    straight into it; commit(n) takes the n bytes read there.
//  - size() counts the bytes ready to hand out; take() hands out up to
//    out.size() of them, in the order they came, and returns how many.
//  - clear() drops every byte (a flush, a close).
//  - Capacity is fixed at construction; nothing here allocates after it,
//    blocks or touches a device.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace rte::serial {

class ReadAhead {
public:
    explicit ReadAhead(std::size_t capacity);

    std::span<unsigned char> space();
    void commit(std::size_t n);
    std::size_t take(std::span<unsigned char> out);
    void clear() { head_ = tail_ = 0; }

    std::size_t size() const { return tail_ - head_; }
    bool full() const { return head_ == 0 && tail_ == buf_.size(); }

private:
    std::vector<unsigned char> buf_;
    std::size_t head_ = 0;  // next byte to hand out
    std::size_t tail_ = 0;  // end of the bytes read
};

}  // namespace rte::serial

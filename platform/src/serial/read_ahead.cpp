/*
 * Keeps the unread bytes between head_ and tail_ of one buffer: commit() moves the tail on, take()
 * the head.
 */
#include "serial/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace rte::serial {

ReadAhead::ReadAhead(std::size_t capacity) : buf_(capacity) {}

std::span<unsigned char> ReadAhead::space() {
    if (head_ > 0 && tail_ == buf_.size()) {
        // Move what is left to the front so the next read() gets room.
        std::memmove(buf_.data(), buf_.data() + head_, tail_ - head_);
        tail_ -= head_;
        head_ = 0;
    }
    return {buf_.data() + tail_, buf_.size() - tail_};
}

void ReadAhead::commit(std::size_t n) {
    // A count beyond the room left is cut, so tail_ stays within the buffer.
    tail_ += std::min(n, buf_.size() - tail_);
}

std::size_t ReadAhead::take(std::span<unsigned char> out) {
    const std::size_t n = std::min(out.size(), size());
    if (n > 0) std::memcpy(out.data(), buf_.data() + head_, n);
    head_ += n;
    // Once empty, both go back to 0 and space() offers the whole buffer without a move.
    if (head_ == tail_) head_ = tail_ = 0;
    return n;
}

}  // namespace rte::serial

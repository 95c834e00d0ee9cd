// Writing a whole buffer to a descriptor.
//
// Contract: writeAll() keeps calling write() until every byte is out,
// resuming after a short write and after EINTR.  It returns true when all
// bytes were written (at once for an empty buffer), false when a write
// fails (errno says why) or writes nothing (errno set to EIO): a
// descriptor that takes no bytes ends the loop instead of spinning on it.
// It waits only as long as write() itself waits on the descriptor.
#pragma once

#include <span>
#include <string_view>

namespace rte::util {

[[nodiscard]] bool writeAll(int fd, std::span<const unsigned char> bytes);

[[nodiscard]] inline bool writeAll(int fd, std::string_view text) {
    return writeAll(
        fd, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

}  // namespace rte::util

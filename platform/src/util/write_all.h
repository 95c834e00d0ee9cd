// Writing a whole buffer to a descriptor.
//
// Contract: writeAll() keeps calling write() until every byte is out,
// resuming after a short write and after EINTR.  It returns true when all
// bytes were written (at once for an empty buffer), false when a write
// fails (errno says why) or writes nothing (errno set to EIO): a
// descriptor that takes no bytes ends the loop instead of spinning on it.
// It waits only as long as write() itself waits on the descriptor.
//
// writeRegularFile() puts `bytes` in the regular file `path`, made when
// missing (mode 0644 less the umask), emptied first when there: a file
// the program writes on a script's word (a picture), never a recording.
// It never follows a symbolic link at `path` (the link is refused, the
// file it names untouched), never waits (a FIFO, a terminal) and writes
// nothing into anything but a regular file: those are refused before a
// byte is written.  Returns true, or false with `why` saying the cause
// (the caller names the file).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace rte::util {

[[nodiscard]] bool writeAll(int fd, std::span<const unsigned char> bytes);

[[nodiscard]] inline bool writeAll(int fd, std::string_view text) {
    return writeAll(
        fd, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

bool writeRegularFile(const std::string& path, std::string_view bytes,
                      std::string& why);

}  // namespace rte::util

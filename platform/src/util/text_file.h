// Reading a whole text file (a resource file, a script) into memory.
//
// Contract: readWhole() returns every byte of `path`, in order, unchanged
// (no line-end translation).  When the file cannot be opened it returns
// nothing and sets `cause` to the system's reason ("No such file or
// directory"); when it opens but reading fails, `cause` is "cannot be
// read".  It prints nothing: the caller names the file in its own message.
//
// readBounded() is the same for a file named from outside (a script): it
// takes a regular file, or a FIFO when `fifoToo` (a pipe the user feeds),
// and nothing else (a folder, a device such as /dev/zero: `cause` says
// what it is).  More than `maxBytes` bytes is refused (`cause` says so)
// without reading past the bound, so no input can eat the memory; a
// regular file that cannot be read (/proc/self/mem) is refused with the
// system's reason.  Without `fifoToo` the open never waits, and what was
// opened is looked at again, so nothing swapped in between is read.
// readBoundedFd() reads an open descriptor (standard
// input) to its end under the same bound, whatever it is.  Neither
// throws: a failed allocation is a refusal too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace rte::util {

std::optional<std::string> readWhole(const std::string& path,
                                     std::string& cause);

std::optional<std::string> readBounded(const std::string& path,
                                       std::size_t maxBytes, bool fifoToo,
                                       std::string& cause);
std::optional<std::string> readBoundedFd(int fd, std::size_t maxBytes,
                                         std::string& cause);

}  // namespace rte::util

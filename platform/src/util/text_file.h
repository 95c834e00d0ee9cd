// Reading a whole text file (a resource file, a script) into memory.
//
// Contract: readWhole() returns every byte of `path`, in order, unchanged
// (no line-end translation).  When the file cannot be opened it returns
// nothing and sets `cause` to the system's reason ("No such file or
// directory"); when it opens but reading fails, `cause` is "cannot be
// read".  It prints nothing: the caller names the file in its own message.
#pragma once

#include <optional>
#include <string>

namespace rte::util {

std::optional<std::string> readWhole(const std::string& path,
                                     std::string& cause);

}  // namespace rte::util

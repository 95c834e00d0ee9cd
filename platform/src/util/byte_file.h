// Files of bytes: what ArrayToFile and FileToArray store for data type 8
// (unsigned bytes) in a text file, and what GetFileInfo reports.
//
// The layout is the bytes themselves, in order: no header, no separators,
// no line ends.  A saved capture table is therefore plain text that any
// editor opens, and it reads back byte for byte.
//
// Contract:
//  - writeAtomically() replaces `path` with exactly `bytes`, or leaves it
//    as it was: the bytes go to a new temporary file in the same folder
//    (created exclusively, never an existing one), which is flushed to
//    disk, renamed over the target, and the folder flushed.  An existing
//    target keeps its permission bits.  A symbolic link is followed (the
//    link stays, the file it names is replaced); a target that is neither
//    a file nor a folder (a FIFO, a device) is refused, left as it was.  Returns 0, or kFileError after one
//    line on stderr naming the file and the cause; the temporary file is
//    then removed.  A failure after the rename (flushing the folder) is
//    still a failure: the new file is in place but may not be on disk.
//  - readInto() reads at most buffer.size() bytes from the start of `path`
//    and returns how many it read (fewer at the end of the file); the rest
//    of the buffer is untouched.  kFileError, with one line on stderr, when
//    the file cannot be opened or read, or is not a regular file (a
//    folder, a FIFO, a device): the open never waits for a writer.
//  - info() returns 1 and the size in bytes when `path` names something
//    that exists, 0 (size 0) when it does not (or a folder on its way is a
//    file), kFileError (size 0) for any other failure, e.g. a symbolic
//    link loop or a name too long.  It prints nothing.
#pragma once

#include <span>
#include <string>

namespace rte::util {

inline constexpr int kFileError = -1;

int writeAtomically(const std::string& path,
                    std::span<const unsigned char> bytes);
int readInto(const std::string& path, std::span<unsigned char> buffer);
int info(const std::string& path, long& size);

}  // namespace rte::util

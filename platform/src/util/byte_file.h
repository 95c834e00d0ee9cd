// Files of bytes: what ArrayToFile and FileToArray store for data type 8
// (unsigned bytes) in a text file, and what GetFileInfo reports.
//
// The layout is the bytes themselves, in order: no header, no separators,
// no line ends.  A saved capture table is therefore plain text that any
// editor opens, and it reads back byte for byte.
//
// Contract:
//  - writeAtomically() replaces `path` with exactly `bytes`, or leaves it
//    as it was.  It may replace exactly what a plain open of `path` for
//    writing may write: the kernel opens the target (never truncating
//    it), so permissions and the rules on following links are its own; a
//    link is followed only where the kernel follows it (the link stays,
//    the file it names is replaced).  A folder, or something that is
//    neither file nor folder (a FIFO, a device), is refused without being
//    opened.  The bytes go to an unnamed file in the target's folder
//    (atomic_write.cpp), never readable more widely than the final file,
//    flushed to disk, then named and renamed over the target; a process
//    killed half way leaves no file behind.  A replaced file keeps its
//    permission bits, and its owner and group where the user may keep
//    them.  Returns 0, or kFileError after one report naming the file
//    (subject), the errno and the cause; the target is then as it was.  Once
//    the rename is done the save has succeeded: an owner or group that could
//    not be kept, other hard links that keep the earlier text, and a folder
//    that cannot be flushed are each told by a report of code kOk.
//  - readInto() reads at most buffer.size() bytes from the start of `path`
//    and returns how many it read (fewer at the end of the file); the rest
//    of the buffer is untouched.  kFileError, with one report, when
//    the file cannot be opened or read, or is not a regular file (a
//    folder, a FIFO, a device): the open never waits for a writer.
//  - info() returns 1 and the size in bytes when `path` names something
//    that exists, 0 (size 0) when it does not (or a folder on its way is a
//    file), kFileError (size 0) for any other failure, e.g. a symbolic
//    link loop or a name too long.  It prints nothing.
#pragma once

#include <span>
#include <string>

#include "util/diagnostics.h"

namespace rte::util {

// Failures (code kFileError) and the notices after a save that succeeded
// (code kOk) are reported to `d`; null: stderr.
int writeAtomically(const std::string& path,
                    std::span<const unsigned char> bytes,
                    Diagnostics* d = nullptr);
int readInto(const std::string& path, std::span<unsigned char> buffer,
             Diagnostics* d = nullptr);
int info(const std::string& path, long& size);

}  // namespace rte::util

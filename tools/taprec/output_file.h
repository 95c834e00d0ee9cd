// The file a recording goes to, opened so that nothing the user kept is
// destroyed by mistake.
//
// Contract:
//  - openOutput() returns a descriptor open for writing (close-on-exec),
//    or -1 with `why` naming the file and the cause.
//  - A name that does not exist is created new (O_CREAT|O_EXCL, mode 0666
//    less the umask): never through a symbolic link, never onto a file
//    that appeared meanwhile.
//  - An existing regular file, or a symbolic link to one or to nothing,
//    is refused (an earlier recording) unless `force`; with `force` the
//    name is removed (the link, not what it points at) and created anew
//    as above.
//  - An existing file that is not a regular file (a terminal, a pipe,
//    /dev/null, /dev/full) is written to as it is: writing there destroys
//    nothing.  Anything but a directory is taken, reached through links
//    or not, and if what is opened turns out to be a regular file after
//    all (a link swapped in meanwhile) it is closed untouched and refused
//    as above.
#pragma once

#include <string>

namespace taprec {

int openOutput(const std::string& path, bool force, std::string& why);

}  // namespace taprec

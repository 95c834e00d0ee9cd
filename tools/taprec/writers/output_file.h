// The file a recording goes to, opened so that nothing the user kept is
// destroyed by mistake, no serial line is written to, and no wait is one
// a signal cannot end.
//
// Contract:
//  - standardDescriptor() tells a path that names one of the process's
//    own descriptors: /dev/stdout (1), /dev/stderr (2), /dev/stdin (0),
//    /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N and /proc/PID/fd/N
//    of this process, by name or through symbolic links that lead there
//    (at most 16).  N, or -1.  Such an output is written to as the
//    descriptor is (never opened anew, never unlinked, never truncated).
//  - OutputFile::prepare() makes the output ready before the ports are
//    opened.  It returns the file, or nothing with `why` (the path and
//    the cause, one line) and `status` (2 for an output that is a
//    terminal or one of the recorded devices, 1 for the rest):
//     - a name that does not exist is created new (O_CREAT|O_EXCL, mode
//       0666 less the umask): never through a symbolic link, never onto
//       a file that appeared meanwhile;
//     - an existing regular file is refused (an earlier recording) unless
//       `force`; with `force` it is opened for writing as it is (so a
//       file the user could not write is refused), locked, and emptied
//       only by commit(): its mode, owner, group and other names stay.
//       A symbolic link is never replaced: to a regular file or to
//       nothing it is refused, with or without `force`;
//     - a FIFO is opened without blocking; with no reader yet, prepare()
//       says so once on `notice` and calls `pause` (which waits up to the
//       time given and returns false once a signal or the recording's
//       time ends the wait) between tries every 50 ms;
//     - a device, or a link to one, is opened as it is (O_NONBLOCK, no
//       controlling terminal), a socket is refused by the open;
//     - any terminal named by a path is refused, and so is any output
//       (standard output included) that is one of `devices` (compared by
//       device number, never by name); a terminal as standard output is
//       the live view and is taken;
//     - a folder is refused.
//    Every regular file it writes (new or replaced) is held with an
//    exclusive flock() for as long as the OutputFile lives: a second
//    recorder's --force onto it is refused while the first records.
//  - commit() is called once the ports are open: a replaced file is
//    emptied then.  abandon() is called instead when they did not open:
//    a file prepare() created is removed again (if its name still holds
//    it), a file to replace is left as it was.
//  - endCheck() is "" while the path still names the file written; else
//    one line: removed, or replaced (renamed: its new name in the same
//    folder when it is there).  Descriptors and devices always pass.
//  - The descriptor is close-on-exec; the OutputFile closes what it
//    opened (close() reports the errno of a failing close, 0 otherwise),
//    never a standard descriptor it was given.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "record/record.h"

namespace taprec {

int standardDescriptor(const std::string& path);

class OutputFile {
public:
    // Waits up to the time given; false once the wait must end (a signal,
    // the recording's time up).
    using Pause = std::function<bool(Nanos)>;
    using Notice = std::function<void(const std::string&)>;

    // `path` empty: standard output.
    static std::optional<OutputFile> prepare(const std::string& path,
                                             bool force,
                                             const std::string (&devices)[2],
                                             const Pause& pause,
                                             const Notice& notice,
                                             std::string& why, int& status);
    OutputFile(OutputFile&& o) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();

    int fd() const { return fd_; }
    bool commit(std::string& why);
    void abandon();
    std::string endCheck() const;
    int close();

private:
    OutputFile() = default;

    std::string path_;  // "" for a descriptor given
    int fd_ = -1;
    bool owned_ = false;     // opened here, closed here
    bool created_ = false;   // made new by prepare()
    bool replaces_ = false;  // an existing file, emptied by commit()
    bool named_ = false;     // a regular file reached by path_
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

}  // namespace taprec

/*
 * Opens the recording's file in two stages. A loop first tries to create the name new and, when
 * something holds it, decides by its kind whether to refuse it, remove it and try again, or leave
 * the loop. What leaves is opened as it stands and checked once more through the descriptor.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace taprec {

namespace {

std::string failed(const std::string& path, const char* what, int err) {
    return path + ": " + what + ": " + std::strerror(err);
}

std::string exists(const std::string& path) {
    return path +
           ": the file exists (an earlier recording?); give --force to "
           "replace it, or another name";
}

}  // namespace

int openOutput(const std::string& path, bool force, std::string& why) {
    // The second round serves a name that was removed or had vanished. A file found in that round
    // is refused even with `force`, so at most one file is ever removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            why = failed(path, "cannot create", errno);
            return -1;
        }
        struct stat st {};
        // lstat looks at the link itself, where stat would follow it.
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile: create it
            why = failed(path, "cannot look at", errno);
            return -1;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link to a device (/dev/stdout) replaces nothing: written
            // through.  A link to a file or to nothing is a name to keep.
            struct stat target {};
            if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
                st = target;
        }
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            if (!force || attempt > 0) {
                why = exists(path);
                return -1;
            }
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                why = failed(path, "cannot replace", errno);
                return -1;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            why = path + ": is a folder";
            return -1;
        }
        break;  // a device, a pipe or a socket: written as it is
    }
    // Without O_CREAT and O_TRUNC, a regular file that took the name meanwhile keeps its content.
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = failed(path, "cannot open", errno);
        return -1;
    }
    struct stat st {};
    // Asks about the open descriptor, as the name may have changed hands since lstat.
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        ::close(fd);
        why = exists(path);
        return -1;
    }
    return fd;
}

}  // namespace taprec

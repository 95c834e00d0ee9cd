#include "util/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/diagnostics.h"
#include "util/unique_fd.h"

namespace rte::util {

bool writeAll(int fd, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A write() that returns 0 sets no errno, so a stale value would otherwise be
            // reported.
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeRegularFile(const std::string& path, std::string_view bytes,
                      std::string& why) {
    // Not truncated at the open: only once it is known to be a regular
    // file is anything of it given up.
    UniqueFd fd(::open(
        path.c_str(),
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
        0644));
    if (!fd.valid()) {
        const int err = errno;
        // ELOOP: a link at the name; ENXIO: a FIFO no one reads.
        why = err == ELOOP   ? "a symbolic link, not written through"
              : err == ENXIO ? "not a regular file"
                             : std::string(errnoText(err));
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }
    if (::ftruncate(fd.get(), 0) != 0 || !writeAll(fd.get(), bytes) ||
        ::close(fd.release()) != 0) {
        why = std::string(errnoText(errno));
        return false;
    }
    return true;
}

}  // namespace rte::util

/*
 * Loops over write(), each call starting at the first byte not yet taken.
 */
#include "util/write_all.h"

#include <unistd.h>

#include <cerrno>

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

}  // namespace rte::util

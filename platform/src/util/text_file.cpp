/*
 * Reads a file into one string; a failure gives an empty optional and a cause in words.
 * readWhole() has no size limit. readBounded() checks the file's kind and size, then hands its
 * descriptor to readBoundedFd(), which counts the bytes that really arrive.
 */
#include "util/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <new>
#include <sstream>

#include "util/diagnostics.h"
#include "util/unique_fd.h"

namespace rte::util {

std::optional<std::string> readWhole(const std::string& path,
                                     std::string& cause) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        cause = errnoText(errno);
        return std::nullopt;
    }
    std::ostringstream all;
    // An empty file sets failbit on `all`, not badbit on `in`, so it gives an empty string rather
    // than a failure.
    all << in.rdbuf();
    if (in.bad()) {
        cause = "cannot be read";
        return std::nullopt;
    }
    return std::move(all).str();
}

// Reads from the descriptor's current position and leaves it open: closing it stays with the
// caller.
std::optional<std::string> readBoundedFd(int fd, std::size_t maxBytes,
                                         std::string& cause) {
    try {
        std::string text;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // A signal came before any byte did; nothing is lost by reading again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                cause = std::string("cannot be read (") +
                        std::string(errnoText(errno)) + ")";
                return std::nullopt;
            }
            if (n == 0) return text;
            // Tested before the append, so text never outgrows the limit: with maxBytes 10 and 8
            // bytes held, 2 more are taken and 3 refused.
            if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
                cause = "longer than " + std::to_string(maxBytes) + " bytes";
                return std::nullopt;
            }
            text.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        cause = "too large to be read into memory";
        return std::nullopt;
    }
}

std::optional<std::string> readBounded(const std::string& path,
                                       std::size_t maxBytes, bool fifoToo,
                                       std::string& cause) {
    // Looked at before the open: a device is never opened (a terminal
    // could become ours, a tape could rewind).
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        cause = errnoText(errno);
        return std::nullopt;
    }
    // Sets cause as well as answering; it serves both looks, by path and by descriptor.
    auto refusedKind = [&](const struct stat& s) {
        if (S_ISREG(s.st_mode) || (fifoToo && S_ISFIFO(s.st_mode)))
            return false;
        cause = S_ISDIR(s.st_mode) ? "a folder, not a file"
                : fifoToo          ? "not a regular file nor a FIFO"
                                   : "not a regular file";
        return true;
    };
    if (refusedKind(st)) return std::nullopt;
    // Without waiting where no writer is needed: a regular file swapped in
    // for a FIFO or a device between the look and the open must not hold
    // the open.  A FIFO taken on purpose waits for its writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY |
                                         (fifoToo ? 0 : O_NONBLOCK)));
    if (!fd.valid()) {
        cause = errnoText(errno);
        return std::nullopt;
    }
    // Asks about the file actually opened, since the path may have come to name another one after
    // the first look.
    if (::fstat(fd.get(), &st) != 0 || refusedKind(st)) {
        if (cause.empty()) cause = "cannot be read";
        return std::nullopt;
    }
    // Spares reading a file already known to be too long. A FIFO's size says nothing of what will
    // come, and a file can still grow, so readBoundedFd() keeps its own count.
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) >
                                   static_cast<unsigned long long>(maxBytes)) {
        cause = "longer than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    return readBoundedFd(fd.get(), maxBytes, cause);
}

}  // namespace rte::util

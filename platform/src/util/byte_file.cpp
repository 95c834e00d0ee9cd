#include "util/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/diagnostics.h"
#include "util/unique_fd.h"

namespace rte::util {

namespace {

int refuse(Diagnostics* d, const std::string& path, int err,
           std::string_view what = {}) {
    return tellFailure(d, kFileError, path, err, what);
}

}  // namespace

int readInto(const std::string& path, std::span<unsigned char> buffer,
             Diagnostics* d) {
    // Opened without waiting: a FIFO would otherwise hold the open until
    // some writer came, and a terminal until its line came up.  Only a
    // regular file is read; nothing else is a capture file (and a terminal
    // opened to be refused must not become the controlling one).
    UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return refuse(d, path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) < 0) return refuse(d, path, errno);
    if (S_ISDIR(st.st_mode)) return refuse(d, path, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        tell(d, {.code = kFileError,
                 .subject = path,
                 .cause = "not a regular file"});
        return kFileError;
    }
    std::size_t got = 0;
    while (got < buffer.size()) {
        ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(d, path, errno, "cannot read");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<int>(got);
}

int info(const std::string& path, long& size) {
    size = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        size = static_cast<long>(st.st_size);
        return 1;
    }
    return (errno == ENOENT || errno == ENOTDIR) ? 0 : kFileError;
}

}  // namespace rte::util

#include "util/byte_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "util/report.h"
#include "util/unique_fd.h"
#include "util/write_all.h"

namespace rte::util {

namespace {

int refuse(const std::string& path, int err, std::string_view what = {}) {
    std::string line = path + ": ";
    if (!what.empty()) (line += what) += ": ";
    line += errnoText(err);
    reportLine(line);
    return kFileError;
}

// A new file next to the target, made exclusively: O_EXCL never opens a
// file that was already there (another writer's, or a planted link).
UniqueFd createTemporary(const std::string& folder, const std::string& base,
                         std::string& tempPath) {
    // Keep the name within NAME_MAX whatever the target's length.
    const std::string stem = "." + base.substr(0, 200) + ".tmp";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long r = 0;
        if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r)
            r ^= static_cast<unsigned long long>(::getpid()) *
                     0x9E3779B97F4A7C15ULL +
                 static_cast<unsigned long long>(attempt);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%012llx", r & 0xFFFFFFFFFFFFULL);
        tempPath = folder + "/" + stem + suffix;
        // 0666 less the umask: the mode a file saved by the user gets.
        UniqueFd fd(::open(tempPath.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.valid() || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return UniqueFd();
}

}  // namespace

int writeAtomically(const std::string& path,
                    std::span<const unsigned char> bytes) {
    // A symbolic link is followed, as a plain write would: the link stays
    // and the file it names is replaced.  Anything there that is neither a
    // file nor a folder (a FIFO, a device) is refused, never replaced by a
    // file of its name.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return refuse(path, errno, "cannot follow the link");
        target = real;
        std::free(real);
    }
    // What is there now: its type decides whether it may be replaced, and
    // a file keeps its permission bits.
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        reportLine(path + ": not a regular file");
        return kFileError;
    }
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                            : target.substr(0, slash);
    const std::string base =
        slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty() || base == "." || base == "..")
        return refuse(path, EISDIR);

    std::string temp;
    UniqueFd fd = createTemporary(folder, base, temp);
    if (!fd.valid())
        return refuse(path, errno, "cannot create a temporary file");

    auto abandon = [&](std::string_view what) {
        const int err = errno;
        fd.close();
        ::unlink(temp.c_str());
        return refuse(path, err, what);
    };

    if (!writeAll(fd.get(), bytes)) return abandon("cannot write");
    if (exists && S_ISREG(st.st_mode) &&
        ::fchmod(fd.get(), st.st_mode & 07777) < 0)
        return abandon("cannot keep the file's permissions");
    if (::fsync(fd.get()) < 0) return abandon("cannot flush to disk");
    if (::close(fd.release()) < 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return refuse(path, err, "cannot write");
    }
    if (::rename(temp.c_str(), target.c_str()) < 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return refuse(path, err);
    }
    // The rename is only durable once the folder itself is on disk.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || ::fsync(dir.get()) < 0)
        return refuse(path, errno, "written, but the folder cannot be flushed");
    return 0;
}

int readInto(const std::string& path, std::span<unsigned char> buffer) {
    // Opened without waiting: a FIFO would otherwise hold the open until
    // some writer came, and a terminal until its line came up.  Only a
    // regular file is read; nothing else is a capture file (and a terminal
    // opened to be refused must not become the controlling one).
    UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return refuse(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) < 0) return refuse(path, errno);
    if (S_ISDIR(st.st_mode)) return refuse(path, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        reportLine(path + ": not a regular file");
        return kFileError;
    }
    std::size_t got = 0;
    while (got < buffer.size()) {
        ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(path, errno, "cannot read");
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

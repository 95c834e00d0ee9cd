/*
 * Turns an output path into an open descriptor and keeps that file's identity until the recording
 * ends. prepare() first asks standardDescriptor() whether the path is one of the process's own
 * descriptors, then tries to create the file, and only when the name is taken looks at what holds
 * it. It fills the flags and the device and inode pair that the later calls go by. commit() has to
 * run before the first byte is written, or abandon() in its place; endCheck() compares the path
 * with the stored pair and learns most while the descriptor is still open.
 */
#include "writers/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace taprec {

namespace {

// In nanoseconds: 50 ms between two tries at a pipe that has no reader.
constexpr Nanos kFifoRetry = 50'000'000;

// The error number comes in as an argument, so callers read errno before any string is built that
// could change it.
std::string failed(const std::string& path, const char* what, int err) {
    return path + ": " + what + ": " + std::strerror(err);
}

std::string exists(const std::string& path) {
    return path +
           ": the file exists (an earlier recording?); give --force to "
           "replace it, or another name";
}

std::string aLink(const std::string& path) {
    return path +
           ": is a symbolic link; --force replaces only a regular file, "
           "never a link: name the file itself";
}

// N from "PREFIXN" with N all digits, else -1.
int numberAfter(const std::string& path, const std::string& prefix) {
    // A bare prefix with nothing after it is no number either, hence <= and not <.
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix))
        return -1;
    const std::string digits = path.substr(prefix.size());
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    // "/dev/fd/12" leaves "12": 1, then 1 * 10 + 2 = 12.
    if (digits.size() > 9) return -1;
    int n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

int descriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string& prefix :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
          std::string("/proc/thread-self/fd/"),
          "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
        if (const int n = numberAfter(path, prefix); n >= 0) return n;
    }
    return -1;
}

// A terminal's device number, told without opening it: opening a serial
// port raises its modem lines.  The kernel's tty class in sysfs where it
// is there; pseudo-terminals have no entry in it, so their numbers (and
// those of the common serial drivers) are known as well.
bool isTerminalDevice(dev_t rdev) {
    const unsigned major = ::major(rdev);
    if (major == 4 || major == 5 || (major >= 136 && major <= 143) ||
        major == 2 || major == 3 || major == 166 || major == 188 ||
        major == 204 || major == 229)
        return true;
    // For major 240, minor 3 this reads the link /sys/dev/char/240:3/subsystem, whose last path
    // component names the device's class.
    const std::string sys = "/sys/dev/char/" + std::to_string(major) + ":" +
                            std::to_string(::minor(rdev)) + "/subsystem";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(sys.c_str(), target, sizeof target - 1);
    // No entry or an unreadable one counts as not a terminal here; prepare() asks isatty() again
    // once the device is open.
    if (n <= 0) return false;
    const std::string t(target, static_cast<std::size_t>(n));
    return t.size() >= 4 && t.compare(t.size() - 4, 4, "/tty") == 0;
}

// Which recorded device (1, 2) has the device number `rdev`; 0 for none.
int recordedDevice(dev_t rdev, const std::string (&devices)[2]) {
    // stat() follows links, so a port given by an alias still matches. An empty name or a device
    // that is gone is passed over.
    for (int i = 0; i < 2; ++i) {
        struct stat st {};
        if (!devices[i].empty() && ::stat(devices[i].c_str(), &st) == 0 &&
            S_ISCHR(st.st_mode) && st.st_rdev == rdev)
            return i + 1;
    }
    return 0;
}

// `com` is what recordedDevice() returned and must be 1 or 2, since it indexes `devices`.
std::string ontoALine(const std::string& path, int com,
                      const std::string (&devices)[2]) {
    return path + ": is COM" + std::to_string(com) + "'s device (" +
           devices[com - 1] +
           "); a recording is never written onto a line it records";
}

std::string ontoATerminal(const std::string& path) {
    return path +
           ": is a terminal (a serial line?); a recording is never written "
           "onto one: leave out -o to see it on this terminal";
}

}  // namespace

int standardDescriptor(const std::string& path) {
    std::string p = path;
    for (int hop = 0; hop <= 16; ++hop) {
        // Tested before the link is read: /dev/stdout is itself a link, and following it would
        // lead past the descriptor to whatever that has open.
        if (const int n = descriptorNamed(p); n >= 0) return n;
        char target[PATH_MAX];
        const ssize_t k = ::readlink(p.c_str(), target, sizeof target - 1);
        // Not a link, or not there: the chain ends at an ordinary name, which prepare() then
        // handles as a path.
        if (k <= 0) return -1;
        std::string t(target, static_cast<std::size_t>(k));
        // A relative target counts from the folder of the link, not from the working directory:
        // /tmp/out pointing to "a/b" becomes "/tmp/a/b".
        if (t[0] != '/') {
            const auto slash = p.rfind('/');
            t = (slash == std::string::npos ? "" : p.substr(0, slash + 1)) + t;
        }
        p = t;
    }
    // Reached by a chain that is too long or runs in a circle; the hop limit is what ends the
    // loop.
    return -1;
}

std::optional<OutputFile> OutputFile::prepare(
    const std::string& path, bool force, const std::string (&devices)[2],
    const Pause& pause, const Notice& notice, std::string& why, int& status) {
    // The default for the refusals below; those for a terminal or a recorded device set 2 before
    // they return.
    status = 1;
    OutputFile f;
    f.path_ = path;
    const int given = path.empty() ? 1 : standardDescriptor(path);
    const std::string name = path.empty() ? "standard output" : path;
    if (given >= 0) {
        // F_GETFL does two jobs: it fails on a descriptor that is not open, and its access mode
        // tells whether writing is possible.
        const int fl = ::fcntl(given, F_GETFL);
        if (fl < 0) {
            why =
                name + ": descriptor " + std::to_string(given) + " is not open";
            return std::nullopt;
        }
        if ((fl & O_ACCMODE) == O_RDONLY) {
            why = name + ": descriptor " + std::to_string(given) +
                  " is not open for writing";
            return std::nullopt;
        }
        struct stat st {};
        // Only a recorded device is refused here. A terminal passes, because it may be the live
        // view on standard output.
        if (::fstat(given, &st) == 0 && S_ISCHR(st.st_mode)) {
            if (const int com = recordedDevice(st.st_rdev, devices)) {
                why = ontoALine(name, com, devices);
                status = 2;
                return std::nullopt;
            }
        }
        // owned_ and named_ stay false, so close() leaves the descriptor open and endCheck() has
        // no name to compare.
        f.path_.clear();
        f.fd_ = given;
        return f;
    }
    // Each `continue` below means the name changed between two looks at it. Starting over judges
    // the new state afresh, and three rounds keep a name that keeps changing from holding the
    // program here.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_EXCL makes the test for the name and the creation one step. It also fails with EEXIST
        // on a symbolic link, even one that leads nowhere.
        const int made =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made >= 0) {
            f.fd_ = made;
            f.owned_ = f.created_ = f.named_ = true;
            struct stat st {};
            // The device and inode pair identifies the file whatever its name becomes; abandon()
            // and endCheck() compare against it.
            if (::fstat(made, &st) == 0) {
                f.dev_ = st.st_dev;
                f.ino_ = st.st_ino;
            }
            (void)::flock(made, LOCK_EX | LOCK_NB);  // new: nobody holds it
            return f;
        }
        if (errno != EEXIST) {
            why = failed(path, "cannot create", errno);
            return std::nullopt;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile: create it
            why = failed(path, "cannot look at", errno);
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link to a device or a pipe replaces nothing: written
            // through.  A link to a file or to nothing is a name to keep.
            struct stat target {};
            if (::stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode)) {
                why = force ? aLink(path) : exists(path);
                return std::nullopt;
            }
            // From here on `st` describes the link's target, so the checks below judge the device
            // or pipe itself.
            st = target;
        }
        if (S_ISDIR(st.st_mode)) {
            why = path + ": is a folder";
            return std::nullopt;
        }
        if (S_ISREG(st.st_mode)) {
            if (!force) {
                why = exists(path);
                return std::nullopt;
            }
            // Written as it is, so its mode, owner and other names stay,
            // and only a file the user may write is replaced.
            const int old = ::open(
                path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            if (old < 0) {
                // Removed since the lstat(): the next round can create it.
                if (errno == ENOENT) continue;
                // ELOOP is how O_NOFOLLOW reports that a link has taken the file's place since the
                // lstat().
                why = errno == ELOOP ? aLink(path)
                                     : failed(path, "cannot replace", errno);
                return std::nullopt;
            }
            struct stat now {};
            // Asks the opened file, not the name, since the name may have come to mean something
            // else before the open.
            if (::fstat(old, &now) != 0 || !S_ISREG(now.st_mode)) {
                ::close(old);
                continue;  // swapped meanwhile: look again
            }
            // Taken before anything is changed, and without waiting. The lock belongs to the open
            // descriptor and goes when that is closed.
            if (::flock(old, LOCK_EX | LOCK_NB) != 0) {
                // Kept because the close() that follows may overwrite errno.
                const int err = errno;
                ::close(old);
                why = err == EWOULDBLOCK
                          ? path +
                                ": a running recording is being written to "
                                "it (its recorder holds the file's lock); "
                                "not replaced"
                          : failed(path, "cannot lock", err);
                return std::nullopt;
            }
            // The old contents are still whole at this point; replaces_ tells commit() to empty
            // the file later.
            f.fd_ = old;
            f.owned_ = f.replaces_ = f.named_ = true;
            f.dev_ = now.st_dev;
            f.ino_ = now.st_ino;
            return f;
        }
        if (S_ISCHR(st.st_mode)) {
            // Asked before the terminal test, so that a recorded serial port gets the message
            // naming its COM number.
            if (const int com = recordedDevice(st.st_rdev, devices)) {
                why = ontoALine(path, com, devices);
                status = 2;
                return std::nullopt;
            }
            if (isTerminalDevice(st.st_rdev)) {
                why = ontoATerminal(path);
                status = 2;
                return std::nullopt;
            }
        }
        // A device, a pipe: written to as it is, never waited on in open().
        int fd = -1;
        bool told = false;
        for (;;) {
            fd = ::open(path.c_str(),
                        O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            // With O_NONBLOCK a pipe that has no reader fails with ENXIO instead of blocking.
            // Success, another error, or ENXIO from something that is no pipe leaves the loop.
            if (fd >= 0 || errno != ENXIO || !S_ISFIFO(st.st_mode)) break;
            if (!told && notice)
                notice(path +
                       ": a pipe with no reader yet; waiting for one (a quit "
                       "signal or --seconds ends the wait)");
            told = true;
            // Without a `pause` function there is no wait: the first try without a reader is the
            // last. No descriptor is open here, so none is closed.
            if (!pause || !pause(kFifoRetry)) {
                why = path + ": no reader opened the pipe; nothing recorded";
                return std::nullopt;
            }
        }
        if (fd < 0) {
            why = failed(path, "cannot open", errno);
            return std::nullopt;
        }
        struct stat now {};
        // The name may have changed since it was looked at. A regular file opened on this path
        // would be written without the lock and without `force` having been asked.
        if (::fstat(fd, &now) != 0 || S_ISREG(now.st_mode) ||
            S_ISDIR(now.st_mode)) {
            ::close(fd);
            why = exists(path);  // a file swapped in meanwhile
            return std::nullopt;
        }
        // Second look, now at the opened device: isatty() finds terminals that their device number
        // did not give away.
        if (::isatty(fd) == 1 ||
            (S_ISCHR(now.st_mode) && recordedDevice(now.st_rdev, devices))) {
            ::close(fd);
            const int com = recordedDevice(now.st_rdev, devices);
            why = com ? ontoALine(path, com, devices) : ontoATerminal(path);
            status = 2;
            return std::nullopt;
        }
        // created_, replaces_ and named_ stay false, so commit(), abandon() and endCheck() neither
        // empty, remove nor look up a device or pipe.
        f.fd_ = fd;
        f.owned_ = true;
        return f;
    }
    why = path + ": changed while it was being opened; try again";
    return std::nullopt;
}

OutputFile::OutputFile(OutputFile&& o) noexcept
    : path_(std::move(o.path_)),
      fd_(o.fd_),
      owned_(o.owned_),
      created_(o.created_),
      replaces_(o.replaces_),
      named_(o.named_),
      dev_(o.dev_),
      ino_(o.ino_) {
    // The source gives up the descriptor; otherwise its destructor would close the one that now
    // belongs to the new object.
    o.fd_ = -1;
    o.owned_ = false;
}

OutputFile::~OutputFile() { (void)close(); }

int OutputFile::close() {
    int err = 0;
    // fd_ is forgotten even when closing fails, so a second call, such as the destructor's,
    // returns 0 and cannot hit a number reused since.
    if (owned_ && fd_ >= 0 && ::close(fd_) != 0) err = errno;
    fd_ = -1;
    owned_ = false;
    return err;
}

bool OutputFile::commit(std::string& why) {
    if (!replaces_) return true;
    // Anything written before this call would be lost. Both steps are needed: ftruncate() leaves
    // the file offset where it is.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        why = failed(path_, "cannot replace", errno);
        return false;
    }
    // A second commit() then leaves alone what has been recorded since.
    replaces_ = false;
    return true;
}

void OutputFile::abandon() {
    struct stat st {};
    // The name is removed only while it still leads to the created file; another file put there
    // since is kept. Comparing before close() matters, because an open file's inode number cannot
    // be given to a new one.
    if (created_ && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ &&
        st.st_ino == ino_)
        ::unlink(path_.c_str());
    created_ = false;
    (void)close();
}

std::string OutputFile::endCheck() const {
    if (!named_) return "";
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ &&
        st.st_ino == ino_)
        return "";
    struct stat own {};
    // No name is left anywhere, and the data lasts only until the descriptor closes. After close()
    // this cannot be told, and the last message below is given instead.
    if (fd_ >= 0 && ::fstat(fd_, &own) == 0 && own.st_nlink == 0)
        return path_ +
               ": was removed while recording; what was written to it is in "
               "no file any more";
    // Renamed (a log rotation) and perhaps a new file put in its place:
    // where it went in its folder, if it is there.
    const auto slash = path_.rfind('/');
    // The slash is kept so a name can be appended directly: "logs/a" gives "logs/", and a file
    // renamed to "a.1" is reported as "logs/a.1". A bare name searches "." and is reported without
    // a folder.
    const std::string dir =
        slash == std::string::npos ? "." : path_.substr(0, slash + 1);
    std::string now;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            struct stat s {};
            // The entry's inode number is a cheap first filter; fstatat() then confirms the device
            // as well. Links are not followed, so a symbolic link to the recording is not taken
            // for its new name.
            if (e->d_ino == ino_ &&
                ::fstatat(::dirfd(d), e->d_name, &s, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                s.st_dev == dev_ && s.st_ino == ino_) {
                now = (slash == std::string::npos ? "" : dir) + e->d_name;
                break;
            }
        }
        ::closedir(d);
    }
    if (!now.empty())
        return path_ + ": was renamed to " + now +
               " while recording; the recording is there, not under " + path_;
    return path_ +
           ": was moved or replaced while recording; what was written to it "
           "is no longer under that name";
}

}  // namespace taprec

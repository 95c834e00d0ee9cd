// writeAtomically(): replacing a file with new bytes so that, whatever
// happens, the path holds either the old text or the whole new one.
//
// Who may replace what is left to the kernel: the target is opened for
// writing (never truncated) exactly as a plain write would open it, so
// its permission bits, its attributes and the rules on following links
// (fs.protected_symlinks) decide as they decide for any program.  The file the
// kernel opened is the one replaced, found again through the descriptor, never
// by resolving the name by hand.
//
// The new bytes go to an unnamed file in the target's folder (O_TMPFILE),
// created with the target's permission bits: nobody can open it by name
// while it fills, and a process killed half way leaves nothing behind.
// Only when it is complete and on disk does it get a name, which is then
// renamed over the target.  Folders that cannot hold unnamed files get a
// hidden named one instead, made exclusively with the same bits; what a
// killed save left of those is removed by a later save of the same file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "util/byte_file.h"
#include "util/diagnostics.h"
#include "util/unique_fd.h"
#include "util/write_all.h"

namespace rte::util {

namespace {

int refuse(Diagnostics* d, const std::string& path, int err,
           std::string_view what = {}) {
    return tellFailure(d, kFileError, path, err, what);
}

int notARegularFile(Diagnostics* d, const std::string& path) {
    tell(d,
         {.code = kFileError, .subject = path, .cause = "not a regular file"});
    return kFileError;
}

// After the save succeeded: a notice, not a failure (code kOk).
void warn(Diagnostics* d, const std::string& path, std::string_view what,
          int err = 0) {
    std::string cause(what);
    if (err != 0) (cause += ": ") += errnoText(err);
    tell(d, {.subject = path, .err = err, .cause = std::move(cause)});
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Where the file behind `fd` lives, as the kernel resolved it: every link
// on the way already followed (or refused) by the open itself.
std::optional<std::string> locationOf(int fd) {
    char buf[4096];
    const ssize_t n = ::readlink(procPath(fd).c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/')
        return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

struct Place {
    UniqueFd folder;  // O_PATH: needs no read permission on the folder
    std::string folderName;
    std::string base;
};

// The folder and last name of `path`; false (errno set) when the folder
// cannot be reached or the path names no file at all ("dir/", "..").
bool placeOf(const std::string& path, Place& place) {
    const auto slash = path.rfind('/');
    place.folderName = slash == std::string::npos ? "."
                       : slash == 0               ? "/"
                                                  : path.substr(0, slash);
    place.base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (place.base.empty() || place.base == "." || place.base == "..") {
        errno = EISDIR;
        return false;
    }
    place.folder = UniqueFd(
        ::open(place.folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return place.folder.valid();
}

// The hidden names of a target's new files start so, and end in 12 hex
// digits.  Kept within NAME_MAX whatever the target's length.
std::string hiddenStem(const std::string& base) {
    return "." + base.substr(0, 200) + ".tmp";
}
constexpr std::size_t kSuffixDigits = 12;

// A hidden name for the finished file, next to the target.
std::string hiddenName(const std::string& base, int attempt) {
    unsigned long long r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r)
        r ^= static_cast<unsigned long long>(::getpid()) *
                 0x9E3779B97F4A7C15ULL +
             static_cast<unsigned long long>(attempt);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%012llx", r & 0xFFFFFFFFFFFFULL);
    return hiddenStem(base) + suffix;
}

// A save killed between naming its new file and the rename (or, where the
// file system has no unnamed files, while it wrote) leaves a hidden file
// of that name.  Such files of ours for this target are removed once they
// are older than any save takes; another user's, or a recent one (a save
// running now), are left alone.  A folder we may not read keeps them.
void removeStale(const Place& at) {
    constexpr time_t kStaleSeconds = 10 * 60;
    const int fd =
        ::openat(at.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const std::string stem = hiddenStem(at.base);
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.size() != stem.size() + kSuffixDigits ||
            name.substr(0, stem.size()) != stem ||
            name.substr(stem.size()).find_first_not_of("0123456789abcdef") !=
                std::string_view::npos)
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime > kStaleSeconds)
            ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(dir);
}

// The new file's contents before they have a name.
class NewFile {
public:
    // Unnamed when the folder's file system allows, else a hidden name
    // made exclusively (O_EXCL never opens a file that was already there:
    // another writer's, or a planted link).
    bool create(const Place& at, mode_t mode) {
        fd_ = UniqueFd(::openat(at.folder.get(), ".",
                                O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd_.valid()) return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;  // a refusal, not a missing feature
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = hiddenName(at.base, attempt);
            fd_ = UniqueFd(::openat(
                at.folder.get(), name_.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (fd_.valid() || errno != EEXIST) break;
        }
        if (!fd_.valid()) name_.clear();
        return fd_.valid();
    }

    int fd() const { return fd_.get(); }

    // Gives the finished file the hidden name (a named one has it).
    bool name(const Place& at) {
        if (!name_.empty()) return true;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string n = hiddenName(at.base, attempt);
            if (linkTo(at, n)) {
                name_ = n;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        errno = EEXIST;
        return false;
    }

    // Links the unnamed file in under `base`, failing with EEXIST when
    // something is there already.  A named one is linked and unlinked.
    bool linkTo(const Place& at, const std::string& base) {
        if (!name_.empty()) {
            if (::linkat(at.folder.get(), name_.c_str(), at.folder.get(),
                         base.c_str(), 0) < 0)
                return false;
            ::unlinkat(at.folder.get(), name_.c_str(), 0);
            name_.clear();
            return true;
        }
        // Through /proc any user may link an unnamed file they wrote; the
        // empty path needs a capability most users lack.
        if (::linkat(AT_FDCWD, procPath(fd_.get()).c_str(), at.folder.get(),
                     base.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST) return false;
        return ::linkat(fd_.get(), "", at.folder.get(), base.c_str(),
                        AT_EMPTY_PATH) == 0;
    }

    bool renameOver(const Place& at) {
        if (::renameat(at.folder.get(), name_.c_str(), at.folder.get(),
                       at.base.c_str()) < 0)
            return false;
        name_.clear();
        return true;
    }

    bool close() { return ::close(fd_.release()) == 0; }

    // Whatever has a name and is not the target goes.
    void discard(const Place& at) {
        const int err = errno;
        fd_.close();
        if (!name_.empty()) ::unlinkat(at.folder.get(), name_.c_str(), 0);
        name_.clear();
        errno = err;
    }

private:
    UniqueFd fd_;
    std::string name_;
};

// The file being replaced, as the kernel let us open it for writing.
struct Target {
    UniqueFd fd;
    struct stat st {};
    bool created = false;  // made empty here through a dangling link
};

// Opens `path` as a plain write of it would, without truncating: 1 with
// the file open, 0 when there is no file (nor a link to one), kFileError
// after the report.  Something that is neither a file nor a folder is
// refused before the open: a device must not even be opened (a terminal's
// open raises its lines).
int openTarget(Diagnostics* d, const std::string& path, Target& t) {
    struct stat pre {};
    if (::stat(path.c_str(), &pre) == 0) {
        if (S_ISDIR(pre.st_mode)) return refuse(d, path, EISDIR);
        if (!S_ISREG(pre.st_mode)) {
            return notARegularFile(d, path);
        }
    }
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    t.fd = UniqueFd(::open(path.c_str(), kFlags));
    if (!t.fd.valid() && errno == ENOENT) {
        struct stat l {};
        if (::lstat(path.c_str(), &l) != 0 || !S_ISLNK(l.st_mode))
            return 0;  // a new file (or a folder on the way is missing)
        // A link to nothing: a plain write makes the file it names, where
        // the kernel lets it follow the link.
        t.fd = UniqueFd(::open(path.c_str(), kFlags | O_CREAT, 0666));
        t.created = t.fd.valid();
    }
    if (!t.fd.valid()) return refuse(d, path, errno);
    if (::fstat(t.fd.get(), &t.st) < 0) return refuse(d, path, errno);
    if (!S_ISREG(t.st.st_mode)) {  // changed since the look before
        return notARegularFile(d, path);
    }
    return 1;
}

// Undoes the empty file a dangling link made, if it is still ours.
void removeCreated(const Target& t, const Place& at) {
    struct stat now {};
    if (t.created &&
        ::fstatat(at.folder.get(), at.base.c_str(), &now,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(now, t.st))
        ::unlinkat(at.folder.get(), at.base.c_str(), 0);
}

// Keeps the replaced file's owner and group where we may: root keeps
// both, a member of the file's group keeps the group.  Warnings name what
// could not be kept.
void keepOwner(int fd, const struct stat& old, std::string& lost) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
    struct stat now {};
    if (::fstat(fd, &now) < 0) return;
    const bool groupKept =
        now.st_gid == old.st_gid || ::fchown(fd, -1, old.st_gid) == 0;
    if (now.st_uid != old.st_uid)
        lost = groupKept ? "its owner" : "its owner and group";
    else if (!groupKept)
        lost = "its group";
}

}  // namespace

int writeAtomically(const std::string& path,
                    std::span<const unsigned char> bytes, Diagnostics* d) {
    Target target;
    const int there = openTarget(d, path, target);
    if (there < 0) return kFileError;

    // The folder and name to replace: those of the file the kernel
    // opened, or, for a new file, those of the path as given.
    Place at;
    if (there == 1) {
        std::optional<std::string> where = locationOf(target.fd.get());
        struct stat l {};
        // Without /proc only a path that is no link can be trusted to
        // name the file opened; the check below still applies.
        if (!where && ::lstat(path.c_str(), &l) == 0 && !S_ISLNK(l.st_mode))
            where = path;
        if (!where) return refuse(d, path, ENOENT, "cannot locate the file");
        if (!placeOf(*where, at)) return refuse(d, path, errno);
        struct stat named {};
        if (::fstatat(at.folder.get(), at.base.c_str(), &named,
                      AT_SYMLINK_NOFOLLOW) < 0 ||
            !sameFile(named, target.st))
            return refuse(d, path, ENOENT,
                          "the file moved while it was opened");
    } else if (!placeOf(path, at)) {
        return refuse(d, path, errno);
    }

    // The bits the file has (a new one: 0666 less the umask), from the
    // creation on; set exactly once the owner is settled.
    const mode_t bits = there == 1 ? target.st.st_mode & 07777 : 0666;
    NewFile fresh;
    if (!fresh.create(at, bits & 0777)) {
        const int err = errno;
        removeCreated(target, at);
        return refuse(d, path, err, "cannot create a temporary file");
    }
    auto abandon = [&](std::string_view what) {
        const int err = errno;
        fresh.discard(at);
        removeCreated(target, at);
        return refuse(d, path, err, what);
    };

    if (!writeAll(fresh.fd(), bytes)) return abandon("cannot write");
    std::string lost;
    if (there == 1) {
        keepOwner(fresh.fd(), target.st, lost);
        if (::fchmod(fresh.fd(), bits) < 0)
            return abandon("cannot keep the file's permissions");
    }
    if (::fsync(fresh.fd()) < 0) return abandon("cannot flush to disk");

    if (there == 1) {
        // A new name, then one rename over the old: the path never lacks
        // a whole file.
        if (!fresh.name(at)) return abandon("cannot name the new file");
        if (!fresh.close()) return abandon("cannot write");
        if (!fresh.renameOver(at)) return abandon("cannot replace the file");
    } else {
        // A file that appeared meanwhile is someone else's: left alone.
        if (!fresh.linkTo(at, at.base)) return abandon("cannot create");
        if (!fresh.close()) {
            const int err = errno;
            ::unlinkat(at.folder.get(), at.base.c_str(), 0);
            return refuse(d, path, err, "cannot write");
        }
    }

    // From here the new file is what the user has: what follows is told,
    // but the save has succeeded.
    if (!lost.empty())
        warn(d, path, "saved, but " + lost + " could not be kept", EPERM);
    if (there == 1 && target.st.st_nlink > 1)
        warn(d, path,
             "saved; its " + std::to_string(target.st.st_nlink - 1) +
                 " other name(s) (hard links) keep the earlier text");
    // The rename is only durable once the folder itself is on disk.
    UniqueFd dir(
        ::openat(at.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || ::fsync(dir.get()) < 0)
        warn(d, path, "saved, but the folder could not be flushed to disk",
             errno);
    removeStale(at);
    return 0;
}

}  // namespace rte::util

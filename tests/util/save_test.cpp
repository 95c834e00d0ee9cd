// Saves that never betray the user: writeAtomically() against planted
// links, other users watching the folder, files the user may not write,
// folders that cannot be flushed, other owners and other names of the
// file, and a process killed half way through.
//
// Most rows need two users: the test runs as root and does the part of
// the other user (nobody, 65534) in a child.  Not root, those rows are
// skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/report_log.h"
#include "util/byte_file.h"

namespace rte::util {
namespace {

constexpr uid_t kNobody = 65534;

std::span<const unsigned char> bytes(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

bool isRoot() { return ::geteuid() == 0; }

struct stat statOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok()) << tmp_.why();
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    }
    std::string path(const std::string& name) const {
        return dir_ + "/" + name;
    }
    // A folder `name` of the given mode, owned by `owner`.
    std::string folder(const std::string& name, mode_t mode,
                       uid_t owner = 0) const {
        const std::string f = path(name);
        EXPECT_EQ(::mkdir(f.c_str(), 0700), 0) << f;
        EXPECT_EQ(::chown(f.c_str(), owner, owner), 0) << f;
        EXPECT_EQ(::chmod(f.c_str(), mode), 0) << f;
        return f;
    }
    // A file holding `text`, of the given mode and owner (unchanged: the
    // test's own).
    static void file(const std::string& f, std::string_view text, mode_t mode,
                     uid_t owner = static_cast<uid_t>(-1)) {
        ASSERT_TRUE(test::writeWholeFile(f, text)) << f;
        if (owner != static_cast<uid_t>(-1)) {
            ASSERT_EQ(::chown(f.c_str(), owner, owner), 0) << f;
        }
        ASSERT_EQ(::chmod(f.c_str(), mode), 0) << f;
    }

    test::TempDir tmp_{"save-test"};
    const std::string& dir_ = tmp_.path;
};

// The kernel refuses to follow a link that another user planted in a
// sticky, world-writable folder (fs.protected_symlinks), so a save must
// not follow it either.  The setting is Debian's default; where it is off
// the test turns it on for its own run and back off afterwards.
class ProtectedSymlinks {
public:
    ProtectedSymlinks() {
        was_ = test::readWholeFile(kFile);
        if (was_.rfind('1', 0) == 0) {
            ok_ = true;
        } else if (isRoot() && test::writeWholeFile(kFile, "1\n")) {
            ok_ = changed_ = true;
        }
    }
    ~ProtectedSymlinks() {
        if (changed_) (void)test::writeWholeFile(kFile, was_);
    }
    ProtectedSymlinks(const ProtectedSymlinks&) = delete;
    ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
    bool ok() const { return ok_; }

private:
    static constexpr const char* kFile = "/proc/sys/fs/protected_symlinks";
    std::string was_;
    bool ok_ = false, changed_ = false;
};

TEST_F(SaveTest, ALinkTheKernelWouldNotFollowIsNotFollowed) {
    if (!isRoot()) GTEST_SKIP() << "needs root and a second user";
    ProtectedSymlinks protect;
    if (!protect.ok()) GTEST_SKIP() << "fs.protected_symlinks cannot be set";
    const std::string secret = folder("root", 0755) + "/secret.txt";
    file(secret, "root's own text", 0644, 0);
    struct Row {
        const char* what;
        mode_t folderMode;
        bool followed;
    };
    const Row rows[] = {
        // Planted by nobody where anyone may write: the kernel refuses.
        {"sticky world-writable folder", 01777, false},
        // The same link in nobody's own folder is followed as ever.
        {"the link owner's own folder", 0755, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string shared =
            folder(row.followed ? "own" : "shared", row.folderMode,
                   row.followed ? kNobody : 0);
        const std::string link = shared + "/capture.txt";
        ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
        file(secret, "root's own text", 0644, 0);

        test::ReportLog log;
        const int r = writeAtomically(link, bytes("planted"), log.sink());
        const std::string err = log.take();
        EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));  // the link stays
        if (row.followed) {
            EXPECT_EQ(r, 0) << err;
            EXPECT_EQ(test::readWholeFile(secret), "planted");
        } else {
            EXPECT_EQ(r, kFileError);
            EXPECT_EQ(err, link + ": Permission denied\n");
            EXPECT_EQ(test::readWholeFile(secret), "root's own text");
        }
        EXPECT_EQ(test::filesIn(shared),
                  std::vector<std::string>{"capture.txt"});  // no temp
    }
}

// Saves run as nobody: each is allowed exactly where nobody's plain open
// of the path for writing is, and a refused one leaves the file as it was.
TEST_F(SaveTest, ASaveIsAllowedExactlyWhereAPlainWriteIs) {
    if (!isRoot()) GTEST_SKIP() << "needs root and a second user";
    // nobody may write in `open`, and owns `nobodys`.
    const std::string open = folder("open", 0777);
    const std::string roots = folder("roots", 0755);
    const std::string nobodys = folder("nobodys", 0755, kNobody);
    struct Row {
        const char* what;
        mode_t mode;
        uid_t owner;
        bool viaLink;  // through a link in `open` owned by nobody
        bool saved;
    };
    const Row rows[] = {
        {"nobody's own file", 0644, kNobody, false, true},
        {"nobody's read-only file", 0444, kNobody, false, false},
        {"root's file, in a folder open to all", 0644, 0, false, false},
        {"root's file anyone may write", 0666, 0, false, true},
        {"a link to root's file in root's folder", 0644, 0, true, false},
        {"a link to nobody's file in nobody's folder", 0600, kNobody, true,
         true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "f" + std::to_string(++n) + ".txt";
        const std::string real = (!row.viaLink     ? open
                                  : row.owner == 0 ? roots
                                                   : nobodys) +
                                 "/" + name;
        file(real, "earlier capture", row.mode, row.owner);
        std::string target = real;
        if (row.viaLink) {
            target = open + "/link-" + name;
            ASSERT_EQ(::symlink(real.c_str(), target.c_str()), 0);
            ASSERT_EQ(::lchown(target.c_str(), kNobody, kNobody), 0);
        }
        // What the kernel says to a plain open for writing, and the save.
        const auto r = test::runInChild([&] {
            if (!test::dropToNobody()) return 10;
            const int fd = ::open(target.c_str(), O_WRONLY);
            if ((fd >= 0) != row.saved) return 11;
            if (fd >= 0) ::close(fd);
            const int w = writeAtomically(target, bytes("new"));
            return w == (row.saved ? 0 : kFileError) ? 0 : 12;
        });
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        EXPECT_EQ(test::readWholeFile(real),
                  row.saved ? "new" : "earlier capture");
        EXPECT_EQ(statOf(real).st_mode & 07777, row.mode);
        if (!row.saved) {
            EXPECT_EQ(statOf(real).st_uid, row.owner);
            EXPECT_EQ(r.stderrText, target + ": Permission denied\n");
        }
    }
    for (const std::string& f : {open, roots, nobodys})
        for (const std::string& name : test::filesIn(f))
            EXPECT_NE(name[0], '.') << f << ": a temporary file is left";
}

// nobody watches the folder while root saves a large capture meant for a
// file only root may read: no name that ever appears there may be opened.
TEST_F(SaveTest, AnotherUserCannotReadTheNewTextWhileItIsWritten) {
    if (!isRoot()) GTEST_SKIP() << "needs root and a second user";
    const std::string shared = folder("shared", 0755);
    const std::vector<unsigned char> big(64u << 20, 'R');
    struct Row {
        const char* what;
        bool exists;
        mode_t umask;
    };
    for (const Row& row : {Row{"replacing a 0600 file, umask 022", true, 022},
                           Row{"a new file, umask 077", false, 077}}) {
        SCOPED_TRACE(row.what);
        const std::string target = shared + "/capture.txt";
        ::unlink(target.c_str());
        if (row.exists) file(target, "private", 0600, 0);

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t watcher = ::fork();
        ASSERT_GE(watcher, 0);
        if (watcher == 0) {
            // Counts the names it could open, until the capture's own.
            ::close(ready[0]);
            const int in = ::inotify_init1(IN_CLOEXEC);
            if (!test::dropToNobody() || in < 0 ||
                ::inotify_add_watch(in, shared.c_str(),
                                    IN_CREATE | IN_MOVED_TO) < 0)
                ::_exit(100);
            (void)::write(ready[1], "r", 1);
            int opened = 0;
            for (;;) {
                pollfd p{in, POLLIN, 0};
                if (::poll(&p, 1, 60000) <= 0) ::_exit(101);
                alignas(inotify_event) char buf[4096];
                const ssize_t got = ::read(in, buf, sizeof buf);
                for (ssize_t i = 0; i < got;) {
                    const auto* ev = reinterpret_cast<inotify_event*>(buf + i);
                    const std::string name = ev->len ? ev->name : "";
                    const int fd =
                        ::open((shared + "/" + name).c_str(), O_RDONLY);
                    if (fd >= 0) {
                        ++opened;
                        ::close(fd);
                    }
                    if (name == "capture.txt") ::_exit(opened);
                    i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                }
            }
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);

        const mode_t was = ::umask(row.umask);
        const int r = writeAtomically(target, big);
        ::umask(was);
        int status = 0;
        ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
        EXPECT_EQ(r, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "names nobody could open";
        EXPECT_EQ(statOf(target).st_mode & 0777, 0600u);
        EXPECT_EQ(statOf(target).st_size, static_cast<off_t>(big.size()));
    }
}

// Killed in the middle of writing (the file-size limit stops the write,
// and the process is then killed outright): nothing is left but what was
// there before.
TEST_F(SaveTest, AProcessKilledHalfWayLeavesNoFileBehind) {
    const std::vector<unsigned char> big(4u << 20, 'T');
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "replacing a file" : "a new file");
        const std::string f = path(exists ? "old.txt" : "new.txt");
        if (exists) file(f, "earlier capture", 0644);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
            const rlimit small{1u << 20, 1u << 20};
            ::setrlimit(RLIMIT_FSIZE, &small);
            ::close(STDERR_FILENO);
            (void)writeAtomically(f, big);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "status " << status;
        if (exists) {
            EXPECT_EQ(test::filesIn(dir_), std::vector<std::string>{"old.txt"});
            EXPECT_EQ(test::readWholeFile(f), "earlier capture");
        } else {
            EXPECT_EQ(test::filesIn(dir_),
                      std::vector<std::string>{"old.txt"});  // none new
        }
    }
}

// What a killed save left behind under the hidden name (a file system
// without unnamed files, or a kill between the naming and the rename) goes
// with the next save of the file: only ours, only old ones, only that
// file's.
TEST_F(SaveTest, AnOldLeftoverOfAKilledSaveGoesWithTheNextSave) {
    const std::string f = path("capture.txt");
    file(f, "earlier capture", 0644);
    struct Row {
        const char* name;
        int ageSeconds;
        bool gone;
    };
    const Row rows[] = {
        {".capture.txt.tmp0123456789ab", 3600, true},
        {".capture.txt.tmpfedcba987654", 5, false},   // a save running now
        {".capture.txt.tmp0123456789", 3600, false},  // not our name
        {".other.txt.tmp0123456789ab", 3600, false},  // another file's
        {".capture.txt.tmp0123456789xy", 3600, false},
    };
    for (const Row& row : rows) {
        const std::string p = path(row.name);
        file(p, "left over", 0600);
        const timespec when[2] = {{::time(nullptr) - row.ageSeconds, 0},
                                  {::time(nullptr) - row.ageSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), when, 0), 0);
    }
    EXPECT_EQ(writeAtomically(f, bytes("new")), 0);
    for (const Row& row : rows)
        EXPECT_EQ(::access(path(row.name).c_str(), F_OK) != 0, row.gone)
            << row.name;
    EXPECT_EQ(test::readWholeFile(f), "new");
}

// Once the new file has its name the save has succeeded: what could not
// be done after that is told on stderr, and the result is 0.
TEST_F(SaveTest, WhatFollowsTheRenameIsToldButIsNoFailure) {
    if (!isRoot()) GTEST_SKIP() << "needs root and a second user";
    // nobody may write and search the folder, not read it: its flush fails.
    const std::string blind = folder("blind", 0300, kNobody);
    file(blind + "/old.txt", "earlier capture", 0640, kNobody);
    const std::string open = folder("open", 0777);
    file(open + "/root.txt", "earlier capture", 0666, 0);
    struct Row {
        std::string target;
        std::string told;
    };
    const std::string noFlush =
        ": saved, but the folder could not be flushed to disk: Permission "
        "denied\n";
    const Row rows[] = {
        {blind + "/old.txt", blind + "/old.txt" + noFlush},
        {blind + "/new.txt", blind + "/new.txt" + noFlush},
        {open + "/root.txt",
         open + "/root.txt: saved, but its owner and group could not be "
                "kept: Operation not permitted\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        const auto r = test::runInChild([&] {
            if (!test::dropToNobody()) return 10;
            return writeAtomically(row.target, bytes("new")) == 0 ? 0 : 11;
        });
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        EXPECT_EQ(r.stderrText, row.told);
        EXPECT_EQ(test::readWholeFile(row.target), "new");
    }
    EXPECT_EQ(statOf(open + "/root.txt").st_uid, kNobody);
    EXPECT_EQ(statOf(open + "/root.txt").st_mode & 07777, 0666u);
}

TEST_F(SaveTest, AReplacedFileKeepsItsOwnerAndGroup) {
    if (!isRoot()) GTEST_SKIP() << "needs root and a second user";
    const std::string f = path("nobody.txt");
    file(f, "earlier capture", 0640, kNobody);
    test::ReportLog log;
    EXPECT_EQ(writeAtomically(f, bytes("new"), log.sink()), 0);
    EXPECT_EQ(log.take(), "");
    const struct stat st = statOf(f);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::readWholeFile(f), "new");
}

// A file with other names: the name saved to gets the new text, the
// others keep the old one (a rename cannot reach them), and the user is
// told so.
TEST_F(SaveTest, OtherHardLinksAreToldOfAndKeepTheOldText) {
    const std::string f = path("capture.txt");
    const std::string other = path("copy.txt");
    file(f, "earlier capture", 0644);
    ASSERT_EQ(::link(f.c_str(), other.c_str()), 0);
    test::ReportLog log;
    EXPECT_EQ(writeAtomically(f, bytes("new"), log.sink()), 0);
    EXPECT_EQ(log.take(),
              f + ": saved; its 1 other name(s) (hard links) keep the "
                  "earlier text\n");
    EXPECT_EQ(test::readWholeFile(f), "new");
    EXPECT_EQ(test::readWholeFile(other), "earlier capture");
}

}  // namespace
}  // namespace rte::util

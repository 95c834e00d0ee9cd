// Where taprec's recording goes, as a user names it: never onto a line or
// a terminal, standard output by any of its names, a file another
// recorder holds, a file removed or renamed under it, a disk that fills
// in the middle of a record, a pipe nobody reads, and duotap's settings
// left unread when both ports are named.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "recording_csv.h"
#include "support/files.h"
#include "support/linesim_support.h"
#include "support/pty.h"
#include "support/taprec_run.h"
#include "writers/output.h"
#include "writers/output_file.h"

namespace rte::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Lines = TaprecLines;

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(TaprecOutput, ALineOrATerminalIsRefusedAndNothingReachesAnyLine) {
    TempDir dir("taprec-onto");
    Lines lines;
    PtyPair other;
    ASSERT_TRUE(lines.com1.ok() && lines.com2.ok() && other.ok());
    const std::string link = dir.file("com1");
    ASSERT_EQ(::symlink(lines.com1.slavePath().c_str(), link.c_str()), 0);
    struct Case {
        std::string name;
        std::vector<std::string> out;  // -o and --force, if any
        int stdoutFd;                  // -1: a file
        const char* cause;
    };
    const int com2Out =
        ::open(lines.com2.slavePath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(com2Out, 0);
    std::vector<Case> cases = {
        {"COM1 through a link", {"-o", link}, -1, "is COM1's device ("},
        {"COM2 by its own name, forced",
         {"-o", lines.com2.slavePath(), "--force"},
         -1,
         "is COM2's device ("},
        {"another pty", {"-o", other.slavePath()}, -1, "is a terminal"},
        {"standard output on COM2", {}, com2Out, "is COM2's device ("},
        {"/dev/stdout on COM2",
         {"-o", "/dev/stdout"},
         com2Out,
         "is COM2's device ("},
    };
    if (const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY); tty >= 0) {
        ::close(tty);
        cases.push_back({"/dev/tty", {"-o", "/dev/tty"}, -1, "is a terminal"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaprecRun run(dir.path, lines.args(c.out), {}, c.stdoutFd);
        EXPECT_EQ(run.finish(), 2);
        const std::string err = run.err();
        EXPECT_THAT(err, HasSubstr(c.cause));
        EXPECT_EQ(lineCount(err), 1) << err;
        EXPECT_THAT(err, Not(HasSubstr("recording COM1")));
    }
    ::close(com2Out);
    // Nothing of any of them reached a line or the other terminal.
    EXPECT_EQ(lines.com1.readMaster(50), "");
    EXPECT_EQ(lines.com2.readMaster(50), "");
    EXPECT_EQ(other.readMaster(50), "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    // A terminal that is no line recorded is the live view.
    TaprecRun live(dir.path, lines.args({"--seconds", "0.2"}), {},
                   other.slave());
    EXPECT_EQ(live.finish(), 0) << live.err();
    EXPECT_THAT(other.readMaster(2000), HasSubstr("# taprec recording"));
}

TEST(TaprecOutput, StandardOutputByAnyOfItsNamesIsWrittenAsItIs) {
    TempDir dir("taprec-stdout");
    Lines lines;
    ASSERT_EQ(::symlink("/proc/self/fd/1", dir.file("mine").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("mine").c_str(), dir.file("twice").c_str()),
              0);
    struct Case {
        std::string out;
        bool force;
    };
    std::vector<Case> cases = {
        {"/dev/stdout", false},    {"/dev/fd/1", false},
        {"/dev/fd/1", true},       {"/proc/self/fd/1", true},
        {dir.file("mine"), false}, {dir.file("mine"), true},
        {dir.file("twice"), true},
    };
    // As root, a fault here would remove the system's own /dev/stdout.
    if (::geteuid() != 0) cases.push_back({"/dev/stdout", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + (c.force ? " --force" : ""));
        const std::string file = dir.file("out.csv");
        ASSERT_TRUE(writeWholeFile(file, ""));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<std::string> a = {"-o", c.out, "--format", "csv"};
        if (c.force) a.push_back("--force");
        TaprecRun run(dir.path, lines.args(a), {}, fd);
        ::close(fd);
        ASSERT_TRUE(run.started()) << run.err();
        ASSERT_TRUE(lines.com1.write("\x42"));
        ASSERT_TRUE(run.waitFor([&] {
            return readWholeFile(file).ends_with(",COM1,R,66,0x42\n");
        })) << run.err();
        run.signal(SIGINT);
        EXPECT_EQ(run.finish(), 0) << run.err();
        EXPECT_THAT(readWholeFile(file),
                    HasSubstr(std::string(recording::kValueColumns) + "\n"));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("mine")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("twice")));
    EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));

    // A descriptor that is not open, or not for writing.
    const int readOnly = ::open("/dev/null", O_RDONLY);  // inherited
    ASSERT_GE(readOnly, 0);
    for (const auto& [out, cause] :
         std::vector<std::pair<std::string, std::string>>{
             {"/dev/fd/" + std::to_string(readOnly), "is not open for writing"},
             {"/proc/self/fd/987", "descriptor 987 is not open"}}) {
        SCOPED_TRACE(out);
        TaprecRun run(dir.path, lines.args({"-o", out}));
        EXPECT_EQ(run.finish(), 1);
        EXPECT_THAT(run.err(), HasSubstr(out + ": descriptor "));
        EXPECT_THAT(run.err(), HasSubstr(cause));
    }
    ::close(readOnly);
}

TEST(TaprecOutput, StandardDescriptorsAreToldByNameAndThroughLinks) {
    TempDir dir("taprec-names");
    ASSERT_EQ(::symlink("/proc/self/fd/4", dir.file("four").c_str()), 0);
    ASSERT_EQ(::symlink("four", dir.file("relative").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.file("null").c_str()), 0);
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/3";
    const struct {
        std::string path;
        int fd;
    } cases[] = {
        {"/dev/stdin", 0},
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/dev/fd/7", 7},
        {"/proc/self/fd/12", 12},
        {"/proc/thread-self/fd/5", 5},
        {self, 3},
        {dir.file("four"), 4},
        {dir.file("relative"), 4},
        {"/dev/fd/", -1},
        {"/dev/fd/1x", -1},
        {"/dev/fd/-1", -1},
        {"/proc/1/fd/3", ::getpid() == 1 ? 3 : -1},
        {dir.file("null"), -1},
        {dir.file("none"), -1},
        {"/dev/stdoutx", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(taprec::standardDescriptor(c.path), c.fd) << c.path;
}

TEST(TaprecOutput, ForceNeverTakesAFileARunningRecorderHoldsAndKeepsItsMode) {
    TempDir dir("taprec-held");
    Lines lines;
    const std::string file = dir.file("same.csv");
    TaprecRun first(dir.path, lines.args({"-o", file}));
    ASSERT_TRUE(first.started()) << first.err();
    ASSERT_TRUE(lines.com1.write("\x11"));
    ASSERT_TRUE(first.waitFor(
        [&] { return readWholeFile(file).ends_with(",COM1,R,17,0x11\n"); }));
    TempDir other("taprec-held2");
    TaprecRun second(other.path,
                     lines.args({"-o", file, "--force", "--seconds", "5"}));
    EXPECT_EQ(second.finish(), 1);
    EXPECT_THAT(second.err(),
                HasSubstr(file + ": a running recording is being written to "
                                 "it"));
    ASSERT_TRUE(lines.com1.write("\x12"));
    ASSERT_TRUE(first.waitFor(
        [&] { return readWholeFile(file).ends_with(",COM1,R,18,0x12\n"); }));
    first.signal(SIGINT);
    EXPECT_EQ(first.finish(), 0) << first.err();
    EXPECT_THAT(first.err(), Not(HasSubstr("removed")));

    // Once it has ended the file may be replaced; its mode stays.
    for (const mode_t mode : {0600, 0640, 0604}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        TaprecRun forced(other.path, lines.args({"-o", file, "--force",
                                                 "--seconds", "0.1"}));
        EXPECT_EQ(forced.finish(), 0) << forced.err();
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_THAT(readWholeFile(file), Not(HasSubstr(",COM1,R,17,0x11")));
        EXPECT_THAT(readWholeFile(file),
                    HasSubstr(std::string(recording::kValueColumns) + "\n"));
    }
}

TEST(TaprecOutput, AFileRemovedOrRenamedWhileRecordingIsToldWithStatus1) {
    const struct {
        const char* name;
        bool rename;
        bool newFile;
        const char* told;  // after "FILE: "
    } cases[] = {
        {"rm", false, false, "was removed while recording"},
        {"rotated", true, true, "was renamed to "},
        {"renamed", true, false, "was renamed to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("taprec-moved");
        Lines lines;
        const std::string file = dir.file("run.csv");
        TaprecRun run(dir.path, lines.args({"-o", file}));
        ASSERT_TRUE(run.started()) << run.err();
        if (c.rename) {
            ASSERT_EQ(::rename(file.c_str(), (file + ".1").c_str()), 0);
        } else {
            ASSERT_EQ(::unlink(file.c_str()), 0);
        }
        if (c.newFile) {
            ASSERT_TRUE(writeWholeFile(file, ""));
        }
        run.signal(SIGINT);
        EXPECT_EQ(run.finish(), 1);
        const std::string err = run.err();
        EXPECT_THAT(err, HasSubstr(file + ": " + c.told));
        if (c.rename) {
            EXPECT_THAT(err, HasSubstr(file + ".1 while recording"));
        }
    }
    // Untouched, the same run says nothing of the kind.
    TempDir dir("taprec-kept");
    Lines lines;
    TaprecRun run(dir.path,
                  lines.args({"-o", dir.file("run.csv"), "--seconds", "0.1"}));
    EXPECT_EQ(run.finish(), 0);
    EXPECT_THAT(run.err(), Not(HasSubstr("while recording")));
}

// Whole records only: what a reader of each format takes as whole.
void expectWhole(const std::string& format, const std::string& text) {
    ASSERT_FALSE(text.empty());
    if (format == "txt") {
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(text.back(), ' ');
    } else if (format == "pcapng") {
        EXPECT_EQ(
            taprec::Output::wholeRecords(taprec::Output::Unit::block, text),
            text.size());
    } else {
        EXPECT_EQ(text.back(), '\n');
    }
}

// Records `format` into `file` (a run's own files in a folder of their
// own) till its writes fail with `cause`: the end is told, the file is
// whole and holds at most `most` bytes.  The room ends at a multiple of
// `step` bytes of the file (the size limit itself, or a page of a full
// tmpfs); a file that had nothing to take back ends right there.  True
// when a record cut in half had to be taken back.
bool fillsAndStaysWhole(const std::string& file, const char* format,
                        const std::string& cause, std::size_t most,
                        std::size_t step, rlim_t limit = RLIM_INFINITY) {
    SCOPED_TRACE(format);
    TempDir dir("taprec-fill");
    Lines lines;
    rlimit old{};
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = limit;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    TaprecRun run(dir.path, lines.args({"-o", file, "--format", format}));
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_TRUE(run.started()) << run.err();
    // Bursts of both ports in turn, till the file is full.
    std::string a(97, '\x5a'), b(89, '\xa5');
    const auto failed = [&] {
        return run.err().find("cannot write") != std::string::npos;
    };
    for (int k = 0; k < 400 && !run.waitFor(failed, 50); ++k) {
        EXPECT_TRUE(lines.com1.write(a));
        EXPECT_TRUE(lines.com2.write(b));
    }
    EXPECT_EQ(run.finish(), 1);
    const std::string err = run.err();
    EXPECT_THAT(err, HasSubstr(file + ": cannot write: " + cause));
    const std::string text = readWholeFile(file);
    EXPECT_LE(text.size(), most);
    EXPECT_THAT(err,
                HasSubstr(std::to_string(text.size()) + " bytes written)"));
    expectWhole(format, text);
    if (std::string(format) == "csv") {
        std::string why;
        auto reader = recording::CsvReader::open(file, why);
        EXPECT_TRUE(reader) << why;
        if (reader) {
            recording::Row row;
            int rows = 0;
            while (reader->next(row)) ++rows;
            EXPECT_GT(rows, 0);
            EXPECT_EQ(reader->fault(), "");
            EXPECT_EQ(reader->cut(), "");
        }
    }
    // A write that stopped right at a record's end leaves nothing to cut
    // (the bursts' reads, and so the lines, fall as they come); only a
    // record's end on the room's own end does.
    if (err.find("cut back") == std::string::npos) {
        EXPECT_EQ(text.size() % step, 0u)
            << "the write stopped short of the room's end, yet nothing "
               "was taken back";
        return false;
    }
    EXPECT_THAT(err, HasSubstr("cut back to its last whole record (" +
                               std::to_string(text.size()) + " bytes)"));
    return true;
}

constexpr const char* kFormats[] = {"csv", "live", "txt", "pcapng", "frames"};

TEST(TaprecOutput, AFileSizeLimitCutsNoRecordInHalfInAnyFormat) {
    // 1999 bytes: far from any record's end in every format.
    constexpr rlim_t kLimit = 1999;
    TempDir dir("taprec-fsize");
    int cuts = 0;
    for (const char* format : kFormats)
        cuts += fillsAndStaysWhole(dir.file(format), format, "File too large",
                                   kLimit, kLimit, kLimit);
    EXPECT_GE(cuts, 3) << "records cut in half, taken back";
}

TEST(TaprecOutput, AFullDiskCutsNoRecordInHalfInAnyFormat) {
    // A small tmpfs of its own, in a mount namespace of this test's
    // process alone (and its children), kept from the machine's.
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no mount namespace of its own here: "
                     << std::strerror(errno);
    // Without private mounts the tmpfs would be seen outside too; a
    // chroot's root, which is no mount point, cannot be made private.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "the root's mounts cannot be made private here: "
                     << std::strerror(errno);
    TempDir disk("taprec-disk");
    ASSERT_EQ(::mount("tmpfs", disk.path.c_str(), "tmpfs", 0, "size=16k"), 0)
        << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk.path};
    // tmpfs gives room by the page, so a write stops at a page's end.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    int cuts = 0;
    for (const char* format : kFormats) {
        const std::string file = disk.file(format);
        cuts += fillsAndStaysWhole(file, format, "No space left on device",
                                   16 * 1024, page);
        ::unlink(file.c_str());
        ::unlink((file + ".info").c_str());
    }
    // txt's 4-byte entries always end on a page's end, and pcapng's blocks
    // (4-byte multiples) did so in 16 of 105 runs; csv, live and frames
    // lines came to one in 2 of 315.  Each format's end is held to the
    // page above, so two cuts are enough to show the taking back works.
    EXPECT_GE(cuts, 2) << "records cut in half, taken back";
}

TEST(TaprecOutput, WholeRecordsAreToldInEachUnit) {
    using taprec::Output;
    std::string block(28, '\0');  // one 28-byte block
    block[4] = 28;
    std::string broken = block + block.substr(0, 20);
    std::string zero(16, '\0');  // a length below a block's least
    const struct {
        Output::Unit unit;
        std::string text;
        std::size_t whole;
    } cases[] = {
        {Output::Unit::line, "0.1,COM1,R,41\n0.2,COM", 14},
        {Output::Unit::line, "no end", 0},
        {Output::Unit::line, "a\nb\n", 4},
        {Output::Unit::entry, "R41 T42 R4", 8},
        {Output::Unit::entry, "R41 ", 4},
        {Output::Unit::block, block + block, 56},
        {Output::Unit::block, broken, 28},
        {Output::Unit::block, zero, 0},
        {Output::Unit::block, "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Output::wholeRecords(c.unit, c.text), c.whole)
            << static_cast<int>(c.unit) << " " << c.text.size();
}

TEST(TaprecOutput, AFifoWithNoReaderHoldsNoPortAndASignalOrTheTimeEndsTheWait) {
    TempDir dir("taprec-fifo");
    Lines lines;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto waiting = [](TaprecRun& run) {
        return run.waitFor([&] {
            return run.err().find("a pipe with no reader yet") !=
                   std::string::npos;
        });
    };
    // Ended by --seconds, and by a quit signal.
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "--seconds");
        std::vector<std::string> a = {"-o", fifo};
        if (!bySignal) a.insert(a.end(), {"--seconds", "0.3"});
        TaprecRun run(dir.path, lines.args(a));
        ASSERT_TRUE(waiting(run)) << run.err();
        // The ports are free while it waits.
        const int port = ::open(lines.com1.slavePath().c_str(),
                                O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(port, 0);
        EXPECT_EQ(::flock(port, LOCK_EX | LOCK_NB), 0) << "COM1 was taken";
        ::close(port);
        if (bySignal) run.signal(SIGTERM);
        EXPECT_EQ(run.finish(10000), 1);
        EXPECT_EQ(run.killedBy(), 0);
        EXPECT_THAT(run.err(),
                    HasSubstr(fifo + ": no reader opened the pipe; nothing "
                                     "recorded"));
    }
    // A reader that comes gets the recording.
    TaprecRun run(dir.path, lines.args({"-o", fifo, "--format", "csv"}));
    ASSERT_TRUE(waiting(run)) << run.err();
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(run.started()) << run.err();
    ASSERT_TRUE(lines.com2.write("\x77"));
    std::string got;
    ASSERT_TRUE(run.waitFor([&] {
        char buf[4096];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        return got.ends_with(",COM2,T,119,0x77\n");
    })) << got;
    run.signal(SIGINT);
    EXPECT_EQ(run.finish(), 0) << run.err();
    ::close(reader);
}

TEST(TaprecOutput, AStalledPipeHoldsTheEndBackNoLongerThanItsGrace) {
    TempDir dir("taprec-stall");
    Lines lines;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    TaprecRun run(dir.path, lines.args({"--format", "csv"}), {}, fds[1]);
    ::close(fds[1]);
    ASSERT_TRUE(run.started()) << run.err();
    const int size = ::fcntl(fds[0], F_GETPIPE_SZ);
    ASSERT_GT(size, 0);
    // Nobody reads: the pipe fills (a row is 24 bytes: 4000 rows are more
    // than it holds), and the recorder waits for room.
    ASSERT_LT(size, 4000 * 24);
    ASSERT_TRUE(lines.com1.write(std::string(4000, '\x33')));
    ASSERT_TRUE(run.waitFor([&] {
        int held = 0;
        // The pipe is full when no page of it is left: the recorder writes
        // a page at most a time, and the first holds the header.
        return ::ioctl(fds[0], FIONREAD, &held) == 0 && held > size - 4096;
    }));
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish(10000), 1) << "not ended by its own grace";
    EXPECT_EQ(run.killedBy(), 0);
    EXPECT_THAT(run.err(), HasSubstr("standard output: took nothing for 1.0 s "
                                     "after the recording was ended"));
    ::close(fds[0]);
}

TEST(TaprecOutput, AReaderSlowerThanTheEndStillGetsEverything) {
    // A reader that goes on taking, 8 KiB every 100 ms (the slow reader
    // played here, not a wait), gets all that was recorded even when what
    // was left at the quit signal takes it longer than the stall's second.
    TempDir dir("taprec-slow");
    Lines lines;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    TaprecRun run(dir.path, lines.args({"--format", "csv"}), {}, fds[1]);
    ::close(fds[1]);
    ASSERT_TRUE(run.started()) << run.err();
    const int size = ::fcntl(fds[0], F_GETPIPE_SZ);
    ASSERT_TRUE(lines.com1.write(std::string(8000, '\x44')));
    ASSERT_TRUE(run.waitFor([&] {
        int held = 0;
        return ::ioctl(fds[0], FIONREAD, &held) == 0 && held > size - 4096;
    }));
    run.signal(SIGTERM);
    std::string got;
    char buf[8192];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fds[0]);
    EXPECT_EQ(run.finish(10000), 0) << run.err();
    // Every row it recorded reached the reader (rows of 24 bytes: more
    // than 80 KiB, a second's reading, were left beyond the full pipe).
    const std::string err = run.err();
    const std::string mark = lines.com1.slavePath() + ": ";
    const auto at = err.find(mark);
    ASSERT_NE(at, std::string::npos) << err;
    const long rows = std::stol(err.substr(at + mark.size()));
    EXPECT_GT(rows * 24, size + 80 * 1024);
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), rows + 1) << err;
}

TEST(TaprecOutput, DuotapsSettingsAreNotOpenedWhenBothPortsAreNamed) {
    TempDir dir("taprec-settings");
    Lines lines;
    const std::string folder = dir.file("config/duotap");
    std::filesystem::create_directories(folder);
    // Were it read for a port not named, it names ptys, never hardware.
    ASSERT_TRUE(writeWholeFile(folder + "/duotap.toml",
                               "[ports]\ncom1 = \"" + lines.com1.slavePath() +
                                   "\"\ncom2 = \"" + lines.com2.slavePath() +
                                   "\"\n"));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);
    const auto opened = [&] {
        char buf[4096];
        bool any = false;
        ssize_t n;
        while ((n = ::read(watch, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* e =
                    reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len > 0 && std::strcmp(e->name, "duotap.toml") == 0)
                    any = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return any;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool read;
    } cases[] = {
        {"both on the command line", lines.args({}), {}, false},
        {"COM2 from its variable",
         {"--com1", lines.com1.slavePath()},
         {{"RTE_COM2", lines.com2.slavePath()}},
         false},
        // (An empty variable is refused, after the settings were read.)
        {"COM2 not named",
         {"--com1", lines.com1.slavePath()},
         {{"RTE_COM2", ""}},
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.args.insert(c.args.end(), {"--seconds", "0.1", "-o", "/dev/null"});
        TaprecRun run(dir.path, c.args, c.env);
        run.finish();
        EXPECT_EQ(opened(), c.read) << run.err();
    }
    ::close(watch);
}

}  // namespace
}  // namespace rte::test

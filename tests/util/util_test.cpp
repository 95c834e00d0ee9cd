// Formatting, rounding and the byte files behind ArrayToFile/FileToArray.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform.h"
#include "support/api_engine.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/pty.h"
#include "support/report_log.h"
#include "util/byte_file.h"
#include "util/fmt.h"
#include "util/round.h"
#include "util/write_all.h"

namespace rte::util {
namespace {

// ---- Fmt
// ----------------------------------------------------------------------

struct FmtCase {
    const char* format;
    std::vector<FmtArg> args;
    int result;        // expected return
    const char* text;  // expected target
};

TEST(FmtTest, Table) {
    const FmtCase cases[] = {
        {"%s<%f[p2]", {3.14159}, 4, "3.14"},
        {"%s<%f[p2]", {10472.727272}, 8, "10472.73"},
        {"%s<%f[p2]", {5.0}, 4, "5.00"},
        {"%s<%f[p2]", {-0.005}, 5, "-0.01"},  // -0.005 is a hair below
        {"%s<%f[p2]", {1234.5}, 7, "1234.50"},
        {"%s<%f[p0]", {2.5}, 1, "2"},  // the nearest, ties to even
        {"%s<%f[p0]", {3.5}, 1, "4"},
        {"%s<%f[p15]", {0.1}, 17, "0.100000000000000"},
        {"%s<%f", {1.5}, 8, "1.500000"},
        {"%s<%f[p1]", {7LL}, 3, "7.0"},  // an integer source for %f
        {"%s<%f[p2]", {std::nan("")}, 3, "nan"},
        {"%s<%f[p2]", {-HUGE_VAL}, 4, "-inf"},
        {"%s<%d", {42LL}, 2, "42"},
        {"%s<%i", {-7LL}, 2, "-7"},
        {"%s<%d", {LLONG_MIN}, 20, "-9223372036854775808"},
        {"%s<%s", {std::string_view("abc")}, 3, "abc"},
        {"%s<%s", {std::string_view("")}, 0, ""},
        {"%s<", {}, 0, ""},
        {"%s<%%", {}, 1, "%"},
        {"%s<Baud: %d (%f[p1] real)",
         {9600LL, 9600.0},
         24,
         "Baud: 9600 (9600.0 real)"},
        {"%s<%s=%d", {std::string_view("COM"), 1LL}, 5, "COM=1"},
        // Refused: the format or the sources are outside the grammar.
        {"%f[p2]", {1.0}, kBadFormat, ""},
        {"%d<%f[p2]", {1.0}, kBadFormat, ""},
        {"%s<%x", {1LL}, kBadFormat, ""},
        {"%s<%f[p16]", {1.0}, kBadFormat, ""},
        {"%s<%f[p]", {1.0}, kBadFormat, ""},
        {"%s<%f[q2]", {1.0}, kBadFormat, ""},
        {"%s<%f[p2", {1.0}, kBadFormat, ""},
        {"%s<%f[p123]", {1.0}, kBadFormat, ""},
        {"%s<%f[p2]", {}, kBadFormat, ""},          // a source missing
        {"%s<%f[p2]", {1.0, 2.0}, kBadFormat, ""},  // one too many
        {"%s<%d", {1.5}, kBadFormat, ""},           // wrong kind
        {"%s<%s", {3LL}, kBadFormat, ""},
        {"%s<%f", {std::string_view("1")}, kBadFormat, ""},
        {"%s<abc%", {}, kBadFormat, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        char target[64];
        std::fill(std::begin(target), std::end(target), 'x');
        EXPECT_EQ(formatInto(target, c.format, c.args), c.result);
        EXPECT_STREQ(target, c.text);
    }
}

TEST(FmtTest, NeverWritesPastTheTarget) {
    std::array<char, 8> buf;
    const FmtArg pi[] = {3.14159};
    // 7 characters and the zero fit exactly; 8 do not.
    buf.fill('x');
    const FmtArg seven[] = {std::string_view("1234567")};
    EXPECT_EQ(formatInto(std::span(buf).first(8), "%s<%s", seven), 7);
    EXPECT_STREQ(buf.data(), "1234567");
    buf.fill('x');
    const FmtArg eight[] = {std::string_view("12345678")};
    EXPECT_EQ(formatInto(std::span(buf).first(8), "%s<%s", eight), kTooLong);
    EXPECT_EQ(buf[0], '\0');
    // A span shorter than the array: nothing past it is touched.
    buf.fill('x');
    EXPECT_EQ(formatInto(std::span(buf).first(4), "%s<%f[p2]", pi), kTooLong);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[4], 'x');
    EXPECT_EQ(formatInto(std::span(buf).first(0), "%s<", {}), kTooLong);
    const FmtArg huge[] = {1e308};
    char big[320];
    EXPECT_EQ(formatInto(big, "%s<%f[p2]", huge), 312);  // 309 digits + ".00"
}

// ---- RoundRealToNearestInteger
// -----------------------------------------------

TEST(RoundTest, Table) {
    struct Case {
        double in;
        int out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.4, 0},
        {0.5, 1},
        {1.5, 2},
        {2.5, 3},
        {-0.5, -1},
        {-1.5, -2},
        {-2.5, -3},
        {-0.4, 0},
        {2.4999999, 2},
        {0.49999999999999994, 0},
        {10472.72, 10473},
        {1e-300, 0},
        {2147483647.0, INT_MAX},
        {2147483647.4, INT_MAX},
        {2147483647.5, 0},  // rounds past INT_MAX
        {-2147483648.0, INT_MIN},
        {-2147483648.4, INT_MIN},
        {-2147483648.5, 0},
        {1e10, 0},
        {-1e300, 0},
        {nan, 0},
        {-nan, 0},
        {inf, 0},
        {-inf, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(roundToInt(c.in), c.out) << c.in;
}

// ---- byte files
// ---------------------------------------------------------------

class ByteFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.ok()) << tmp.why(); }
    std::string path(const std::string& name) const { return tmp.file(name); }
    // The names in `folder`, the test's own folder by default.
    std::vector<std::string> names(const std::string& folder = {}) const {
        return test::filesIn(folder.empty() ? dir : folder);
    }
    static std::span<const unsigned char> bytes(std::string_view s) {
        return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
    }

    // Removed with what a test left in it, permissions taken away or not.
    const test::TempDir tmp{"util_test"};
    const std::string& dir = tmp.path;
};

TEST_F(ByteFileTest, AllByteValuesRoundTripAsTheyAre) {
    std::array<unsigned char, 256> all;
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    const std::string f = path("capture.txt");
    ASSERT_EQ(writeAtomically(f, all), 0);
    // The file holds exactly the bytes: no header, separators, line ends.
    const std::string on = test::readWholeFile(f);
    ASSERT_EQ(on.size(), 256u);
    EXPECT_EQ(0, std::memcmp(on.data(), all.data(), 256));
    long size = -1;
    EXPECT_EQ(info(f, size), 1);
    EXPECT_EQ(size, 256);
    std::array<unsigned char, 257> back{};
    back[256] = 0xAB;
    EXPECT_EQ(readInto(f, std::span(back).first(256)), 256);
    EXPECT_EQ(0, std::memcmp(back.data(), all.data(), 256));
    EXPECT_EQ(back[256], 0xAB);  // nothing past the count
    EXPECT_EQ(names(), std::vector<std::string>{"capture.txt"});  // no temp
}

TEST_F(ByteFileTest, ReadTakesAtMostCountAndReportsWhatItGot) {
    const std::string f = path("t.txt");
    ASSERT_EQ(writeAtomically(f, bytes("R0b T5a ")), 0);
    std::array<unsigned char, 16> b{};
    EXPECT_EQ(readInto(f, std::span(b).first(3)), 3);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), std::string("R0b\0", 4));
    EXPECT_EQ(readInto(f, b), 8);  // a shorter file: what it has
    EXPECT_EQ(readInto(f, std::span(b).first(0)), 0);
    // An empty text is a file of no bytes.
    ASSERT_EQ(writeAtomically(f, {}), 0);
    long size = -1;
    EXPECT_EQ(info(f, size), 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(readInto(f, b), 0);
}

TEST_F(ByteFileTest, ReplacingKeepsThePermissionsAndShrinks) {
    const std::string f = path("t.txt");
    // A new file has 0666 less the umask, as a plain create gives it.
    const mode_t was = ::umask(002);
    const int made = writeAtomically(f, bytes("a much longer earlier text"));
    ::umask(was);
    ASSERT_EQ(made, 0);
    struct stat fresh {};
    ASSERT_EQ(::stat(f.c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, 0664u);
    ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
    ASSERT_EQ(writeAtomically(f, bytes("new")), 0);
    EXPECT_EQ(test::readWholeFile(f), "new");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ByteFileTest, AWriteIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
    // As root, permission bits do not stop a write; the writer runs as an
    // ordinary user in a child, where the folder really is read-only.
    const std::string folder = path("ro");
    const std::string f = folder + "/capture.txt";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(writeAtomically(f, bytes("earlier capture")), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0666), 0);  // the file itself is writable
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const auto r = test::runInChild([&] {
        if (!test::dropToNobody()) return 10;
        // The folder is what stops it: the file could be opened in place.
        const int fd = ::open(f.c_str(), O_WRONLY);
        if (fd < 0) return 11;
        ::close(fd);
        return writeAtomically(f, bytes("new")) == kFileError ? 0 : 12;
    });
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText, f + ": cannot create a temporary file: Permission "
                                "denied\n");
    EXPECT_EQ(test::readWholeFile(f), "earlier capture");
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(names(folder), std::vector<std::string>{"capture.txt"});
}

TEST_F(ByteFileTest, AWriteThatFailsHalfwayKeepsTheOldFile) {
    // A file-size limit makes the write itself fail, for root too.
    const std::string f = path("capture.txt");
    ASSERT_EQ(writeAtomically(f, bytes("earlier capture")), 0);
    const std::vector<unsigned char> big(64 * 1024, 'R');
    const auto r = test::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &small) < 0) return 10;
        return writeAtomically(f, big) == kFileError ? 0 : 11;
    });
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText, f + ": cannot write: File too large\n");
    EXPECT_EQ(test::readWholeFile(f), "earlier capture");
    EXPECT_EQ(names(), std::vector<std::string>{"capture.txt"});  // temp gone
}

TEST_F(ByteFileTest, TargetsThatCannotBeWritten) {
    const std::string folderIsFile = path("plain");
    ASSERT_EQ(writeAtomically(folderIsFile, bytes("x")), 0);
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0700), 0);
    const std::string cases[] = {
        path("missing/capture.txt"),    // no such folder
        folderIsFile + "/capture.txt",  // the folder is a file
        path("sub"),                    // the target is a folder
        path("sub/"),                   // names no file at all
    };
    test::ReportLog log;
    for (const auto& c : cases) {
        EXPECT_EQ(writeAtomically(c, bytes("abc"), log.sink()), kFileError)
            << c;
        const std::string err = log.take();
        EXPECT_EQ(err.rfind(c + ": ", 0), 0u) << err;
    }
    // A temporary file is made beside the target: for "sub" that is the
    // test's folder, and none may be left there when the rename fails.
    EXPECT_EQ(names(), (std::vector<std::string>{"plain", "sub"}));
    EXPECT_TRUE(names(path("sub")).empty());
    EXPECT_EQ(test::readWholeFile(folderIsFile), "x");
}

// A script's picture goes only into a regular file of that very name: a
// link there once had the file it named written over, and a FIFO held the
// run for good.  Each refused target is left as it was.
TEST_F(ByteFileTest, ARegularFileIsWrittenAndNothingElseIsWrittenThrough) {
    ASSERT_TRUE(test::writeWholeFile(path("real"), "the user's own file"));
    ASSERT_EQ(::symlink("real", path("link").c_str()), 0);
    ASSERT_EQ(::symlink("gone", path("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("read-fifo").c_str(), 0600), 0);
    // A reader on the second FIFO: its open would then not fail.
    const int reader =
        ::open(path("read-fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
    struct Case {
        std::string target;
        const char* why;
    };
    const Case refused[] = {
        {path("link"), "a symbolic link, not written through"},
        {path("dangling"), "a symbolic link, not written through"},
        {path("fifo"), "not a regular file"},
        {path("read-fifo"), "not a regular file"},
        {"/dev/null", "not a regular file"},
        {path("folder"), "Is a directory"},
        {path("none/p.png"), "No such file or directory"},
    };
    for (const Case& c : refused) {
        std::string why;
        EXPECT_FALSE(writeRegularFile(c.target, "PNG", why)) << c.target;
        EXPECT_EQ(why, c.why) << c.target;
    }
    char b[8];
    // Nothing waits in it: the end of a writer that came and went (0), or
    // none at all (-1, EAGAIN).
    EXPECT_LE(::read(reader, b, sizeof b), 0) << "bytes went into the FIFO";
    ::close(reader);
    EXPECT_EQ(test::readWholeFile(path("real")), "the user's own file");
    EXPECT_FALSE(std::filesystem::exists(path("gone")));

    // A new file, and one there written over whole, shorter.
    std::string why;
    EXPECT_TRUE(writeRegularFile(path("new.png"), "PNG one", why)) << why;
    EXPECT_TRUE(writeRegularFile(path("real"), "PNG", why)) << why;
    EXPECT_EQ(test::readWholeFile(path("new.png")), "PNG one");
    EXPECT_EQ(test::readWholeFile(path("real")), "PNG");
}

TEST_F(ByteFileTest, ReadFailuresAreNegative) {
    std::array<unsigned char, 4> b{};
    test::ReportLog log;
    EXPECT_EQ(readInto(path("missing.txt"), b, log.sink()), kFileError);
    EXPECT_EQ(log.take(),
              path("missing.txt") + ": No such file or directory\n");
    // a folder cannot be read
    EXPECT_EQ(readInto(dir, b, log.sink()), kFileError);
    EXPECT_NE(log.take().find("Is a directory"), std::string::npos);
}

// A terminal chosen as a capture file is refused without the open taking
// it over: a session leader with no terminal of its own would otherwise
// get it as its controlling terminal (and its hang-ups as signals).
TEST_F(ByteFileTest, ATerminalIsRefusedAndNotTakenOver) {
    rte::test::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.why();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::array<unsigned char, 4> b{};
        if (::setsid() < 0) ::_exit(2);
        const int got = readInto(pty.slavePath(), b);
        // Only a process with a controlling terminal can open /dev/tty.
        const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY);
        ::_exit(got == kFileError && tty < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the terminal was read or became the controlling one";
}

TEST_F(ByteFileTest, InfoTellsExistsMissingAndError) {
    const std::string f = path("f.txt");
    ASSERT_EQ(writeAtomically(f, bytes("12345")), 0);
    ASSERT_EQ(::symlink(path("loop2").c_str(), path("loop1").c_str()), 0);
    ASSERT_EQ(::symlink(path("loop1").c_str(), path("loop2").c_str()), 0);
    struct Case {
        std::string name;
        int result;
        long size;
    };
    const Case cases[] = {
        {f, 1, 5},
        {path("missing.txt"), 0, 0},
        {f + "/below", 0, 0},                           // a file is no folder
        {path("loop1"), kFileError, 0},                 // symbolic link loop
        {path(std::string(5000, 'n')), kFileError, 0},  // name too long
    };
    for (const auto& c : cases) {
        long size = -1;
        EXPECT_EQ(info(c.name, size), c.result) << c.name.substr(0, 80);
        EXPECT_EQ(size, c.size);
    }
}

// ---- the API functions
// ----------------------------------------------------------

class UtilApiTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(api.ok()) << api.why(); }
    std::string file(const std::string& name) const {
        return api.dir() + "/" + name;
    }
    test::ApiEngine api;
};

// The save and the load as the monitor makes them, all 256 byte values.
TEST_F(UtilApiTest, ArrayToFileAndFileToArrayRoundTrip) {
    unsigned char all[257];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    all[256] = 0;
    const std::string f = file("capture.txt");
    EXPECT_EQ(ArrayToFile(f.c_str(), all, 8, 256, 1, 0, 1, 0, 10, 1, 0), 0);
    long size = 0;
    EXPECT_EQ(GetFileInfo(f.c_str(), &size), 1);
    EXPECT_EQ(size, 256);
    std::vector<unsigned char> back(static_cast<std::size_t>(size) + 1, 0);
    EXPECT_EQ(FileToArray(f.c_str(), back.data(), 8, static_cast<int>(size), 1,
                          0, 1, 1),
              256);
    EXPECT_EQ(0, std::memcmp(back.data(), all, 256));
    EXPECT_EQ(back[256], 0);
    const auto lines = api.traceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ArrayToFile(\"" + f +
                            "\", &, 8, 256, 1, 0, 1, 0, 10, 1, 0) = 0");
    EXPECT_EQ(lines[1], "GetFileInfo(\"" + f + "\", &) = 1");
    EXPECT_EQ(lines[2],
              "FileToArray(\"" + f + "\", &, 8, 256, 1, 0, 1, 1) = 256");
}

TEST_F(UtilApiTest, OtherTypesAndBadArgumentsAreRefused) {
    const unsigned char text[] = "R0b ";
    const std::string f = file("t.txt");
    struct Case {
        const char* name;
        const void* array;
        int dataType, count, groups, fileType, action;
    };
    const Case cases[] = {
        {f.c_str(), text, 1, 4, 1, 1, 0},   // another data type
        {f.c_str(), text, 8, 4, 1, 0, 0},   // binary file type
        {f.c_str(), text, 8, 4, 1, 2, 0},   // another file type
        {f.c_str(), text, 8, 4, 2, 1, 0},   // two groups
        {f.c_str(), text, 8, -1, 1, 1, 0},  // negative count
        {f.c_str(), nullptr, 8, 4, 1, 1, 0},
        {f.c_str(), text, 8, 4, 1, 1, 1},  // append
        {nullptr, text, 8, 4, 1, 1, 0},
        {"", text, 8, 4, 1, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_LT(ArrayToFile(c.name, c.array, c.dataType, c.count, c.groups, 0,
                              1, 0, 10, c.fileType, c.action),
                  0);
    long size = 0;
    EXPECT_EQ(GetFileInfo(f.c_str(), &size), 0);  // nothing was written
    ASSERT_EQ(ArrayToFile(f.c_str(), text, 8, 4, 1, 0, 1, 0, 10, 1, 0), 0);
    unsigned char back[8] = {};
    EXPECT_LT(FileToArray(f.c_str(), back, 4, 4, 1, 0, 1, 1), 0);
    EXPECT_LT(FileToArray(f.c_str(), back, 8, 4, 1, 0, 1, 0), 0);
    EXPECT_LT(FileToArray(f.c_str(), nullptr, 8, 4, 1, 0, 1, 1), 0);
    EXPECT_LT(FileToArray(file("missing").c_str(), back, 8, 4, 1, 0, 1, 1), 0);
    EXPECT_LT(GetFileInfo(nullptr, &size), 0);
    EXPECT_LT(GetFileInfo(f.c_str(), nullptr), 0);
    EXPECT_EQ(back[0], 0);  // a refused read leaves the array alone
}

TEST_F(UtilApiTest, GetProjectDirGivesTheExecutablesFolder) {
    char dir[260];
    EXPECT_EQ(GetProjectDir(dir), 0);
    EXPECT_EQ(std::string(dir), api.dir());
    // A folder that does not fit, with its zero, is refused.
    std::vector<char> small(api.dir().size(), 'x');
    EXPECT_LT(GetProjectDir(small), 0);
    EXPECT_EQ(small[0], '\0');
    std::vector<char> exact(api.dir().size() + 1, 'x');
    EXPECT_EQ(GetProjectDir(exact), 0);
    EXPECT_EQ(std::string(exact.data()), api.dir());
}

// Seconds on CLOCK_MONOTONIC, read beside Timer() to judge it.
double monotonicSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) +
           static_cast<double>(t.tv_nsec) * 1e-9;
}

// Between two calls Timer() moves as the monotonic clock moved around
// them, no less and no more, however long the wait between took.  The
// wait is for the clock itself to reach a point 20 ms on (an absolute
// clock_nanosleep, taken up again after a signal), not a sleep that a
// signal could cut short.
TEST_F(UtilApiTest, TimerCountsSecondsFromTheStart) {
    const double before = monotonicSeconds();
    const double a = Timer();
    const double from = monotonicSeconds();
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += 20'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_nsec -= 1'000'000'000;
        ++until.tv_sec;
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) ==
           EINTR) {
    }
    const double to = monotonicSeconds();
    const double b = Timer();
    const double after = monotonicSeconds();
    constexpr double kRounding = 1e-6;  // two subtractions of doubles
    EXPECT_GE(a, 0.0);
    EXPECT_GE(to - from, 0.02);
    EXPECT_GE(b - a, to - from - kRounding);
    EXPECT_LE(b - a, after - before + kRounding);
    EXPECT_LT(b, 60.0);  // from the engine's start, not the boot
}

TEST_F(UtilApiTest, FmtAndRoundThroughTheApi) {
    char text[20];
    EXPECT_EQ(Fmt(text, "%s<%f[p2]", 115200.0 / 11), 8);
    EXPECT_STREQ(text, "10472.73");
    EXPECT_LT(Fmt(text, "%s<%q", 1.0), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(RoundRealToNearestInteger(-2.5), -3);
    const std::vector<std::string> expected = {
        "Fmt(&, \"%s<%f[p2]\", 10472.7) = 8",
        "Fmt(&, \"%s<%q\", 1) = -21 (bad_format)",
        "RoundRealToNearestInteger(-2.5) = -3",
    };
    EXPECT_EQ(api.traceLines(), expected);
}

}  // namespace
}  // namespace rte::util

// Bad input to duotap's capture files, a table of cases each: files of any
// bytes and any size, files that are no files, and file names a shell
// would trip on.  Every run is a scripted run of the built program; each
// case must end in a clear result, never a crash, a hang or a lost byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "support/monitor_session.h"
#include "support/test_names.h"
#include "util/printable.h"

namespace rte::test {
namespace {

using BadInputSaveTarget = SessionTest<>;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- capture files
// ------------------------------------------------------------

// The transcript record of the capture text box holding `text` cut into
// 96-character lines: the record is matched whole, as bytes, so a line
// holding bars of its own cannot confuse it.  The transcript writes a
// line's control bytes escaped.
std::string boxRecord(const std::vector<std::string>& lines) {
    std::string rec = "text 2 2: " + std::to_string(lines.size()) + " lines\n";
    for (const std::string& l : lines) rec += "|" + util::printable(l) + "|\n";
    return rec;
}

std::vector<std::string> shown(std::vector<std::string> lines) {
    for (std::string& l : lines) l = util::printable(l);
    return lines;
}

struct CaptureCase {
    const char* what;
    std::string (*bytes)();
};

const CaptureCase kCaptureCases[] = {
    {"every byte value but zero",
     [] {
         std::string t;
         for (int round = 0; round < 4; ++round)
             for (int b = 1; b < 256; ++b) t += static_cast<char>(b);
         return t;
     }},
    {"random bytes",
     [] {
         std::mt19937 gen(11);
         std::string t;
         while (t.size() < 30000) t += static_cast<char>(1 + gen() % 255);
         return t;
     }},
    {"only line feeds", [] { return std::string(1000, '\n'); }},
    {"CR LF mixes",
     [] {
         std::string t;
         for (int i = 0; i < 60; ++i) t += "R41 \r\n\n\rT0a \r\r\n\r\n\n\n";
         return t;
     }},
    {"not UTF-8",
     [] {
         // Latin 1 letters, lone continuation bytes, an overlong slash, a
         // UTF-16 surrogate, bytes no UTF-8 has, and a letter cut short.
         std::string t;
         for (int i = 0; i < 20; ++i)
             t += "R\xe0\xe9\xe7 \x80\xbf \xc0\xaf \xed\xa0\x80 \xfe\xff\xf8 ";
         return t + "\xc3";
     }},
    {"UTF-8 letters cut by the 96-byte lines",
     [] {
         std::string t = "x";
         for (int i = 0; i < 200; ++i) t += "àéç";
         return t;
     }},
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.what; }

class BadInputCaptureFile : public ::testing::TestWithParam<CaptureCase> {};

// Line ends in the text end lines and are not kept: what is saved is the
// text without them.
TEST_P(BadInputCaptureFile, LoadsWholeAndSavesTheSameBytes) {
    const std::string bytes = GetParam().bytes();
    const std::vector<std::string> lines = fuzz::loadedLines(bytes);
    std::string text;
    for (const std::string& l : lines) text += l;
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    const std::string in = s.dir() + "/in.txt", out = s.dir() + "/out.txt";
    ASSERT_TRUE(writeWholeFile(in, bytes));
    const RunResult r = s.run(loadFrom(in) + "print 2 2\n" + saveTo(out));
    expectCleanEnd(r);
    EXPECT_THAT(popups(r.out), IsEmpty());
    EXPECT_NE(r.out.find(boxRecord(lines)), std::string::npos)
        << "the box does not hold the file's lines cut at 96 bytes";
    const std::string saved = readWholeFile(out);
    ASSERT_EQ(saved.size(), text.size());
    EXPECT_TRUE(saved == text) << "the saved bytes differ from the loaded ones";
    EXPECT_EQ(readWholeFile(in), bytes) << "the load changed its file";
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputCaptureFile,
                         ::testing::ValuesIn(kCaptureCases), NameFromWhat());

// A capture holds no zero byte and the box cannot show one: a file with
// one was loaded up to it without a word, and a save then wrote the cut
// text over the file.  It is refused, naming where the first zero is, and
// the table shown before stays, as does a save of it.
struct ZeroCase {
    const char* what;
    std::string (*bytes)();
};

const ZeroCase kZeroCases[] = {
    {"every byte value with zeros inside",
     [] {
         std::string t;
         for (int b = 1; b < 256; ++b) t += static_cast<char>(b);
         t += '\0';
         for (int round = 0; round < 4; ++round)
             for (int b = 0; b < 256; ++b) t += static_cast<char>(b);
         return t;
     }},
    {"random bytes, then zeros among them",
     [] {
         std::mt19937 gen(11);
         std::string t;
         while (t.size() < 20000) t += static_cast<char>(1 + gen() % 255);
         while (t.size() < 30000) t += static_cast<char>(gen() % 8 ? gen() : 0);
         return t;
     }},
    {"a zero first", [] { return std::string("\0R41 T0a ", 9); }},
    {"a zero last", [] { return std::string("R41 T0a \0", 9); }},
    {"a table, a line end, then a zero",
     [] { return std::string("R41 T0a \r\n\0T42 ", 14); }},
};

void PrintTo(const ZeroCase& c, std::ostream* os) { *os << c.what; }

class BadInputCaptureFileWithAZero
    : public SessionTest<::testing::TestWithParam<ZeroCase>> {};

TEST_P(BadInputCaptureFileWithAZero, IsRefusedWithTheZerosPlace) {
    const std::string bytes = GetParam().bytes();
    const std::size_t zero = bytes.find('\0');
    ASSERT_NE(zero, std::string::npos);
    const std::string in = s.dir() + "/in.txt", bad = s.dir() + "/zero.txt",
                      out = s.dir() + "/out.txt";
    const std::string text = "R41 T0a R42 T0b ";
    ASSERT_TRUE(writeWholeFile(in, text));
    ASSERT_TRUE(writeWholeFile(bad, bytes));
    const RunResult r =
        s.run(loadFrom(in) + loadFrom(bad) + "print 2 2\n" + saveTo(out));
    expectCleanEnd(r);
    EXPECT_THAT(popups(r.out),
                ElementsAre("Atenció! | No s'ha pogut llegir l'arxiu " + bad +
                            ": conté un octet zero a la posició " +
                            std::to_string(zero) + " (comptant des de 0)"));
    EXPECT_EQ(textRecord(r.out, 2, 2), (std::vector<std::string>{text}));
    EXPECT_EQ(readWholeFile(out), text);
    EXPECT_EQ(readWholeFile(bad), bytes) << "the load changed its file";
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputCaptureFileWithAZero,
                         ::testing::ValuesIn(kZeroCases), NameFromWhat());

// A file of /proc says it is empty and has its text only when read: it
// once emptied the box without a word.  It is read to its end, past the
// first room (4096 bytes) when it holds more; one with a zero inside (the
// program's own command line) is refused like any other.
using BadInputCaptureFileFromProc = SessionTest<>;

TEST_F(BadInputCaptureFileFromProc, IsReadToItsEnd) {
    const std::string version = readWholeFile("/proc/version");
    const std::string cpus = readWholeFile("/proc/cpuinfo");
    ASSERT_FALSE(version.empty());
    ASSERT_EQ(fs::file_size("/proc/version"), 0u) << "no longer says 0";
    const RunResult r = s.run(loadFrom("/proc/version") + "print 2 2\n" +
                              loadFrom("/proc/cpuinfo") + "print 2 2\n" +
                              loadFrom("/proc/self/cmdline") + "print 2 2\n");
    expectCleanEnd(r);
    EXPECT_EQ(textRecord(r.out, 2, 2, 0), shown(fuzz::loadedLines(version)));
    // The rate lines change from one read to the next, not their number.
    const std::vector<std::string> box =
        textRecord(r.out, 2, 2, 1).value_or(std::vector<std::string>{});
    EXPECT_EQ(box.size(), fuzz::loadedLines(cpus).size());
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(box.front(), shown(fuzz::loadedLines(cpus)).front());
    EXPECT_EQ(textRecord(r.out, 2, 2, 2), box) << "the table was not kept";
    EXPECT_THAT(popups(r.out),
                ElementsAre("Atenció! | No s'ha pogut llegir l'arxiu "
                            "/proc/self/cmdline: conté un octet zero a la "
                            "posició " +
                            std::to_string(s.options.program.size()) +
                            " (comptant des de 0)"));
}

// Files a load must refuse rather than read: it says so, keeps the table
// shown and never waits (a FIFO without a writer once held the open for
// good, and no signal but SIGKILL ended the program).  A file far beyond
// any capture is refused before a byte of it is read: one of hundreds of
// megabytes took ten times its size in the text box.
struct RefusedCase {
    const char* what;
    // Makes the thing in `dir` and returns its path; empty on failure.
    std::string (*make)(const std::string& dir);
    bool named;  // one stderr line names it
    bool tooBig = false;
};

// A sparse file of `size` bytes: it takes no room on the disk.
std::string sparse(const std::string& dir, off_t size) {
    const std::string p = dir + "/gran.txt";
    if (!writeWholeFile(p, "") || ::truncate(p.c_str(), size) != 0)
        return std::string();
    return p;
}

const RefusedCase kRefusedCases[] = {
    {"a FIFO without a writer",
     [](const std::string& d) {
         const std::string p = d + "/fifo.txt";
         return ::mkfifo(p.c_str(), 0600) == 0 ? p : std::string();
     },
     true},
    {"a character device",
     [](const std::string&) { return std::string("/dev/zero"); }, true},
    {"a 3 GB file", [](const std::string& d) { return sparse(d, 3LL << 30); },
     false, true},
    {"a 100 MB file",
     [](const std::string& d) { return sparse(d, off_t{100} << 20); }, false,
     true},
    {"one byte more than 64 MiB",
     [](const std::string& d) { return sparse(d, (off_t{64} << 20) + 1); },
     false, true},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class BadInputCaptureFileRefused
    : public SessionTest<::testing::TestWithParam<RefusedCase>> {};

TEST_P(BadInputCaptureFileRefused, SaysSoAtOnceAndKeepsTheTable) {
    const RefusedCase& c = GetParam();
    s.options.timeoutMs = 20000;
    const std::string in = s.dir() + "/in.txt";
    const std::string text = "R41 T0a R42 T0b ";
    ASSERT_TRUE(writeWholeFile(in, text));
    const std::string bad = c.make(s.dir());
    ASSERT_FALSE(bad.empty());
    const RunResult r = s.run(loadFrom(in) + loadFrom(bad) + "print 2 2\n");
    expectCleanEnd(r);
    EXPECT_THAT(
        popups(r.out),
        ElementsAre(
            c.tooBig
                ? "Atenció! | L'arxiu és massa gran per "
                  "ser una captura (més de 64 MB)"
                : "Atenció! | No s'ha pogut llegir l'arxiu " + bad + ": " +
                      (c.named ? "no és un fitxer normal" : "no existeix")));
    EXPECT_EQ(textRecord(r.out, 2, 2), (std::vector<std::string>{text}));
    if (c.tooBig) {  // only the file shown first was read
        EXPECT_EQ(traceCalls(r.trace, "FileToArray(").size(), 1u);
    }
    if (c.named) {
        EXPECT_THAT(r.errLines(), ElementsAre(bad + ": not a regular file"));
    } else {
        EXPECT_EQ(r.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputCaptureFileRefused,
                         ::testing::ValuesIn(kRefusedCases), NameFromWhat());

// Save targets that are not plain files.  A name that is a link saves
// through it, as any write would, and a link to no file makes the file it
// names, as a plain write does; a FIFO is refused, not replaced by a file
// (which once happened, as it would to a device node).
TEST_F(BadInputSaveTarget, ALinkIsFollowedAFifoRefused) {
    const std::string d = s.dir() + "/t";
    ASSERT_TRUE(fs::create_directory(d));
    const std::string fifo = d + "/fifo.txt", real = d + "/real.txt",
                      link = d + "/link.txt", dangling = d + "/dangling.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(writeWholeFile(real, "an older table"));
    ASSERT_EQ(::symlink("real.txt", link.c_str()), 0);
    ASSERT_EQ(::symlink("gone.txt", dangling.c_str()), 0);
    const RunResult r = s.run("line 2 2 R41 T0a \nanswer " + fifo +
                              "\ncommit GUARDAR\nanswer " + link +
                              "\nconfirm yes\ncommit GUARDAR\nanswer " +
                              dangling + "\ncommit GUARDAR\n");
    expectCleanEnd(r);
    EXPECT_THAT(popups(r.out),
                ElementsAre("Atenció! | No s'ha pogut guardar l'arxiu " + fifo +
                            ": no és un fitxer normal"));
    EXPECT_THAT(r.errLines(), ElementsAre(fifo + ": not a regular file"));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readWholeFile(real), "R41 T0a");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(readWholeFile(d + "/gone.txt"), "R41 T0a");
    EXPECT_THAT(filesIn(d), ElementsAre("dangling.txt", "fifo.txt", "gone.txt",
                                        "link.txt", "real.txt"));
}

// A file far beyond any capture that still loads: 32 MB, so the run goes
// without a call trace (three trace lines for each of its 350,000 lines
// would be most of its time), checked line by line.
TEST(BadInputCaptureFileHuge, A32MegabyteFileLoadsWholeAndSavesTheSame) {
    const TempDir tmp("bad-huge");
    ASSERT_TRUE(tmp.ok()) << tmp.why();
    const std::string& dir = tmp.path;
    const std::string in = dir + "/gran.txt", out = dir + "/gran2.txt";
    // Every 96-byte line numbered, so that a lost, doubled or moved line
    // shows; the last line is short.
    const std::size_t size = (32u << 20) + 7;
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t n = 0; bytes.size() < size; ++n) {
        char head[16];
        std::snprintf(head, sizeof head, "%010zu", n);
        std::string l = std::string(head) + " R41 T0a ";
        while (l.size() < 96) l += static_cast<char>('a' + (n + l.size()) % 26);
        bytes += l;
    }
    bytes.resize(size);
    ASSERT_TRUE(writeWholeFile(in, bytes));
    RunOptions o;
    o.program = binDir() + "/duotap";
    o.trace = false;
    o.unset = {"RTE_TRACE"};
    o.env["RTE_COM1"] = dir + "/no-port-1";
    o.env["RTE_COM2"] = dir + "/no-port-2";
    o.script = loadFrom(in) + "print 2 2\n" + saveTo(out);
    o.timeoutMs = 110000;
    const RunResult r = runProgram(o);
    expectCleanEnd(r);
    const std::string head =
        "text 2 2: " + std::to_string((size + 95) / 96) + " lines\n";
    std::size_t at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.out.substr(0, 500);
    at += head.size();
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < size; k += 96) {
        const std::size_t n = std::min<std::size_t>(96, size - k);
        if (r.out.compare(at, 1, "|") != 0 ||
            r.out.compare(at + 1, n, bytes, k, n) != 0 ||
            r.out.compare(at + 1 + n, 2, "|\n") != 0)
            ++wrong;
        at += n + 3;
    }
    EXPECT_EQ(wrong, 0u) << "lines not as in the file";
    const std::string saved = readWholeFile(out);
    ASSERT_EQ(saved.size(), size);
    EXPECT_TRUE(saved == bytes) << "the saved bytes differ";

    // Grown to exactly 64 MiB, the most a capture file may hold, it still
    // loads whole (one byte more is refused, as the table above shows).
    bytes.resize(std::size_t{64} << 20, 'R');
    ASSERT_TRUE(writeWholeFile(in, bytes));
    ASSERT_TRUE(fs::remove(out));
    o.script = loadFrom(in) + saveTo(out);
    const RunResult most = runProgram(o);
    expectCleanEnd(most);
    EXPECT_THAT(popups(most.out), IsEmpty());
    EXPECT_TRUE(readWholeFile(out) == bytes) << "not loaded whole";
}

// ---- file names
// -----------------------------------------------------------------

struct NameCase {
    const char* what;
    std::string name;
};

std::string repeated(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

const NameCase kNameCases[] = {
    {"blanks", "amb blancs al mig.txt"},
    {"a leading blank", " davant.txt"},
    {"single quotes", "l'arxiu d'en 'Pere'.txt"},
    {"double quotes", "\"cometes\" dobles.txt"},
    {"both quotes", "'\"barreja\"'.txt"},
    {"non-ASCII letters", "àéç.txt"},
    {"more letters", "Çàmera ÀÉÍÒÚ l·l ñ.txt"},
    {"a leading dash", "-x.txt"},
    {"two leading dashes", "--help.txt"},
    {"a lone dash", "-"},
    {"shell characters", "$(touch fet) `touch fet`; touch fet | & fet.txt"},
    {"a star", "*.txt"},
    {"a backslash", "a\\nb.txt"},
    {"format directives", "%s%n%x%%.txt"},
    // 205 bytes: the temporary name the save takes beside it keeps 200 of
    // them, which cuts a letter in two.
    {"a long name of letters", "x" + repeated("à", 100) + ".txt"},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class BadInputFileName
    : public SessionTest<::testing::TestWithParam<NameCase>> {};

TEST_P(BadInputFileName, IsSavedAndLoadedUnderExactlyThatName) {
    const std::string name = GetParam().name;
    const std::string folder = s.dir() + "/noms";
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string path = folder + "/" + name;
    // The program runs in the session's folder: anything a shell made of
    // the name would land there.
    s.options.cwd = s.dir();
    const std::string text = "R41 T0a àéç '\" -x --help $(x) %s";
    const RunResult r = s.run("line 2 2 " + text + "\nanswer " + path +
                              "\ncommit GUARDAR\ncommit CLEAN\n" +
                              loadFrom(path) + "print 2 2\n");
    expectCleanEnd(r);
    EXPECT_THAT(popups(r.out), IsEmpty());
    EXPECT_THAT(filesIn(folder), ElementsAre(name));
    EXPECT_THAT(filesIn(s.dir()), ElementsAre("noms", "trace.txt"));
    EXPECT_EQ(readWholeFile(path), text);
    EXPECT_EQ(textRecord(r.out, 2, 2), (std::vector<std::string>{text}));
    EXPECT_THAT(
        RunResult::lines(r.out),
        ::testing::Contains("dialog Nom de l'arxiu a guardar -> " + path));
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputFileName,
                         ::testing::ValuesIn(kNameCases), NameFromWhat());

}  // namespace
}  // namespace rte::test

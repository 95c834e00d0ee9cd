// duotap's capture text files: GUARDAR writes the capture text box's lines
// joined with nothing between them; CARREGAR reads a file back cut into
// 96-character lines.  Scripted runs answer the file dialogs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/monitor_session.h"
#include "support/test_names.h"

namespace rte::test {
namespace {

using MonitorFiles = SessionTest<>;

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string letters(std::size_t n, char first = 'a') {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
    return s;
}

std::vector<std::string> cut96(const std::string& text) {
    std::vector<std::string> v;
    for (std::size_t k = 0; k < text.size(); k += 96)
        v.push_back(text.substr(k, 96));
    return v;
}

std::vector<std::string> dialogs(const std::string& out) {
    std::vector<std::string> v;
    for (const std::string& l : RunResult::lines(out))
        if (l.rfind("dialog ", 0) == 0) v.push_back(l);
    return v;
}

// ---- save
// -------------------------------------------------------------------------

TEST_F(MonitorFiles, A25RecordTableSavesAs100BytesAndLoadsBack) {
    const std::string file = s.dir() + "/taula.txt";
    s.start(
        std::string("commit CONFIG\ncommit SCONFI\nset 2 11 2\ncommit REBRE\n"
                    "print 2 2\n") +
        saveTo(file) + "commit CLEAN\nprint 2 2\n" + loadFrom(file) +
        "print 2 2\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    std::string bytes;
    for (int i = 0; i < 25; ++i) bytes += static_cast<char>(i * 10 + 5);
    ASSERT_TRUE(s.com(1).write(bytes));
    const RunResult r = s.finish();
    expectCleanEnd(r);

    const std::vector<std::string> table = boxLines(r, kCaptureBox, 0);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].size(), 96u);
    EXPECT_EQ(table[1], "Rf5 ");
    const std::string saved = readWholeFile(file);
    EXPECT_EQ(saved.size(), 100u);
    EXPECT_EQ(saved, table[0] + table[1]);
    EXPECT_THAT(boxLines(r, kCaptureBox, 1), IsEmpty());
    EXPECT_EQ(boxLines(r, kCaptureBox, 2), table);

    EXPECT_THAT(dialogs(r.out),
                ElementsAre("dialog Nom de l'arxiu a guardar -> " + file,
                            "dialog Nom de l'arxiu a llegir -> " + file));
    // Both dialogs start in the program's folder and filter on *.txt.
    const auto popupsCalls = traceCalls(r.trace, "FileSelectPopup(");
    ASSERT_EQ(popupsCalls.size(), 2u);
    const std::string dir =
        popupsCalls[0].substr(16, popupsCalls[0].find('"', 17) - 16 + 1);
    EXPECT_EQ(popupsCalls[0],
              "FileSelectPopup(" + dir +
                  ", \"*.txt\", \"*.txt\", \"Nom de l'arxiu a guardar\", "
                  "0, 0, 1, 1, 0, &) = 1");
    EXPECT_EQ(popupsCalls[1],
              "FileSelectPopup(" + dir +
                  ", \"*.txt\", \"*.txt\", \"Nom de l'arxiu a llegir\", "
                  "0, 0, 1, 1, 0, &) = 1");
    EXPECT_NE(dir, "\"\"");
    EXPECT_THAT(traceCalls(r.trace, "ArrayToFile("),
                ElementsAre("ArrayToFile(\"" + file +
                            "\", &, 8, 100, 1, 0, 1, 0, 10, 1, 0) = 0"));
    EXPECT_THAT(traceCalls(r.trace, "FileToArray("),
                ElementsAre("FileToArray(\"" + file +
                            "\", &, 8, 100, 1, 0, 1, 1) = 100"));
}

// Lines typed into the box: saved with nothing between them, loaded back
// re-cut at 96 characters.
TEST_F(MonitorFiles, ThreeShortLinesLoadBackAsOne) {
    const std::string file = s.dir() + "/curt.txt";
    const RunResult r = s.run(
        "line 2 2 abcdefghij\nline 2 2 klmnopqrst\n"
        "line 2 2 uvwxyz0123\nprint 2 2\n" +
        saveTo(file) + loadFrom(file) + "print 2 2\n");
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox, 0),
                ElementsAre("abcdefghij", "klmnopqrst", "uvwxyz0123"));
    EXPECT_EQ(readWholeFile(file), "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_THAT(boxLines(r, kCaptureBox, 1),
                ElementsAre("abcdefghijklmnopqrstuvwxyz0123"));
}

// Lines longer than any table line are saved whole.
TEST_F(MonitorFiles, LongLinesAreSavedWhole) {
    const std::string file = s.dir() + "/llarg.txt";
    const std::string a = letters(150, 'A'), b = letters(1000),
                      c = letters(149);
    const RunResult r = s.run("line 2 2 " + a + "\nline 2 2 x\nline 2 2 " + b +
                              "\nline 2 2 " + c + "\n" + saveTo(file));
    expectCleanEnd(r);
    EXPECT_EQ(readWholeFile(file), a + "x" + b + c);
}

TEST_F(MonitorFiles, ABoxOfEmptyLinesSavesAnEmptyFile) {
    const std::string file = s.dir() + "/buit.txt";
    ASSERT_TRUE(writeWholeFile(file, "an older table"));
    const RunResult r = s.run(
        "line 2 2\nline 2 2\nprint 2 2\n"
        "answer " +
        file + "\nconfirm yes\ncommit GUARDAR\n");
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kCaptureBox), ElementsAre("", ""));
    EXPECT_THAT(popups(r.out), IsEmpty());
    EXPECT_THAT(dialogs(r.out),
                ElementsAre("dialog Nom de l'arxiu a guardar -> " + file));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_THAT(traceCalls(r.trace, "ArrayToFile("),
                ElementsAre("ArrayToFile(\"" + file +
                            "\", &, 8, 0, 1, 0, 1, 0, 10, 1, 0) = 0"));
}

TEST_F(MonitorFiles, EmptyBoxShowsThePopupAndNoDialog) {
    const std::string in = s.dir() + "/in.txt";
    ASSERT_TRUE(writeWholeFile(in, letters(30)));
    const std::string out = s.dir() + "/out.txt";
    // At start, and after CLEAN of a loaded table.
    // (An answer stays queued until a dialog takes it, so the first save
    // gets none: the transcript shows whether a dialog came.)
    const RunResult r = s.run("commit GUARDAR\n" + loadFrom(in) +
                              "commit CLEAN\n" + saveTo(out));
    expectCleanEnd(r);
    EXPECT_THAT(popups(r.out),
                ElementsAre("Atenció! | La pantalla esta buida...",
                            "Atenció! | La pantalla esta buida..."));
    // Only the load's dialog was shown; the save never asked for a name.
    EXPECT_THAT(dialogs(r.out),
                ElementsAre("dialog Nom de l'arxiu a llegir -> " + in));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_THAT(traceCalls(r.trace, "ArrayToFile("), IsEmpty());
}

TEST_F(MonitorFiles, CancelOrARefusedPathChangesNothingAndWritesNothing) {
    const std::string in = s.dir() + "/in.txt";
    const std::string text = letters(100);
    ASSERT_TRUE(writeWholeFile(in, text));
    const std::string tooLong = s.dir() + "/" + std::string(300, 'x') + ".txt";
    const RunResult r =
        s.run(loadFrom(in) + "print 2 2\n" +
              "answer cancel\ncommit GUARDAR\n"
              "answer cancel\ncommit CARREGAR\nprint 2 2\n" +
              saveTo(tooLong) + loadFrom(tooLong) + "print 2 2\n");
    expectCleanEnd(r);
    EXPECT_EQ(boxLines(r, kCaptureBox, 0), cut96(text));
    EXPECT_EQ(boxLines(r, kCaptureBox, 1), cut96(text));
    EXPECT_EQ(boxLines(r, kCaptureBox, 2), cut96(text));
    EXPECT_THAT(filesIn(s.dir()), ElementsAre("in.txt", "trace.txt"));
    EXPECT_EQ(readWholeFile(in), text);
    EXPECT_THAT(traceCalls(r.trace, "ArrayToFile("), IsEmpty());
    EXPECT_EQ(traceCalls(r.trace, "FileToArray(").size(), 1u);
    EXPECT_THAT(traceCalls(r.trace, "GetFileInfo(").size(), 1u);
}

// ---- replacing a file
// -------------------------------------------------------------

// GUARDAR's dialog is a save dialog: a chosen file that is there is
// replaced only when the user says yes; no writes nothing and shows the
// dialog again (the script's next answer, or cancel).  The script answers
// the question with `confirm`, and with none queued the answer is no.
struct ReplaceCase {
    const char* what;
    bool exists;         // the target holds an earlier table
    std::string script;  // T: the target, O: another new file, L: a link to T
    std::vector<std::string> asked;  // dialog and confirm records
    bool targetSaved, otherSaved;
};

const std::string kAsk =
    "confirm Nom de l'arxiu a guardar | L'arxiu ja existeix. El voleu "
    "substituir? -> ";
const std::string kSaveTo = "dialog Nom de l'arxiu a guardar -> ";

const ReplaceCase kReplaceCases[] = {
    {"yes replaces the file",
     true,
     "answer T\nconfirm yes\ncommit GUARDAR\n",
     {kSaveTo + "T", kAsk + "yes"},
     true,
     false},
    {"no writes nothing and the dialog asks again",
     true,
     "answer T\nconfirm no\ncommit GUARDAR\n",
     {kSaveTo + "T", kAsk + "no", kSaveTo + "cancel"},
     false,
     false},
    {"no, then another name saves there",
     true,
     "answer T\nconfirm no\nanswer O\ncommit GUARDAR\n",
     {kSaveTo + "T", kAsk + "no", kSaveTo + "O"},
     false,
     true},
    {"no answer queued is no",
     true,
     "answer T\ncommit GUARDAR\n",
     {kSaveTo + "T", kAsk + "no", kSaveTo + "cancel"},
     false,
     false},
    {"through a link to the file it asks too",
     true,
     "answer L\nconfirm no\ncommit GUARDAR\n",
     {kSaveTo + "L", kAsk + "no", kSaveTo + "cancel"},
     false,
     false},
    {"a new file is not asked about",
     false,
     "answer T\nconfirm no\ncommit GUARDAR\n",
     {kSaveTo + "T"},
     true,
     false},
    {"the load dialog never asks",
     true,
     "answer T\ncommit CARREGAR\n",
     {"dialog Nom de l'arxiu a llegir -> T"},
     false,
     false},
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.what; }

class MonitorReplace
    : public SessionTest<::testing::TestWithParam<ReplaceCase>> {};

TEST_P(MonitorReplace, AFileThereIsReplacedOnlyWhenTheUserSaysYes) {
    const ReplaceCase& c = GetParam();
    const std::string target = s.dir() + "/taula.txt";
    const std::string other = s.dir() + "/altra.txt";
    const std::string link = s.dir() + "/enllac.txt";
    const std::string earlier = "R00 T01 ";
    if (c.exists) {
        ASSERT_TRUE(writeWholeFile(target, earlier));
    }
    ASSERT_EQ(::symlink("taula.txt", link.c_str()), 0);
    auto named = [&](std::string text) {
        for (const auto& [mark, path] :
             {std::pair{'T', target}, {'O', other}, {'L', link}})
            for (std::size_t at = text.find(std::string(" ") + mark);
                 at != std::string::npos;
                 at = text.find(std::string(" ") + mark, at + 1))
                if (at + 2 == text.size() || text[at + 2] == '\n')
                    text.replace(at + 1, 1, path);
        return text;
    };
    const RunResult r = s.run("line 2 2 R41 T0a \n" + named(c.script));
    expectCleanEnd(r);
    std::vector<std::string> asked, wanted;
    for (const std::string& l : r.outLines())
        if (l.rfind("dialog ", 0) == 0 || l.rfind("confirm ", 0) == 0)
            asked.push_back(l);
    for (const std::string& l : c.asked) wanted.push_back(named(l));
    EXPECT_EQ(asked, wanted);
    EXPECT_THAT(popups(r.out), IsEmpty());
    EXPECT_EQ(readWholeFile(target), c.targetSaved ? "R41 T0a"
                                     : c.exists    ? earlier
                                                   : "");
    EXPECT_EQ(fs::exists(other), c.otherSaved);
    if (c.otherSaved) {
        EXPECT_EQ(readWholeFile(other), "R41 T0a");
    }
    EXPECT_EQ(traceCalls(r.trace, "ArrayToFile(").size(),
              c.targetSaved || c.otherSaved ? 1u : 0u);
    EXPECT_TRUE(fs::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Table, MonitorReplace,
                         ::testing::ValuesIn(kReplaceCases), NameFromWhat());

// ---- load
// ---------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string text;
    std::vector<std::size_t> lengths;  // of the loaded lines
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

class MonitorLoad : public SessionTest<::testing::TestWithParam<LoadCase>> {};

TEST_P(MonitorLoad, CutsTheTextInto96CharacterLines) {
    const LoadCase& c = GetParam();
    // A table is there before: the load replaces it, even with nothing.
    const std::string before = s.dir() + "/before.txt";
    ASSERT_TRUE(writeWholeFile(before, letters(150, 'A')));
    const std::string file = s.dir() + "/c.txt";
    ASSERT_TRUE(writeWholeFile(file, c.text));
    const RunResult r = s.run(loadFrom(before) + "print 2 2\n" +
                              loadFrom(file) + "print 2 2\n");
    expectCleanEnd(r);
    EXPECT_EQ(boxLines(r, kCaptureBox, 0).size(), 2u);
    const std::vector<std::string> box = boxLines(r, kCaptureBox, 1);
    std::vector<std::size_t> lengths;
    std::string joined;
    for (const std::string& l : box) {
        lengths.push_back(l.size());
        joined += l;
    }
    EXPECT_EQ(lengths, c.lengths);
    // A text with a zero byte is refused (with its place: see
    // BadInputCaptureFileWithAZero) and the table before stays.
    const bool zero = c.text.find('\0') != std::string::npos;
    EXPECT_EQ(joined, zero ? letters(150, 'A') : c.text);
    EXPECT_EQ(popups(r.out).size(), zero ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MonitorLoad,
    ::testing::Values(
        LoadCase{"Empty", "", {}}, LoadCase{"One", "x", {1}},
        LoadCase{"Exactly96", letters(96), {96}},
        LoadCase{"Just97", letters(97), {96, 1}},
        LoadCase{"Exactly192", letters(192), {96, 96}},
        LoadCase{"ZeroInTheMiddle",
                 letters(100) + std::string(1, '\0') + letters(50),
                 {96, 54}},
        LoadCase{"ZeroFirst", std::string(1, '\0') + letters(10), {96, 54}}),
    [](const auto& p) { return std::string(p.param.name); });

// A file with line ends (typed, or pasted from the window into an editor)
// loads line by line, each line still cut at 96; the line ends are not
// shown.  A file without them loads as it always did.
struct LineEndCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // as the transcript shows them
    friend void PrintTo(const LineEndCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class MonitorLoadLines
    : public SessionTest<::testing::TestWithParam<LineEndCase>> {};

TEST_P(MonitorLoadLines, EachLineEndEndsALine) {
    const LineEndCase& c = GetParam();
    const std::string file = s.dir() + "/c.txt";
    ASSERT_TRUE(writeWholeFile(file, c.text));
    const RunResult r = s.run(loadFrom(file) + "print 2 2\n");
    expectCleanEnd(r);
    EXPECT_EQ(boxLines(r, kCaptureBox), c.lines);
    EXPECT_THAT(popups(r.out), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, MonitorLoadLines,
    ::testing::Values(
        LineEndCase{"Lf", "R41 R42 \nT43 \n", {"R41 R42 ", "T43 "}},
        LineEndCase{"CrLf", "R41 \r\nT42 \r\n", {"R41 ", "T42 "}},
        LineEndCase{"Mixed", "R41 \nT42 \r\nR43 ", {"R41 ", "T42 ", "R43 "}},
        LineEndCase{
            "None", letters(100), {letters(96), letters(100).substr(96)}},
        LineEndCase{"BlankLastLine", "R41 \n\n", {"R41 ", ""}},
        LineEndCase{
            "BlankLineBetween", "R41 \r\n\r\nT42 ", {"R41 ", "", "T42 "}},
        // A full table line and its line end: one line, no empty one after.
        LineEndCase{"Full96ThenLf",
                    letters(96) + "\n" + letters(96) + "\r\n",
                    {letters(96), letters(96)}},
        LineEndCase{"LongLineCutAt96",
                    letters(100) + "\nx",
                    {letters(96), letters(100).substr(96), "x"}},
        // Line ends at the edges of the 96 characters a line can show: one
        // split across its end, one just past it, a return just past it
        // with no line end after, and a return ending the file.
        LineEndCase{"CrLfAt95", letters(95) + "\r\nx", {letters(95), "x"}},
        LineEndCase{"CrLfAt96", letters(96) + "\r\nx", {letters(96), "x"}},
        LineEndCase{"LfAt97",
                    letters(97) + "\nx",
                    {letters(96), letters(97).substr(96), "x"}},
        LineEndCase{"CrAt96", letters(96) + "\rx", {letters(96), "\\rx"}},
        LineEndCase{"CrLast", "R41\r", {"R41\\r"}},
        // A carriage return alone ends no line: it is a character.
        LineEndCase{"LoneCr", "R41\rR42", {"R41\\rR42"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Every byte value but zero and the line end, loaded and saved again: byte
// for byte.  (A line end ends a line on loading, and is not kept.)
TEST_F(MonitorFiles, AllByteValuesButZeroAndLineEndRoundTrip) {
    std::string bytes;
    for (int round = 0; round < 2; ++round)
        for (int b = 1; b < 256; ++b)
            if (b != '\n') bytes += static_cast<char>(b);
    const std::string in = s.dir() + "/bytes.txt", out = s.dir() + "/again.txt";
    ASSERT_TRUE(writeWholeFile(in, bytes));
    const RunResult r = s.run(loadFrom(in) + saveTo(out) + "print 2 2\n");
    expectCleanEnd(r);
    EXPECT_EQ(boxLines(r, kCaptureBox).size(), (bytes.size() + 95) / 96);
    const std::string again = readWholeFile(out);
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_TRUE(again == bytes)
        << "the saved bytes differ from the loaded ones";
}

// The text up to a zero byte is not the file: such a file is refused, and
// a save after it has no cut text to write.
TEST_F(MonitorFiles, AZeroByteIsRefusedAndNoCutTextIsSaved) {
    const std::string in = s.dir() + "/z.txt", out = s.dir() + "/z2.txt";
    ASSERT_TRUE(writeWholeFile(
        in, std::string("R41 T\xff\x0d ", 8) + std::string(1, '\0') + "R42 "));
    const RunResult r = s.run(loadFrom(in) + saveTo(out));
    expectCleanEnd(r);
    EXPECT_THAT(popups(r.out),
                ElementsAre("Atenció! | No s'ha pogut llegir l'arxiu " + in +
                                ": conté un octet zero a la posició 8 "
                                "(comptant des de 0)",
                            "Atenció! | La pantalla esta buida..."));
    EXPECT_FALSE(fs::exists(out));
}

// ---- failures
// -------------------------------------------------------------------------

TEST_F(MonitorFiles, ASaveThatCannotBeWrittenSaysSoAndKeepsTheOldFile) {
    const std::string in = s.dir() + "/in.txt";
    ASSERT_TRUE(writeWholeFile(in, letters(120)));
    const std::string ro = s.dir() + "/ro";
    ASSERT_TRUE(fs::create_directory(ro));
    const std::string old = ro + "/taula.txt";
    ASSERT_TRUE(writeWholeFile(old, "the table saved last week"));
    ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    // A folder on the way that is a file, and a target that is a folder.
    const std::string notDir = s.dir() + "/plain";
    ASSERT_TRUE(writeWholeFile(notDir, "x"));
    const std::string isDir = s.dir() + "/carpeta.txt";
    ASSERT_TRUE(fs::create_directory(isDir));
    withoutPermissionOverride(s.options);
    const RunResult r = s.run(
        loadFrom(in) + "answer " + old + "\nconfirm yes\ncommit GUARDAR\n" +
        saveTo(notDir + "/t.txt") + saveTo(isDir) + "print 2 2\n");
    expectCleanEnd(r);
    // Each popup names the file and the cause.
    EXPECT_THAT(
        popups(r.out),
        ElementsAre("Atenció! | No s'ha pogut guardar l'arxiu " + old +
                        ": permís denegat",
                    "Atenció! | No s'ha pogut guardar l'arxiu " + notDir +
                        "/t.txt: una carpeta del camí no existeix",
                    "Atenció! | No s'ha pogut guardar l'arxiu " + isDir +
                        ": és una carpeta"));
    EXPECT_EQ(readWholeFile(old), "the table saved last week");
    EXPECT_THAT(filesIn(ro), ElementsAre("taula.txt"));
    EXPECT_TRUE(fs::is_directory(isDir));
    // The save onto the folder made its temporary file beside it, in the
    // run's own folder: nothing may be left there, nor inside.
    EXPECT_THAT(filesIn(s.dir()), ElementsAre("carpeta.txt", "in.txt", "plain",
                                              "ro", "trace.txt"));
    EXPECT_THAT(filesIn(isDir), IsEmpty());
    EXPECT_EQ(readWholeFile(notDir), "x");
    EXPECT_EQ(boxLines(r, kCaptureBox), cut96(letters(120)));
    // Each failure named the file on stderr.
    EXPECT_THAT(r.err, HasSubstr(old));
}

struct UnreadableCase {
    const char* name;
    // Makes the unreadable thing in the folder and returns its path.
    std::string (*make)(const std::string& dir);
    friend void PrintTo(const UnreadableCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class MonitorUnreadable
    : public SessionTest<::testing::TestWithParam<UnreadableCase>> {};

TEST_P(MonitorUnreadable, SaysSoAndKeepsTheTable) {
    const std::string in = s.dir() + "/in.txt";
    ASSERT_TRUE(writeWholeFile(in, letters(100)));
    const std::string bad = GetParam().make(s.dir());
    ASSERT_FALSE(bad.empty());
    withoutPermissionOverride(s.options);
    const RunResult r =
        s.run(loadFrom(in) + "print 2 2\n" + loadFrom(bad) + "print 2 2\n");
    expectCleanEnd(r);
    EXPECT_THAT(popups(r.out),
                ElementsAre(::testing::StartsWith(
                    "Atenció! | No s'ha pogut llegir l'arxiu " + bad + ": ")));
    EXPECT_EQ(boxLines(r, kCaptureBox, 0), cut96(letters(100)));
    EXPECT_EQ(boxLines(r, kCaptureBox, 1), cut96(letters(100)));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, MonitorUnreadable,
    ::testing::Values(UnreadableCase{"Missing",
                                     [](const std::string& d) {
                                         return d + "/no-such-file.txt";
                                     }},
                      UnreadableCase{"AFolder",
                                     [](const std::string& d) {
                                         const std::string p = d + "/x.txt";
                                         return fs::create_directory(p)
                                                    ? p
                                                    : std::string();
                                     }},
                      UnreadableCase{"NoReadPermission",
                                     [](const std::string& d) {
                                         const std::string p =
                                             d + "/secret.txt";
                                         if (!writeWholeFile(p, "R41 ") ||
                                             ::chmod(p.c_str(), 0) != 0)
                                             return std::string();
                                         return p;
                                     }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rte::test

// Faults in the middle of duotap's GUARDAR, each a scripted run of the
// real program: killed while the file is written, a file-size limit met
// half way, a read-only file, a folder that cannot be flushed.  Whatever
// happens, the file holds the earlier table or the whole new one, no
// other file is left in its folder, and the user is told exactly what
// happened: a popup for a save that failed, none for one that succeeded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "capture_text.h"
#include "support/monitor_session.h"
#include "support/test_names.h"

namespace rte::test {
namespace {

using FaultSave = SessionTest<>;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kNotSaved = "Atenció! | No s'ha pogut guardar l'arxiu";
const std::string kEarlier = "R00 T01 ";

// A capture text of `bytes` characters (whole entries), both tags, every
// byte value.
std::string table(std::size_t bytes) {
    std::vector<capture::Entry> entries(bytes / capture::kEntrySize);
    for (std::size_t k = 0; k < entries.size(); ++k)
        entries[k] = {k % 2 ? 'T' : 'R', static_cast<std::uint8_t>(k)};
    return capture::render(entries);
}

// SIGKILL the moment the save dialog has answered: the program dies
// somewhere in the write of 32 MB (or its flush, or just before or after),
// and at whatever instant that is, the file is whole, old or new.
TEST_F(FaultSave, KilledWhileTheFileIsWrittenLeavesTheOldFileOrTheNewOne) {
    const std::string in = s.dir() + "/in.txt";
    const std::string text = table(32u << 20);
    ASSERT_TRUE(writeWholeFile(in, text));
    const std::string folder = s.dir() + "/desat";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string out = folder + "/taula.txt";
    ASSERT_TRUE(writeWholeFile(out, kEarlier));
    s.options.env.erase("RTE_TRACE");  // a line for each of 350,000 lines
    s.options.timeoutMs = 110000;
    s.options.signalWhen = "dialog Nom de l'arxiu a guardar -> " + out;
    s.options.signalToSend = SIGKILL;
    const RunResult r =
        s.run("answer " + in + "\ncommit CARREGAR\nanswer " + out +
              "\nconfirm yes\ncommit GUARDAR\nsleep 60000\n");
    ASSERT_EQ(r.signal, SIGKILL) << r.describe();
    EXPECT_THAT(filesIn(folder), ElementsAre("taula.txt"));
    const std::string now = readWholeFile(out);
    EXPECT_TRUE(now == kEarlier || now == text)
        << "a file of " << now.size() << " bytes, neither table";
}

struct SaveFault {
    const char* what;
    // Sets the fault up in `dir`; returns the file to save to (which holds
    // kEarlier when `exists`).
    std::string (*make)(const std::string& dir);
    bool exists;
    bool saved;           // the new table is in the file
    std::string told;     // on stderr, after the file's name
    std::string cause;    // in the popup, after the file's name
    std::string prlimit;  // a limit the run starts under, if any
};

const SaveFault kSaveFaults[] = {
    {"a read-only file",
     [](const std::string& d) {
         const std::string f = d + "/taula.txt";
         return writeWholeFile(f, kEarlier) && ::chmod(f.c_str(), 0444) == 0
                    ? f
                    : std::string();
     },
     true, false, ": Permission denied", "permís denegat", ""},
    {"a folder that cannot be flushed",
     [](const std::string& d) {
         const std::string f = d + "/cec";
         return ::mkdir(f.c_str(), 0300) == 0 ? f + "/taula.txt"
                                              : std::string();
     },
     false, true,
     ": saved, but the folder could not be flushed to disk: Permission "
     "denied",
     "", ""},
    {"a file-size limit met half way",
     [](const std::string& d) {
         const std::string f = d + "/taula.txt";
         return writeWholeFile(f, kEarlier) ? f : std::string();
     },
     true, false, ": cannot write: File too large", "l'arxiu és massa gran",
     "--fsize=65536"},
};

void PrintTo(const SaveFault& c, std::ostream* os) { *os << c.what; }

class FaultSaveTable : public SessionTest<::testing::TestWithParam<SaveFault>> {
};

TEST_P(FaultSaveTable, TheFileIsWholeAndTheUserToldWhatHappened) {
    const SaveFault& c = GetParam();
    const std::string folder = s.dir() + "/desat";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string out = c.make(folder);
    ASSERT_FALSE(out.empty());
    const std::string in = s.dir() + "/in.txt";
    const std::string text = table(256u << 10);
    ASSERT_TRUE(writeWholeFile(in, text));
    // As root every permission bit is waived: the run goes without.
    withoutPermissionOverride(s.options);
    if (!c.prlimit.empty()) {
        std::vector<std::string> args = {c.prlimit, "--", s.options.program};
        args.insert(args.end(), s.options.args.begin(), s.options.args.end());
        s.options.program = "/usr/bin/prlimit";
        s.options.args = args;
        s.options.env.erase("RTE_TRACE");  // the limit is the trace's too
    }
    const RunResult r = s.run("answer " + in + "\ncommit CARREGAR\nanswer " +
                              out + "\nconfirm yes\ncommit GUARDAR\n");
    expectCleanEnd(r);
    EXPECT_THAT(r.errLines(), ElementsAre(out + c.told));
    if (c.saved) {
        EXPECT_THAT(popups(r.out), IsEmpty());
        EXPECT_EQ(readWholeFile(out), text);
    } else {
        EXPECT_THAT(popups(r.out),
                    ElementsAre(kNotSaved + " " + out + ": " + c.cause));
        EXPECT_EQ(readWholeFile(out), kEarlier);
    }
    const auto slash = out.rfind('/');
    ::chmod(out.substr(0, slash).c_str(), 0755);
    EXPECT_THAT(filesIn(out.substr(0, slash)),
                ElementsAre(out.substr(slash + 1)))
        << "a temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Table, FaultSaveTable,
                         ::testing::ValuesIn(kSaveFaults), NameFromWhat());

}  // namespace
}  // namespace rte::test

// Both programs act on a commit only: any other event sent to any of their
// callbacks leaves the run exactly as it would have been without it, the
// same call trace and the same transcript, and the script goes on after it
// (no quit, no save or load, no dialog, no panel swap, no port touched).
#include <gtest/gtest.h>

#include "support/all_ok.h"
#include "support/background_run.h"
#include "support/pty.h"
#include "support/test_names.h"

namespace rte::test {
namespace {

struct EventCase {
    const char* what;
    const char* program;
    const char* setup;  // brings the callback's panel up, enabled
    const char* callback;
    const char* probe;  // shows what the events could have changed
};

// A file answer waits for GUARDAR and CARREGAR: an event that acted would
// take it and write or read FILE.
const EventCase kCases[] = {
    {"duotap CONFIG", "duotap", "", "CONFIG", "print 2 2\nprint 2 5\n"},
    {"duotap SCONFI", "duotap", "commit CONFIG\n", "SCONFI", "print 1 8\n"},
    {"duotap REBRE", "duotap", "commit CONFIG\ncommit SCONFI\n", "REBRE",
     "print 2 2\nprint 2 5\n"},
    {"duotap CLEAN", "duotap", "line 2 2 R41 \n", "CLEAN", "print 2 2\n"},
    {"duotap SORTIR", "duotap", "", "SORTIR", "print 2 5\n"},
    {"duotap GUARDAR", "duotap", "line 2 2 R41 \nanswer FILE\n", "GUARDAR",
     "print 2 2\n"},
    {"duotap CARREGAR", "duotap", "answer FILE\n", "CARREGAR", "print 2 2\n"},
    {"divport CONFIG1", "divport", "", "CONFIG1", "print 2 2\n"},
    {"divport CONFIG2", "divport", "", "CONFIG2", "print 2 2\n"},
    {"divport SCONFI", "divport", "commit CONFIG1\n", "SCONFI", "print 1 6\n"},
    {"divport REBRE", "divport", "commit CONFIG1\ncommit SCONFI\n", "REBRE",
     "print 2 2\n"},
    {"divport SORTIR", "divport", "", "SORTIR", "print 2 2\n"},
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.what; }

class ProgramEvents : public testing::TestWithParam<EventCase> {};

std::string withFile(std::string script, const std::string& file) {
    for (std::size_t at; (at = script.find("FILE")) != std::string::npos;)
        script.replace(at, 4, file);
    return script;
}

TEST_P(ProgramEvents, OtherThanCommitChangeNothing) {
    const EventCase& c = GetParam();
    PtyPair com1, com2;
    ASSERT_TRUE(allOk(com1, com2));
    BackgroundRun run(c.program, c.program);
    ASSERT_TRUE(run.ok()) << run.why();
    run.setEnv("RTE_COM1", com1.slavePath());
    run.setEnv("RTE_COM2", com2.slavePath());
    const std::string file = run.dir() + "/captura.txt";
    ASSERT_TRUE(writeWholeFile(file, "T54 "));
    const std::string setup = withFile(c.setup, file);

    std::string events;
    for (int code : {0, 2, 3, 5})
        events += "event " + std::string(c.callback) + " " +
                  std::to_string(code) + "\n";
    ASSERT_TRUE(run.start(setup + events + c.probe));
    const RunResult with = run.finish();
    ASSERT_TRUE(run.start(setup + c.probe));
    const RunResult without = run.finish();

    for (const RunResult* r : {&with, &without}) {
        EXPECT_EQ(r->status, 0) << r->describe();
        EXPECT_EQ(r->err, "") << r->describe();
    }
    EXPECT_EQ(with.traceLines(), without.traceLines());
    EXPECT_EQ(with.outLines(), without.outLines());
    EXPECT_GE(with.outLines().size(), 2u) << "the probe was not printed";
    EXPECT_EQ(readWholeFile(file), "T54 ");
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramEvents, testing::ValuesIn(kCases),
                         NameFromWhat{});

}  // namespace
}  // namespace rte::test

// Nobody takes our bytes unseen: a reader that opens a port while it is
// ours (a `cat` of it, as root or not; flock binds only our own runs) is
// found by the looks made about once a second and once more at the end,
// and told: after duotap's capture in its status box, in taprec's summary
// with exit status 1.  The line's far end, which holds the port end open
// too, is never taken for one.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "serial/opener_watch.h"
#include "serial/serial_ports.h"
#include "support/all_ok.h"
#include "support/files.h"
#include "support/late_reader.h"
#include "support/monitor_session.h"
#include "support/pty.h"
#include "support/report_log.h"
#include "support/taprec_run.h"
#include "ui/port_text.h"

namespace rte::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const serial::LineSettings k9600{9600, 0, 8, 1, 512, 512};

std::string toldInWindow(int port, const std::string& who) {
    return "COM" + std::to_string(port) + ": " + who +
           " ha obert el port durant la captura; els octets que hagi llegit "
           "no hi són";
}

// The looks in between: a reader that came and went before the end is
// seen all the same, and forgetting it starts afresh.
TEST(OpenerWatch, AReaderThatCameAndWentIsSeenByTheLooksInBetween) {
    PtyPair line;
    ASSERT_TRUE(line.ok()) << line.why();
    struct stat dev {};
    ASSERT_EQ(::stat(line.slavePath().c_str(), &dev), 0);
    serial::OpenerWatch watch;
    watch.watch(0, dev);
    EXPECT_EQ(watch.seen(0), std::nullopt) << "the far end is no reader";
    LateReader cat(line.slavePath());
    ASSERT_TRUE(cat.opened());
    // Two rounds from now: one whole round has looked since it opened.
    const std::uint64_t from = watch.rounds();
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::seconds(10 * serial::OpenerWatch::kEverySeconds);
    while (watch.rounds() < from + 2 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(watch.rounds(), from + 2);
    const std::string who = cat.name();
    cat.stop();
    EXPECT_EQ(watch.seen(0), who);
    watch.forget(0);
    EXPECT_EQ(watch.seen(0), std::nullopt);
    watch.unwatch(0);
}

// The watch's thread takes no quit signal: the process's SIGINT and
// SIGTERM must reach the thread that ends the run (two threads taking one
// each at once made the second count as a second stop).
TEST(OpenerWatch, ItsThreadTakesNoQuitSignal) {
    PtyPair line;
    ASSERT_TRUE(line.ok()) << line.why();
    struct stat dev {};
    ASSERT_EQ(::stat(line.slavePath().c_str(), &dev), 0);
    serial::OpenerWatch watch;
    watch.watch(0, dev);
    const long self = ::syscall(SYS_gettid);
    int others = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr);
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.' || std::stol(e->d_name) == self) continue;
        std::ifstream status(std::string("/proc/self/task/") + e->d_name +
                             "/status");
        std::string key, value;
        std::uint64_t blocked = 0;
        while (status >> key >> value)
            if (key == "SigBlk:") blocked = std::stoull(value, nullptr, 16);
        ++others;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            EXPECT_TRUE(blocked & (std::uint64_t{1} << (sig - 1)))
                << "thread " << e->d_name << " takes signal " << sig;
    }
    ::closedir(tasks);
    EXPECT_GE(others, 1) << "the watch runs no thread";
    watch.unwatch(0);
}

TEST(SerialLateReader, IsToldAfterTheCaptureAndTheNextCaptureStartsClean) {
    PtyPair com1, com2;
    ASSERT_TRUE(allOk(com1, com2));
    test::ReportLog log;
    serial::Ports ports(com1.slavePath(), com2.slavePath(), log.sink());
    ASSERT_EQ(ports.open(1, k9600), 0);
    ASSERT_EQ(ports.open(2, k9600), 0);
    ASSERT_EQ(ports.flushIn(1), 0);
    ASSERT_EQ(ports.flushIn(2), 0);
    LateReader cat(com1.slavePath());
    ASSERT_TRUE(cat.opened());
    log.clear();
    const auto notices = rte::ui::noticeLines(ports.takeNotices());
    const std::string err = log.take();
    EXPECT_THAT(notices, Contains(toldInWindow(1, cat.name())));
    EXPECT_THAT(notices, Not(Contains(HasSubstr("COM2"))));
    EXPECT_EQ(err, "COM1: " + com1.slavePath() + ": opened by " + cat.name() +
                       " during the capture: the bytes it read are missing\n");
    cat.stop();
    ASSERT_EQ(ports.flushIn(1), 0);
    EXPECT_THAT(rte::ui::noticeLines(ports.takeNotices()), IsEmpty());
    EXPECT_EQ(ports.openedMeanwhile(1), std::nullopt);
}

TEST(SerialLateReader, IsToldInDuotapsStatusBoxAfterTheCapture) {
    MonitorSession s;
    ASSERT_TRUE(s.ok()) << s.why();
    ASSERT_TRUE(s.start(kConfigure + "set 2 11 2\ncommit REBRE\nprint 2 5\n"));
    ASSERT_TRUE(s.waitTrace("\"Rebent....\""));
    LateReader cat(s.com(1).slavePath());
    ASSERT_TRUE(cat.opened());
    const RunResult r = s.finish();
    expectCleanEnd(r);
    EXPECT_THAT(boxLines(r, kStatusBox), Contains(toldInWindow(1, cat.name())))
        << r.out;
}

TEST(SerialLateReader, IsToldInTaprecsSummaryAndTheStatusIsOne) {
    PtyPair com1, com2;
    ASSERT_TRUE(allOk(com1, com2));
    TempDir dir("taprec-late-reader");
    ASSERT_TRUE(dir.ok());
    TaprecRun run(dir.path, {"--com1", com1.slavePath(), "--com2",
                             com2.slavePath(), "-o", dir.file("rec.csv")});
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run.started()) << run.err();
    LateReader cat(com2.slavePath());
    ASSERT_TRUE(cat.opened());
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish(), 1) << run.err();
    EXPECT_THAT(
        run.err(),
        HasSubstr(": COM2 " + com2.slavePath() + ": opened by " + cat.name() +
                  " during the recording: the bytes it read are "
                  "missing\n"));
    EXPECT_THAT(run.err(),
                Not(HasSubstr("COM1 " + com1.slavePath() + ": opened by")));
    EXPECT_THAT(run.err(), HasSubstr("a quit signal ended it"));
}

}  // namespace
}  // namespace rte::test

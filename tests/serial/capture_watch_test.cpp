// A capture's watch on its own, on a pseudo-terminal held open here: when
// it looks at the settings, what it puts back, and what it tells at the
// end; another program's stty plays the change.
#include "serial/capture_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "serial/opener_watch.h"
#include "serial/termios2.h"
#include "support/pty.h"
#include "util/unique_fd.h"

namespace rte::serial {
namespace {

using test::PtyPair;
using test::stty;
using namespace std::chrono_literals;

class CaptureWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com1.ok()) << com1.why();
        ASSERT_TRUE(fd.valid());
        ASSERT_TRUE(termios2::save(fd.get(), held));
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
    }
    bool stripping() const {
        const auto t = com1.masterAttr();
        return t && (t->c_iflag & ISTRIP) != 0;
    }
    PtyPair com1;
    UniqueFd fd{::open(com1.slavePath().c_str(),
                       O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
    termios2::LineState held;
    struct stat st {};
    OpenerWatch openers;
    CaptureWatch watch{openers, 0};
};

TEST_F(CaptureWatchTest, NothingIsWatchedBeforeTheOpenOrAfterTheClose) {
    EXPECT_FALSE(watch.start());
    EXPECT_FALSE(watch.capturing());
    EXPECT_FALSE(watch.finish(0));
    watch.opened(fd.get(), held, st);
    EXPECT_FALSE(watch.start());  // the settings are as held
    EXPECT_TRUE(watch.capturing());
    watch.closed();
    EXPECT_FALSE(watch.capturing());
    ASSERT_TRUE(stty(com1.slavePath(), {"istrip"}));
    EXPECT_FALSE(watch.start());
    EXPECT_FALSE(watch.finish(0));
    EXPECT_FALSE(watch.openedMeanwhile());
    EXPECT_TRUE(stripping());  // a closed watch changes nothing
}

// A look before its time leaves the line alone (the reads must not pay a
// driver call each); the end always looks, puts the settings back and
// names the part of the capture they may have touched.
TEST_F(CaptureWatchTest, ALookWaitsItsTimeAndTheEndAlwaysLooks) {
    watch.lookEvery(1h);
    watch.opened(fd.get(), held, st);
    EXPECT_FALSE(watch.start());
    ASSERT_TRUE(stty(com1.slavePath(), {"istrip"}));
    ASSERT_TRUE(com1.deliver("\xc1\xc2"));
    watch.look(0);
    EXPECT_TRUE(stripping()) << "a look before its time put them back";
    watch.took(1);  // one read, one byte read ahead
    const auto end = watch.finish(1);
    ASSERT_TRUE(end);
    EXPECT_FALSE(stripping());
    ASSERT_TRUE(end->changed);
    // From the first byte after the start to the last in by now: the one
    // read, the one read ahead and the two that still wait.
    EXPECT_EQ(end->changed->first, 1u);
    EXPECT_EQ(end->changed->last, 4u);
    EXPECT_LE(end->changed->from, end->changed->to);
    EXPECT_FALSE(end->openedBy);
    EXPECT_FALSE(watch.capturing());
    EXPECT_FALSE(watch.finish(0));  // told once
}

// A look whose time has come puts the settings back at once; the next
// capture starts from the settings held and says whether it put them
// back.  Held settings the port changed itself (a handshake) are kept.
TEST_F(CaptureWatchTest, ALookInTimePutsBackAndAStartSaysSo) {
    watch.lookEvery(0s);
    watch.opened(fd.get(), held, st);
    EXPECT_FALSE(watch.start());
    ASSERT_TRUE(stty(com1.slavePath(), {"istrip"}));
    watch.look(0);
    EXPECT_FALSE(stripping());
    const auto end = watch.finish(0);
    ASSERT_TRUE(end && end->changed);
    EXPECT_LT(end->changed->last, end->changed->first);  // no byte came
    ASSERT_TRUE(stty(com1.slavePath(), {"istrip"}));
    EXPECT_TRUE(watch.start());
    EXPECT_FALSE(stripping());
    const auto clean = watch.finish(0);
    ASSERT_TRUE(clean);
    EXPECT_FALSE(clean->changed);
    const termios2::LineState handshake = termios2::withHandshake(held, true);
    ASSERT_TRUE(termios2::restore(fd.get(), handshake));
    watch.hold(handshake);
    EXPECT_FALSE(watch.start());
    const auto t = com1.masterAttr();
    ASSERT_TRUE(t);
    EXPECT_NE(t->c_cflag & CRTSCTS, 0u);
}

}  // namespace
}  // namespace rte::serial

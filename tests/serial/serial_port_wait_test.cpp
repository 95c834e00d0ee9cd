// The serial layer's waits (PortWait) on their own: which slots each wait
// hears, in the kernel's epoll sets and in the ppoll() they fall back to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "serial/port_wait.h"
#include "support/pty.h"

namespace rte::serial {
namespace {

using test::PtyPair;
constexpr int kWake = PortWait::kWake;

// Two ports and a wake pipe, watched in slots 0, 1 and kWake.
struct Rig {
    explicit Rig(bool epoll) {
        if (!epoll) {
            // epoll takes no plain file: watching one leaves every wait to
            // ppoll() from then on, as a system without epoll_pwait2 would.
            std::FILE* plain = std::tmpfile();
            wait.watch(kWake, ::fileno(plain));
            wait.unwatch(kWake);
            std::fclose(plain);
        }
        wait.watch(0, port[0].slave());
        wait.watch(1, port[1].slave());
        if (::pipe2(wake, O_CLOEXEC) == 0) wait.watch(kWake, wake[0]);
    }
    ~Rig() {
        ::close(wake[0]);
        ::close(wake[1]);
    }
    bool ok() const { return port[0].ok() && port[1].ok() && wake[0] >= 0; }
    PtyPair port[2];
    int wake[2] = {-1, -1};
    PortWait wait;
};

enum class Event { input0, input1, hangUp1, wake };
enum class Which { slot0, slot0WithOther, any };

struct Case {
    const char* what;
    Event event;
    Which which;
    int heard;  // the slot that must be ready, -1: none
};

const Case kCases[] = {
    {"input at its own port", Event::input0, Which::slot0, 0},
    {"input at the other port, alone", Event::input1, Which::slot0, -1},
    {"input at the other port, with it", Event::input1, Which::slot0WithOther,
     1},
    {"input at either port, any", Event::input1, Which::any, 1},
    {"a hang-up at the other port, with it", Event::hangUp1,
     Which::slot0WithOther, 1},
    {"a hang-up, any", Event::hangUp1, Which::any, 1},
    {"the wake, any", Event::wake, Which::any, kWake},
    {"the wake is not a read's to hear", Event::wake, Which::slot0WithOther,
     -1},
};

TEST(PortWait, EachWaitHearsItsOwnSlotsInEpollAndInPpoll) {
    for (const bool epoll : {true, false}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(epoll ? "epoll: " : "ppoll: ") + c.what);
            Rig r(epoll);
            ASSERT_TRUE(r.ok());
            ASSERT_EQ(r.wait.usesEpoll(), epoll);
            switch (c.event) {
                case Event::input0:
                    ASSERT_TRUE(r.port[0].deliver("a"));
                    break;
                case Event::input1:
                    ASSERT_TRUE(r.port[1].deliver("b"));
                    break;
                case Event::hangUp1:
                    r.port[1].hangUp();
                    break;
                case Event::wake:
                    ASSERT_EQ(::write(r.wake[1], "!", 1), 1);
                    break;
            }
            short ready[PortWait::kWatched] = {-1, -1, -1};
            // A zero wait only looks; what is ready is ready already.
            const timespec now{0, 0};
            const int n =
                c.which == Which::any
                    ? r.wait.waitAny(now, ready)
                    : r.wait.wait(0, c.which != Which::slot0, now, ready);
            EXPECT_EQ(n, c.heard < 0 ? 0 : 1);
            for (int slot = 0; slot < PortWait::kWatched; ++slot) {
                if (slot == c.heard)
                    EXPECT_NE(ready[slot], 0) << "slot " << slot;
                else
                    EXPECT_EQ(ready[slot], 0) << "slot " << slot;
            }
        }
    }
}

TEST(PortWait, AWaitForNothingReadyLastsItsTime) {
    for (const bool epoll : {true, false}) {
        SCOPED_TRACE(epoll ? "epoll" : "ppoll");
        Rig r(epoll);
        ASSERT_TRUE(r.ok());
        short ready[PortWait::kWatched];
        timespec t0, t1;
        ::clock_gettime(CLOCK_MONOTONIC, &t0);
        EXPECT_EQ(r.wait.waitAny({0, 20'000'000}, ready), 0);
        ::clock_gettime(CLOCK_MONOTONIC, &t1);
        const double took = static_cast<double>(t1.tv_sec - t0.tv_sec) +
                            static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
        EXPECT_GE(took, 0.02);
    }
}

// A wake descriptor closed without a word, its number then given to a
// port: moving the wake later must not take that port out of the sets.
TEST(PortWait, APortOnTheNumberOfAClosedWakeStaysWatched) {
    PtyPair port;
    ASSERT_TRUE(port.ok());
    int first[2], second[2];
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
    PortWait w;
    w.watch(kWake, first[0]);
    const int number = first[0];
    ::close(first[0]);
    ASSERT_EQ(::dup2(port.slave(), number), number);
    w.watch(0, number);
    EXPECT_FALSE(w.watches(kWake, number));
    w.watch(kWake, second[0]);
    ASSERT_TRUE(port.deliver("x"));
    short ready[PortWait::kWatched];
    EXPECT_EQ(w.waitAny({0, 0}, ready), 1);
    EXPECT_NE(ready[0], 0);
    EXPECT_TRUE(w.usesEpoll());
    w.unwatch(0);
    ::close(number);
    ::close(first[1]);
    ::close(second[0]);
    ::close(second[1]);
}

// A caller that no longer names a wake gives -1: the wake's slot is
// emptied and the ports' waits stay in epoll.
TEST(PortWait, WatchingNoDescriptorEmptiesTheSlot) {
    PtyPair port;
    ASSERT_TRUE(port.ok());
    int wake[2];
    ASSERT_EQ(::pipe2(wake, O_CLOEXEC), 0);
    PortWait w;
    w.watch(0, port.slave());
    w.watch(kWake, wake[0]);
    w.watch(kWake, -1);
    EXPECT_TRUE(w.watches(kWake, -1));
    EXPECT_TRUE(w.usesEpoll());
    ASSERT_EQ(::write(wake[1], "w", 1), 1);
    ASSERT_TRUE(port.deliver("x"));
    short ready[PortWait::kWatched];
    EXPECT_EQ(w.waitAny({0, 0}, ready), 1);
    EXPECT_NE(ready[0], 0);
    EXPECT_EQ(ready[kWake], 0);
    w.unwatch(0);
    ::close(wake[0]);
    ::close(wake[1]);
}

}  // namespace
}  // namespace rte::serial

// The panels' input sign as a program outside the process reads it: the
// window backend on a private X server (Xvfb), the sign read through a
// connection of the test's own, as a desktop test reads it before each
// key it sends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/desktop.h"
#include "support/qt_fixture.h"
#include "support/test_hooks.h"
#include "support/xvfb.h"
#include "ui/qt/input_sign.h"

namespace rte::test {
namespace {

// The sign the tests await is the one the window backend writes.
static_assert(kInputSignProperty == ui::qt::InputSign::kProperty);

class InputSignTest : public QtBackendTest {
protected:
    void SetUp() override {
        std::string bare;
        if (!Desktop::available(bare, WindowManager::none))
            GTEST_SKIP() << bare;
        ASSERT_TRUE(x_.start(WindowManager::none)) << x_.why();
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", x_.display().c_str(), 1);
        QtBackendTest::SetUp();
    }
    // The sign of a panel's window now; -1 (with why_) when it has none.
    int sign(int handle) {
        return inputSign(x_.display(), win(handle)->winId(), why_);
    }

    Desktop x_;
    std::string why_;
};

// Idle, every panel window says it takes input.  While a callback runs it
// says not, on the panel shown then too (before it is on screen), and
// still not once the callback has returned, through the guard's grace
// time; then it says so again on every window, hidden ones included.
TEST_F(InputSignTest, ClearWhileACallbackRunsAndSetOnceTheGuardEnds) {
    const int main = addMain();
    const int config = addConfig();
    model_.display(main);
    ASSERT_TRUE(until([&] { return win(main)->isVisible(); }));
    EXPECT_TRUE(
        awaitInputSign(x_.display(), win(main)->winId(), 1, 10000, why_))
        << why_;

    int mainDuring = -2, configDuring = -2;
    calls.longMs = 0;
    calls.duringLong = [&] {
        mainDuring = sign(main);
        model_.display(config);  // shown by the callback, as Configurar does
        configDuring = sign(config);
        model_.hide(config);
    };
    model_.dispatch(main, 4, EVENT_COMMIT);
    EXPECT_EQ(mainDuring, 0) << why_;
    EXPECT_EQ(configDuring, 0) << why_;
    // Returned, and the loop has not turned since: the grace time holds.
    ASSERT_FALSE(backend_->takesInput());
    EXPECT_EQ(sign(main), 0) << why_;

    ASSERT_TRUE(until([&] { return backend_->takesInput(); }));
    EXPECT_EQ(sign(main), 1) << why_;
    EXPECT_FALSE(win(config)->isVisible());
    EXPECT_EQ(sign(config), 1) << why_;
}

// A second callback started within the grace time of the first keeps the
// sign clear: a reader never sees it set between two callbacks that follow
// each other.
TEST_F(InputSignTest, ACallbackDuringTheGraceTimeKeepsItClear) {
    const int main = addMain();
    model_.display(main);
    ASSERT_TRUE(until([&] { return win(main)->isVisible(); }));
    calls.longMs = 0;
    model_.dispatch(main, 4, EVENT_COMMIT);
    ASSERT_FALSE(backend_->takesInput());
    int during = -2;
    calls.duringLong = [&] { during = sign(main); };
    model_.dispatch(main, 4, EVENT_COMMIT);
    EXPECT_EQ(during, 0) << why_;
    EXPECT_EQ(sign(main), 0) << why_;
    ASSERT_TRUE(until([&] { return backend_->takesInput(); }));
    EXPECT_EQ(sign(main), 1) << why_;
}

}  // namespace
}  // namespace rte::test

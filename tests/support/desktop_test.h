// The fixture of a window test on a private desktop of its own (see
// desktop.h): what every such test needs before its own set-up.
//
// Contract:
//  - SetUp() skips the test, saying why, where the desktop's programs are
//    missing, fails it when the desktop would not start, and only then
//    runs the fixture's own SetUpOnDesktop().
//  - qtInThisProcess() points Qt in the test process at the desktop (the
//    xcb platform on its display), for a backend the test makes itself.
//  - `desk_` is the fixture's first member: it outlives whatever the
//    fixture adds, so windows are gone before their X server ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/desktop.h"

namespace rte::test {

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() final {
        std::string why;
        if (!Desktop::available(why)) GTEST_SKIP() << why;
        ASSERT_TRUE(desk_.start()) << desk_.why();
        SetUpOnDesktop();
    }
    virtual void SetUpOnDesktop() {}

    void qtInThisProcess() const {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", desk_.display().c_str(), 1);
    }

    Desktop desk_;
};

}  // namespace rte::test

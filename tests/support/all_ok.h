// One check that a test's rig was made: its pseudo-terminal lines, its
// engine, its folder, whatever answers ok() and why().
//
// Contract:
//  - allOk(a, b, ...) is a gtest success when every one of them is ok();
//    otherwise a failure that carries the why() of the first that is not,
//    so ASSERT_TRUE(allOk(com1, com2, api)) stops a fixture's SetUp with
//    the cause of what could not be made.
#pragma once

#include <gtest/gtest.h>

namespace rte::test {

template <class... Made>
::testing::AssertionResult allOk(const Made&... made) {
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    const auto look = [&result](const auto& m) {
        if (result && !m.ok())
            result = ::testing::AssertionFailure() << m.why();
    };
    (look(made), ...);
    return result;
}

}  // namespace rte::test

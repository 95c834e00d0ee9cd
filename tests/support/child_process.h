// Running a piece of a test in a child process, for what must not touch
// the test process itself: dropped privileges, lowered limits, signals.
//
// Contract:
//  - runInChild() forks, runs `body` in the child with the child's stderr
//    going to a pipe, and exits the child with body's result (0..255).
//    It returns that exit code (or -1 when the child died otherwise, or
//    could not be made) and the child's stderr text.
//  - The child must not use gtest assertions: it reports by its result.
//  - dropToNobody() makes the calling (child) process uid/gid 65534 with
//    no supplementary groups and no capabilities; false when refused.
//  - dropCapability() removes one capability from the effective set.
#pragma once

#include <functional>
#include <string>

namespace rte::test {

struct ChildResult {
    int exitCode = -1;
    std::string stderrText;
};

ChildResult runInChild(const std::function<int()>& body);
bool dropToNobody();
bool dropCapability(int capability);

}  // namespace rte::test

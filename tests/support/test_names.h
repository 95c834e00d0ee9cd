// Names of parameterised test cases, made from the case's description.
//
// Contract:
//  - testName(what) returns `what` with every character that is not an
//    ASCII letter or digit replaced by '_' (gtest takes nothing else in a
//    name).
//  - NameFromWhat is the name generator for INSTANTIATE_TEST_SUITE_P of a
//    parameter with a `what` member (const char* or std::string).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace rte::test {

std::string testName(std::string_view what);

struct NameFromWhat {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const {
        return testName(info.param.what);
    }
};

}  // namespace rte::test

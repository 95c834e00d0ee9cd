// Replays every kept fuzz input (the seed corpus of each target and the
// crashers the fuzzers found) through the very check the target runs, so
// each fault that was mended stays mended in the ordinary test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "support/test_names.h"

namespace fs = std::filesystem;

namespace {

struct Target {
    const char* name;
    std::string (*check)(rte::fuzz::Bytes);
};

const Target kTargets[] = {
    {"resource", rte::fuzz::checkResource},
    {"fmt", rte::fuzz::checkFmt},
    {"script", rte::fuzz::checkScript},
    {"load", rte::fuzz::checkLoad},
};

std::vector<unsigned char> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>()};
}

// The files of tests/fuzz/<target>/ and of its crashers/ folder.
std::vector<fs::path> kept(const std::string& target, bool crashers) {
    fs::path dir = fs::path(RTE_SOURCE_DIR) / "tests" / "fuzz" / target;
    if (crashers) dir /= "crashers";
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct Case {
    std::string what;  // target, kind and file: the test's name
    const Target* target;
    fs::path file;
};

// gtest shows the case by its name, not as bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

std::vector<Case> allKept() {
    std::vector<Case> cases;
    for (const Target& t : kTargets)
        for (bool crashers : {false, true})
            for (const fs::path& f : kept(t.name, crashers))
                cases.push_back({std::string(t.name) +
                                     (crashers ? "_crasher_" : "_seed_") +
                                     f.filename().string(),
                                 &t, f});
    return cases;
}

TEST(FuzzKept, EveryTargetHasASeedCorpus) {
    for (const Target& t : kTargets)
        EXPECT_FALSE(kept(t.name, false).empty()) << t.name;
}

class FuzzKeptInput : public ::testing::TestWithParam<Case> {};

TEST_P(FuzzKeptInput, KeepsTheTargetsProperties) {
    const auto bytes = readAll(GetParam().file);
    ASSERT_TRUE(!bytes.empty() || fs::file_size(GetParam().file) == 0)
        << GetParam().file;
    EXPECT_EQ(GetParam().target->check(bytes), "") << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzKeptInput, ::testing::ValuesIn(allKept()),
                         rte::test::NameFromWhat{});

}  // namespace

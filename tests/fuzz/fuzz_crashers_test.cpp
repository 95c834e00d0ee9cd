// Replays every kept fuzz input (the seed corpus of each target and the
// crashers the fuzzers found) through the very check the target runs, so
// each fault that was mended stays mended in the ordinary test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "support/files.h"
#include "support/test_names.h"
#include "ui/resource_file.h"

namespace fs = std::filesystem;

namespace {

struct Target {
    const char* name;
    std::string (*check)(rte::fuzz::Bytes);
};

const Target kTargets[] = {
    {"resource", rte::fuzz::checkResource}, {"fmt", rte::fuzz::checkFmt},
    {"script", rte::fuzz::checkScript},     {"load", rte::fuzz::checkLoad},
    {"frames", rte::fuzz::checkFrames},     {"modbus", rte::fuzz::checkModbus},
};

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
    const std::string bytes =
        rte::test::readWholeFile(GetParam().file.string());
    ASSERT_TRUE(!bytes.empty() || fs::file_size(GetParam().file) == 0)
        << GetParam().file;
    EXPECT_EQ(GetParam().target->check(std::span(
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  bytes.size())),
              "")
        << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzKeptInput, ::testing::ValuesIn(allKept()),
                         rte::test::NameFromWhat{});

// Beyond the fuzzer's input sizes: a dotted name of many parts, which the
// TOML parser nests recursively, is refused with a message instead of
// overflowing the stack; names of up to the limit and dots inside strings
// or comments still reach the parser.
struct DottedCase {
    const char* what;
    std::string text;
    int refusedAt;  // the line refused for its dots; 0: not for its dots
};

std::string parts(int n, const char* sep) {
    std::string s;
    for (int k = 0; k < n; ++k) (s += "x") += sep;
    return s + "y";
}

const std::string kPanel = "[[panel]]\nresource = 1\n";

class DottedNames : public ::testing::TestWithParam<DottedCase> {};

TEST_P(DottedNames, AreRefusedForTheirDotsOnlyWhenTooMany) {
    const DottedCase& c = GetParam();
    const auto bytes = std::span(
        reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
    EXPECT_EQ(rte::fuzz::checkResource(bytes), "");
    rte::ui::ResourceError e;
    const auto p = rte::ui::parsePanel(c.text, "deep.uir", 1, e);
    const bool forDots = !p && e.cause.find("dots") != std::string::npos;
    EXPECT_EQ(forDots, c.refusedAt != 0) << e.text();
    if (c.refusedAt) {
        EXPECT_EQ(e.line, c.refusedAt) << e.text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Resource, DottedNames,
    ::testing::Values(
        DottedCase{"key_of_400000_parts",
                   kPanel + parts(400000, ".") + " = 1\n", 3},
        DottedCase{"table_name_of_400000_parts",
                   "[" + parts(400000, ".") + "]\n", 1},
        DottedCase{"parts_spaced_out",
                   kPanel + "\n" + parts(400000, " . ") + " = 1\n", 4},
        DottedCase{"key_after_a_multiline_string_closed_by_five_quotes",
                   kPanel + "title = \"\"\"a\n\"\"\"\"\"\n" +
                       parts(400000, ".") + " = 1\n",
                   5},
        DottedCase{"key_of_65_parts", kPanel + parts(64, ".") + " = 1\n", 0},
        DottedCase{"dots_in_a_caption",
                   kPanel + "title = \"" + std::string(100000, '.') + "\"\n",
                   0},
        DottedCase{"dots_in_a_comment",
                   kPanel + "# " + std::string(100000, '.') + "\n", 0},
        DottedCase{"dots_in_a_multiline_literal",
                   kPanel + "title = \'\'\'\n" + std::string(100000, '.') +
                       "\n\'\'\'\n",
                   0}),
    rte::test::NameFromWhat{});

}  // namespace

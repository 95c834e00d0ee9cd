// The suite cannot reach the machine's own devices.  Run as root, the
// suite could open the real UARTs and /dev/port whatever their permissions
// say, so CI runs it through .ci/device_guard, where each of them is an
// empty read-only file; here a program asked for /dev/ttyS0 is refused.
#include <glob.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/taprec_run.h"

namespace rte::test {
namespace {

std::vector<std::string> machineDevices() {
    std::vector<std::string> found;
    for (const char* pattern :
         {"/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/port"}) {
        glob_t g{};
        if (::glob(pattern, 0, nullptr, &g) == 0)
            for (std::size_t i = 0; i < g.gl_pathc; ++i)
                found.emplace_back(g.gl_pathv[i]);
        ::globfree(&g);
    }
    return found;
}

TEST(SuiteGuard, AProgramAskedForTheMachinesFirstPortIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: the guard is made for a suite run as root";
    if (std::getenv("RTE_DEVICE_GUARD") == nullptr)
        GTEST_SKIP() << "not under .ci/device_guard (RTE_DEVICE_GUARD unset)";
    for (const std::string& dev : machineDevices()) {
        struct stat st {};
        ASSERT_EQ(::stat(dev.c_str(), &st), 0) << dev;
        // Stops before any program is run on a real device.
        ASSERT_FALSE(S_ISCHR(st.st_mode)) << dev << " is a device here";
        EXPECT_EQ(st.st_size, 0) << dev;
    }
    TempDir dir("suite-guard");
    ASSERT_TRUE(dir.ok());
    TaprecRun run(dir.path, {"--com1", "/dev/ttyS0", "--com2", "/dev/ttyS1",
                             "--seconds", "1", "-o", dir.file("rec.csv")});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.finish(), 1) << run.err();
    // Covered, it cannot be opened for writing, nor is it a terminal;
    // absent, it is missing.
    EXPECT_THAT(run.err(), ::testing::ContainsRegex(
                               "COM1: /dev/ttyS0: (Read-only file system|not "
                               "a serial port|No such file)"));
    EXPECT_THAT(run.err(), ::testing::Not(::testing::HasSubstr("recording")));
}

}  // namespace
}  // namespace rte::test

// Give back what the open changes: a USB adapter's latency timer is
// lowered to 1 ms while the port is open (bytes are not held back 16 ms)
// and written back as it was found at the close, and by the second quit
// signal's last resort; a timer found at 1 ms, or none, is left alone.  The
// adapter's sysfs is a fake tree here, reached through the folder that
// stands in for / (RTE_SYSROOT's).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "serial/last_resort.h"
#include "serial/serial_ports.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/pty.h"

namespace rte::test {
namespace {

const serial::LineSettings k115200{115200, 0, 8, 1, 512, 512};

// The latency timer's file in `root` for the device `path` names, made with
// `text` in it.
std::string fakeTimer(const std::string& root, const std::string& path,
                      const std::string& text) {
    std::string name = std::filesystem::canonical(path).string().substr(5);
    std::replace(name.begin(), name.end(), '/', '!');
    const std::string dir = root + "/sys/bus/usb-serial/devices/" + name;
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/latency_timer";
    if (!writeWholeFile(file, text)) return {};
    return file;
}

struct TimerCase {
    const char* found;
    const char* whileOpen;
};

TEST(SerialLatency, TheTimerIsLoweredWhileOpenAndGivenBackAsFound) {
    const TimerCase cases[] = {
        {"16\n", "1\n"},
        {"255\n", "1\n"},
        {"1\n", "1\n"},  // as wanted: untouched, nothing to give back
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.found);
        PtyPair line;
        ASSERT_TRUE(line.ok()) << line.why();
        TempDir root("serial-latency");
        ASSERT_TRUE(root.ok());
        const std::string timer =
            fakeTimer(root.path, line.slavePath(), c.found);
        ASSERT_FALSE(timer.empty());
        {
            serial::Ports ports(line.slavePath(), "");
            ports.setSysRoot(root.path);
            ASSERT_EQ(ports.open(1, k115200), 0);
            EXPECT_EQ(readWholeFile(timer), c.whileOpen);
        }
        EXPECT_EQ(readWholeFile(timer), c.found);
    }
}

// A second quit signal ends the process where it stands: the timer is
// given back on the way out all the same.
TEST(SerialLatency, TheLastResortGivesTheTimerBackToo) {
    PtyPair line;
    ASSERT_TRUE(line.ok()) << line.why();
    TempDir root("serial-latency-last");
    ASSERT_TRUE(root.ok());
    const std::string timer = fakeTimer(root.path, line.slavePath(), "16\n");
    ASSERT_FALSE(timer.empty());
    const auto r = runInChild([&] {
        serial::Ports ports(line.slavePath(), "");
        ports.setSysRoot(root.path);
        ports.keepForLastResort();
        if (ports.open(1, k115200) != 0) return 10;
        if (readWholeFile(timer) != "1\n") return 11;
        serial::last_resort::giveBackAll();
        ::_exit(0);  // as the handler ends the process: no close()
    });
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(readWholeFile(timer), "16\n");
}

}  // namespace
}  // namespace rte::test

// What duotap's status box is told after a capture, with no call of the
// program's own: a change another program made to a port's settings during
// the capture, under the legend; the next capture starts from the settings
// of the open again, bit 7 and 0x0d intact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/monitor_session.h"

namespace rte::test {
namespace {

using MonitorNotices = SessionTest<>;

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

TEST_F(MonitorNotices, SettingsChangedDuringACaptureAreToldUnderTheLegend) {
    s.start(kConfigure +
            "set 2 11 2\ncommit REBRE\nprint 2 5\ncommit REBRE\nprint 2 2\n"
            "print 2 5\n");
    ASSERT_TRUE(s.waitTrace("\"Rebent....\"", 1));
    ASSERT_TRUE(stty(s.com(1).slavePath(), {"istrip", "icrnl"}));
    ASSERT_TRUE(s.waitTrace("\"Rebent....\"", 2));
    ASSERT_TRUE(s.com(1).write(std::string("\x8d\x0d", 2)));
    const RunResult r = s.finish();
    expectCleanEnd(r);
    // Put back by the capture's next look at the settings: no byte of COM1
    // came in meanwhile, and the notice says so, with when.
    EXPECT_THAT(
        boxLines(r, kStatusBox, 0),
        ElementsAre("COM1 R:", "COM2 T:",
                    "COM1: un altre programa ha canviat la "
                    "configuració durant la captura; s'ha restablert",
                    AllOf(StartsWith("COM1: cap octet de COM1 no ha arribat "
                                     "amb la configuració canviada (de "),
                          EndsWith(" s de la captura)"))));
    EXPECT_THAT(boxLines(r, kCaptureBox, 0), ElementsAre("R8d R0d "));
    EXPECT_THAT(boxLines(r, kStatusBox, 1), ElementsAre("COM1 R:", "COM2 T:"));
    EXPECT_NE(r.err.find("settings changed by another program during the "
                         "capture, put back"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace rte::test

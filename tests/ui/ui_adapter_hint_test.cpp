// The rate's hint with the ports' USB adapters: what each chip makes of
// the rate joins the UART's figure (or stands in its place when every
// port is on an adapter), each chip once, in the window's words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/rate_hint.h"

namespace rte::test {
namespace {

using ui::AdapterRate;

const AdapterRate kFtdi1{1, "FTDI FT232R", 184, 3000000, true, 10398.61, true};
const AdapterRate kFtdi2{2, "FTDI FT232R", 184, 3000000, true, 10398.61, true};
const AdapterRate kCh341{2, "CH340/CH341", 46, 3000000, true, 10416.67, true};
const AdapterRate kUart2{2, "", 0, 0, false, 0, false};  // no adapter

TEST(AdapterHint, EachChipTellsWhatItMakesOfTheRateOnce) {
    struct Case {
        long asked;
        std::vector<AdapterRate> ports;
        const char* hint;
    };
    const AdapterRate far{1, "CP210x", 300, 1000000, true, 14400, false};
    const AdapterRate none{1, "FTDI FT232R", 184, 3000000, false, 0, false};
    const Case cases[] = {
        // No adapter: the UART's figure alone, as without the ports.
        {10400, {}, "10400 → 10472,73 bauds, +0,70 %"},
        {10400,
         {{1, "", 0, 0, false, 0, false}, kUart2},
         "10400 → 10472,73 bauds, +0,70 %"},
        // One port on an adapter: the UART's figure, then the chip's.
        {10400,
         {kFtdi1, kUart2},
         "10400 → 10472,73 bauds, +0,70 %; FTDI FT232R: 10398,61 bauds"},
        {5,
         {kFtdi1, kUart2},
         "5 → 5,00 bauds, +0,00 %; FTDI FT232R: no (184 a 3000000)"},
        {3000001,
         {kFtdi1, kUart2},
         "3000001 bauds: un UART estàndard no hi arriba; FTDI FT232R: no (184 "
         "a 3000000)"},
        // Both on adapters: the chips in the UART's place, each once.
        {10400,
         {kFtdi1, kFtdi2},
         "10400 → FTDI FT232R: 10398,61 bauds, -0,01 %"},
        {10400,
         {kFtdi1, kCh341},
         "10400 → FTDI FT232R: 10398,61; CH340/CH341: 10416,67"},
        {2500000, {none, kFtdi2}, "2500000 → FTDI FT232R: no"},
        {10400, {far}, "10400 → CP210x: no (en fa 14400,00)"},
        {0, {kFtdi1, kFtdi2}, "Velocitat no vàlida"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::rateHint(c.asked, c.ports), c.hint) << c.asked;
}

}  // namespace
}  // namespace rte::test

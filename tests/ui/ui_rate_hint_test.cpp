// The hint beside the configuration panel's rate field: what a standard
// UART (115200 / a whole divisor of 1 to 65535) makes of the rate asked,
// with the error, in the window's words and decimal commas.
#include <gtest/gtest.h>

#include <string>

#include "ui/rate_hint.h"

namespace rte::test {
namespace {

struct HintCase {
    long asked;
    const char* hint;
};

const HintCase kHints[] = {
    {10400, "10400 → 10472,73 bauds, +0,70 %"},  // divisor 11.08 -> 11
    {9600, "9600 → 9600,00 bauds, +0,00 %"},
    {115200, "115200 → 115200,00 bauds, +0,00 %"},
    {56000, "56000 → 57600,00 bauds, +2,86 %"},
    {110, "110 → 110,03 bauds, +0,03 %"},
    {14000, "14000 → 14400,00 bauds, +2,86 %"},
    // The last rate a divisor of 1 makes, and the first none does.
    {230400, "230400 → 115200,00 bauds, -50,00 %"},
    {230401, "230401 bauds: un UART estàndard no hi arriba"},
    {3000000, "3000000 bauds: un UART estàndard no hi arriba"},
    // 5 baud is divisor 23040 exactly; 2 is 57600, the slowest in 16 bits;
    // 1 would need 115200.
    {5, "5 → 5,00 bauds, +0,00 %"},
    {2, "2 → 2,00 bauds, +0,00 %"},
    {1, "1 bauds: cal un divisor de més de 16 bits"},
    {0, "Velocitat no vàlida"},
    {-9600, "Velocitat no vàlida"},
};

TEST(RateHint, TellsWhatAStandardUartMakesOfTheRate) {
    for (const HintCase& c : kHints)
        EXPECT_EQ(ui::rateHint(c.asked), c.hint) << c.asked;
}

}  // namespace
}  // namespace rte::test

// The pair's turns as a table of read and flush orders: when a read that
// finds nothing may give way to the other port, and when a flush's start
// is still due.
#include "serial/port_turns.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace rte::serial {
namespace {

// Plays `steps` ("r0" a read of slot 0, "f1" a capture's flush of slot 1,
// "o1" an open of slot 1) and gives, per read, whether the other slot had
// a turn since the reading slot's previous one (T or F), and per flush
// whether the other slot's start was still due (D or -).
std::string play(const std::string& steps) {
    PortTurns turns;
    std::istringstream in(steps);
    std::string step, out;
    while (in >> step) {
        const int slot = step[1] - '0';
        switch (step[0]) {
            case 'r': {
                const auto before = turns.read(slot);
                out += turns.turnSince(1 - slot, before) ? 'T' : 'F';
                break;
            }
            case 'f':
                out += turns.startDue(1 - slot) ? 'D' : '-';
                turns.flushed(slot);
                break;
            case 'o':
                turns.opened(slot);
                break;
        }
    }
    return out;
}

TEST(PortTurns, AReadGivesWayOnlyToAPortReadInTurnWithIt) {
    struct Case {
        const char* name;
        const char* steps;
        const char* told;
    };
    const Case cases[] = {
        {"two ports read in turn", "r0 r1 r0 r1 r0", "FTTTT"},
        {"a port nobody reads gives way once, after its flush", "f1 r0 r0 r0",
         "-TFF"},
        {"a capture flushes both; the first read gives way", "f0 f1 r0 r1",
         "-DTT"},
        {"a start stays due until its port is read", "f0 f1 r0 f0 f1", "-DTDD"},
        {"a read ends the start the flush made", "f0 r0 f1", "-F-"},
        {"an open forgets the port's turns", "r0 r1 o1 r0", "FTF"},
        {"one port alone never gives way", "r0 r0 f0 r0", "FF-F"},
    };
    for (const Case& c : cases) EXPECT_EQ(play(c.steps), c.told) << c.name;
}

}  // namespace
}  // namespace rte::serial

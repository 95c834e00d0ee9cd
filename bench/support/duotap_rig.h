// duotap's source compiled once for the benchmarks, and the rig its
// capture benchmarks share: a virtual line and, with the program, a
// headless engine with both panels loaded and both ports configured on the
// line at 115200 bauds (or `baud`), as after the user's SCONFI, timed
// capture chosen.
//
// Contract:
//  - DuotapRig(tag, withProgram) builds a ProgramRig (see program_rig.h)
//    with duotap's callbacks and tapcore.uir, or a bare line when not
//    withProgram; with the program it then runs CONFIG, sets the rate and
//    runs SCONFI as the user would.  ready()/why() are the ProgramRig's.
//    The destructor closes both ports when the program was set up.
//  - configure() runs CONFIG, sets the rate and runs SCONFI as the user
//    would; only with the program.
//  - receive() runs one REBRE of a `secs`-second timed capture and gives
//    its wall and calling-thread CPU seconds; only with the program.
//  - full() is true when the last capture filled the program's buffer;
//    buffer() is that buffer, as the capture left it.
//  - duotapCallbacks() and duotapMain() are the program's callback table
//    and main, for benchmarks that run the whole program on an engine of
//    their own.
#pragma once

#include <linesim.h>

#include <span>
#include <string>
#include <string_view>

#include "platform.h"
#include "support/program_rig.h"

namespace bench {

class DuotapRig {
public:
    DuotapRig(std::string_view tag, bool withProgram, int baud = 115200);
    ~DuotapRig();
    DuotapRig(const DuotapRig&) = delete;
    DuotapRig& operator=(const DuotapRig&) = delete;

    bool ready() const { return rig_.ready(); }
    const std::string& why() const { return rig_.why(); }
    linesim::Line& line() { return rig_.line(); }

    void receive(unsigned secs, double& wall, double& cpu);
    // CONFIG, the rate and SCONFI again: both ports opened afresh.
    void configure(int baud);
    static bool full();
    // The program's capture buffer: a tag and a byte a record.
    static std::span<const unsigned char> buffer();

private:
    ProgramRig rig_;
    bool program_;
};

std::span<const CallbackEntry> duotapCallbacks();
int duotapMain(int argc, char* argv[]);

}  // namespace bench

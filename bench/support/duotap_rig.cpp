/*
 * Compiles the monitor's source inside a namespace and drives its globals and callbacks directly;
 * the C headers come first so that their include guards keep the nested includes from declaring
 * the library in that namespace.
 */
#include "support/duotap_rig.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "engine/engine.h"

namespace duotap {
#include "../../monitor/tapcore.cpp"
}  // namespace duotap

namespace bench {

DuotapRig::DuotapRig(std::string_view tag, bool withProgram, int baud)
    : rig_(withProgram
               ? ProgramRig(tag, duotap::ProgramCallbacks(), "tapcore.uir")
               : ProgramRig(tag)),
      program_(withProgram) {
    if (!program_ || !rig_.ready()) return;
    duotap::mainpanel = rig_.mainPanel();
    duotap::configpanel = rig_.configPanel();
    configure(baud);
    // Mode 1 is the timed capture; mode 0 would run on until a key, ATURA or a full buffer.
    SetCtrlVal(duotap::mainpanel, 10, 1);
}

void DuotapRig::configure(int baud) {
    if (!program_) return;
    duotap::CONFIG(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    SetCtrlVal(duotap::configpanel, 8, baud);
    duotap::SCONFI(0, 0, EVENT_COMMIT, nullptr, 0, 0);
}

DuotapRig::~DuotapRig() {
    // rig_ is destroyed after this body, so an engine it installed is still there to close the
    // ports.
    if (program_ && rte::engine()) {
        CloseCom(1);
        CloseCom(2);
    }
}

void DuotapRig::receive(unsigned secs, double& wall, double& cpu) {
    using Steady = std::chrono::steady_clock;
    SetCtrlVal(duotap::mainpanel, 11, static_cast<int>(secs));
    const double c0 = threadCpuSeconds();
    const auto t0 = Steady::now();
    // The time taken covers the flushes and the table drawing too, not the capture alone.
    duotap::REBRE(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    wall = std::chrono::duration<double>(Steady::now() - t0).count();
    cpu = threadCpuSeconds() - c0;
}

// Tags sit at even offsets, so 3000 - 2 = 2998 holds the tag of record 1500, zero until that
// record is stored.
bool DuotapRig::full() { return duotap::buff[sizeof duotap::buff - 2] != 0; }

std::span<const unsigned char> DuotapRig::buffer() { return duotap::buff; }

std::span<const CallbackEntry> duotapCallbacks() {
    return duotap::ProgramCallbacks();
}

int duotapMain(int argc, char* argv[]) { return duotap::main(argc, argv); }

}  // namespace bench

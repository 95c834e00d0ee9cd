/*
 * Reads a capture file back through runProgram(), one line per packet with interface, time and
 * data; haveTshark() tells beforehand whether the tool can be run.
 */
#include "support/tshark.h"

#include <unistd.h>

namespace rte::test {

namespace {
constexpr const char* kTshark = "/usr/bin/tshark";
}

bool haveTshark() { return access(kTshark, X_OK) == 0; }

RunResult tsharkPackets(const std::string& file) {
    RunOptions o;
    o.program = kTshark;
    o.args = {"-r", file,
              "-T", "fields",
              "-e", "frame.interface_name",
              "-e", "frame.time_epoch",
              "-e", "data"};
    o.trace = false;
    o.timeoutMs = 60000;
    return runProgram(o);
}

}  // namespace rte::test

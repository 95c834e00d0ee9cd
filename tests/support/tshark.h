// tshark, the reader a pcapng recording is checked with.
//
// Contract:
//  - haveTshark() is false when /usr/bin/tshark cannot be run (make deps
//    installs it; a test skips, saying so, without it).
//  - tsharkPackets() lists a file's packets as tshark reads them, one line
//    each: the interface's name, the time since the Unix epoch in seconds
//    with nine decimals and the data in lowercase hex, tab-separated.
//    Its run (status, stderr) is in `run` for a failure message.
#pragma once

#include <string>

#include "support/run_program.h"

namespace rte::test {

bool haveTshark();
RunResult tsharkPackets(const std::string& file);

}  // namespace rte::test

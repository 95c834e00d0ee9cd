// What the fuzz targets check on each input, shared by the libFuzzer
// targets (tests/fuzz/*_fuzz.cpp) and by the gtest that replays the kept
// inputs (tests/fuzz/fuzz_crashers_test.cpp), so a crasher is judged by the
// same code that found it.
//
// Contract:
//  - Each check runs the real code on one input and returns "" when every
//    property held, otherwise one line saying which property broke.
//  - A sanitizer fault inside the code under test is not caught here: it
//    stops the process, as it should.
//  - checkLoad() makes and removes a headless engine of its own for each
//    input (the process-wide one is replaced meanwhile) and works in a
//    private mkdtemp folder made on first use.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace rte::fuzz {

using Bytes = std::span<const unsigned char>;

// The resource-file reader: panels, or one refusal line `FILE[:LINE]: WHY`.
std::string checkResource(Bytes data);

// Fmt through FmtArgs: first byte the target size, then the format up to
// a zero byte, then the sources (see fmt_check.cpp for the coding).
std::string checkFmt(Bytes data);

// The script driver's parser: commands, or one `error: line N: WHY`.
std::string checkScript(Bytes data);

// taprec's K-line frame decoder on a recording coded from `data` (see
// frames_check.cpp): every byte once, frames that agree with their bytes.
std::string checkFrames(Bytes data);

// taprec's Modbus RTU decoder on a recording coded from `data` (see
// modbus_check.cpp): every byte in one frame, verdicts its bytes give.
std::string checkModbus(Bytes data);

// The monitor's CARREGAR on a file holding `data`.
std::string checkLoad(Bytes data);

// The lines CARREGAR shows for a text (one without a zero byte): a line
// ends at each "\n" or "\r\n", which is not shown (one at the very end
// starts no new line), and each line is cut into pieces of 96.
std::vector<std::string> loadedLines(const std::string& text);

}  // namespace rte::fuzz

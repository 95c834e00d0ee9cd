// duotap started through bash, so that a test can set up what a shell or
// a careless user would around it: closed or redirected standard streams,
// a FIFO, a file-size limit, a variable holding control bytes.
//
// Contract:
//  - throughShell(text) gives the options of a run of `bash -c TEXT` in
//    which "$0" is build/bin/duotap (the text ends with `exec "$0"`), run
//    headless with COM1 and COM2 on names that cannot exist under
//    /dev/null (one "Not a directory" line each when opened), a 20 s
//    time-out, and runProgram()'s own trace and script handling.
//  - expectEnded(r, status) adds gtest failures unless the run ended by
//    itself, not by a signal, with `status`; false when it timed out (the
//    caller's other checks then mean nothing).
#pragma once

#include <string>

#include "support/run_program.h"

namespace rte::test {

RunOptions throughShell(const std::string& text);
bool expectEnded(const RunResult& r, int status);

}  // namespace rte::test

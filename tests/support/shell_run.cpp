/*
 * Pairs a builder of bash run options with a check that reports an unexpected end together with
 * the run's whole output.
 */
#include "support/shell_run.h"

#include <gtest/gtest.h>

namespace rte::test {

RunOptions throughShell(const std::string& text) {
    RunOptions o;
    o.program = "/bin/bash";
    o.args = {"-c", text, binDir() + "/duotap"};
    o.env["RTE_COM1"] = "/dev/null/com1";
    o.env["RTE_COM2"] = "/dev/null/com2";
    o.timeoutMs = 20000;
    return o;
}

bool expectEnded(const RunResult& r, int status) {
    if (r.timedOut) {
        ADD_FAILURE() << "the run never ended; " << r.describe();
        return false;
    }
    // Neither check is fatal: true means only that the run did not time out.
    EXPECT_EQ(r.signal, 0) << r.describe();
    EXPECT_EQ(r.status, status) << r.describe();
    return true;
}

}  // namespace rte::test

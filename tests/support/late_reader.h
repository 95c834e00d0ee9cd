// A reader that opens a port after the program under test: `cat DEVICE`,
// a process of its own (not the line's far end: it holds no pty master),
// its output thrown away, no descriptor of the test's inherited.
//
// Contract:
//  - The constructor starts it; ok() is false when it could not be.
//  - opened() waits (looking every 10 ms, never spinning) until /proc shows
//    the device among its descriptors; false after `ms` or when it ended
//    first (exited() then tells its status: cat refused, say).
//  - name() is how the programs name it: "cat (pid N)".
//  - stop() kills and reaps it (the destructor too).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/spawn.h"

namespace rte::test {

class LateReader {
public:
    explicit LateReader(const std::string& device);
    ~LateReader();
    LateReader(const LateReader&) = delete;
    LateReader& operator=(const LateReader&) = delete;

    bool ok() const { return child_.pid() > 0; }
    bool opened(int ms = 10000);
    std::optional<int> exited() const { return status_; }
    const std::string& name() const { return name_; }
    void stop();

private:
    std::string device_;
    Spawn child_;
    std::string name_;
    std::optional<int> status_;
};

}  // namespace rte::test

// Helpers for the virtual-line tests: a temporary folder, a port opened as
// a program opens it, a line and a scenario that fail the test when they
// cannot be made.
//
// Contract:
//  - TempDir is the tests' own (support/files.h): a fresh folder, removed
//    with all it holds; `path` is empty when it could not be made.
//  - Port opens a port end raw-ready (O_NONBLOCK, no controlling tty);
//    read() returns what came within `limit`, waiting in poll(), never more
//    than `n` bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linesim.h"
#include "support/files.h"

namespace linesim::test {

using Bytes = std::vector<std::uint8_t>;

using TempDir = rte::test::TempDir;

bool isLink(const std::string& path);
bool exists(const std::string& path);

struct Port {
    int fd = -1;
    explicit Port(const std::string& path);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    Bytes read(std::size_t n, std::chrono::milliseconds limit =
                                  std::chrono::seconds(10)) const;
};

std::unique_ptr<Line> openLine(const TempDir& dir);
Scenario scenario(const char* name, const std::string& file = "",
                  unsigned baud = 10400);

}  // namespace linesim::test

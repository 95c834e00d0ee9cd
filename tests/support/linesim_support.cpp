/*
 * Gives the virtual-line tests their path checks, a port to read from, and ready-made lines and
 * scenarios. The checks use lstat, so a link whose target is gone still exists for them. Port
 * reads under one deadline for the whole call. The helpers that make a line or scenario report a
 * failure to gtest and still return, so openLine() can hand back null.
 */
#include "support/linesim_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace linesim::test {

bool isLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

Port::Port(const std::string& path)
    : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}

Port::~Port() {
    if (fd >= 0) ::close(fd);
}

Bytes Port::read(std::size_t n, std::chrono::milliseconds limit) const {
    using Clock = std::chrono::steady_clock;
    Bytes out;
    const auto end = Clock::now() + limit;
    std::uint8_t buf[4096];
    while (out.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // The time left was cut to whole milliseconds, so one is added: with 4.6 ms left poll
        // waits 5, not 4. A timeout goes back to the deadline test.
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got > 0) out.insert(out.end(), buf, buf + got);
        if (got < 0 && errno != EAGAIN && errno != EINTR) break;
        if (got == 0) break;
    }
    return out;
}

std::unique_ptr<Line> openLine(const TempDir& dir) {
    std::string why;
    auto line = Line::open(dir.path, why);
    EXPECT_TRUE(line) << why;
    return line;
}

Scenario scenario(const char* name, const std::string& file, unsigned baud) {
    Scenario s;
    std::string why;
    EXPECT_TRUE(makeScenario(name, file, baud, s, why)) << why;
    return s;
}

}  // namespace linesim::test

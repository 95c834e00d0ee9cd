/*
 * Runs one recorder as a child process on a virtual line and passes what it prints through a
 * parser to the caller's sink. The calls build on each other: open() makes the folder and the
 * line, launch() needs both and creates the parser that pump() and finish() feed. Readiness and
 * the end of reading are found by polling, from the child's state and from the ports' input
 * queues. A step that returns false leaves its reason in why_, and what it had already made is
 * left to the destructor.
 */
#include "session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace peers {

using namespace std::chrono_literals;

Session::~Session() {
    for (int fd : probe_)
        if (fd >= 0) ::close(fd);
    line_.reset();
    // Empty when no folder was made. The error_code form keeps a failed removal from throwing out
    // of the destructor.
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool Session::open() {
    char tmpl[] = "/tmp/recorder-peers-XXXXXX";
    if (!mkdtemp(tmpl)) {
        why_ = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    // Kept before anything else can fail, so that the destructor finds the folder.
    dir_ = tmpl;
    line_ = linesim::Line::open(dir_, why_);
    if (!line_) return false;
    // Our own opening of each port, never read: only to see its input queue.
    for (int c = 0; c < 2; ++c) {
        // O_CLOEXEC matters to launch(): a child that inherited these descriptors would hold both
        // devices before opening them itself.
        probe_[c] = ::open(line_->device(c + 1).c_str(),
                           O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe_[c] < 0) {
            why_ = line_->device(c + 1) + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool Session::launch(const Tool& tool, unsigned baud, Sink sink) {
    // Made before the child starts, because the waiting loop below already feeds it through
    // pump().
    parser_ = makeParser(tool.format, std::move(sink));
    const std::string home = dir_ + "/home";
    std::filesystem::create_directories(home + "/.config");
    if (!child_.start(commandFor(tool, line_->path(1), line_->path(2), baud),
                      home, dir_ + "/stderr", tool.printsOnStderr, why_))
        return false;
    // No event tells that another process now sits in its wait with both
    // ports open: look every millisecond, for 15 s at most.
    const auto giveUp = std::chrono::steady_clock::now() + 15s;
    while (!child_.waitingOn(line_->device(1), line_->device(2))) {
        // Asked on every turn, so a tool that fails at once is reported with its last stderr lines
        // instead of after the full wait.
        if (child_.exited()) {
            why_ = tool.name + " ended before it was ready: " + stderrTail(3);
            return false;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            why_ = tool.name + " was not waiting on both ports after 15 s";
            return false;
        }
        // Reads instead of merely sleeping, so a tool that prints a lot while starting does not
        // block on a full pipe.
        pump(1ms);
    }
    // Its start line is out once it waits on the ports.
    std::ifstream err(dir_ + "/stderr");
    parser_->details(std::string(std::istreambuf_iterator<char>(err), {}));
    return true;
}

void Session::pump(std::chrono::milliseconds timeout) {
    const std::string s = child_.read(timeout);
    if (!s.empty()) parser_->feed(s);
}

bool Session::queuesEmpty() const {
    for (int fd : probe_) {
        int n = 0;
        // A failed query counts as not empty, so an error cannot pass for a drained line.
        if (ioctl(fd, TIOCINQ, &n) != 0 || n != 0) return false;
    }
    return true;
}

void Session::finish(const std::function<bool()>& enough) {
    int calm = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    // Two idle looks in a row are required: idle, busy, idle, idle counts 1, 0, 1, 2. The other
    // conditions end the wait without that proof.
    while (calm < 2 && !enough() && !child_.exited() &&
           std::chrono::steady_clock::now() < giveUp) {
        pump(10ms);
        const bool idle = queuesEmpty() &&
                          child_.waitingOn(line_->device(1), line_->device(2));
        calm = idle ? calm + 1 : 0;
    }
    // Taken before the stop, so the tool's shutdown is not counted.
    drained_ = std::chrono::steady_clock::now();
    child_.stop(SIGINT, [this](std::string_view s) { parser_->feed(s); });
    // Comes after stop() has fed the remaining output, since only then is a line without its end
    // really the last.
    parser_->finish();
}

std::string Session::stderrTail(std::size_t lines) const {
    std::ifstream in(dir_ + "/stderr");
    std::vector<std::string> all;
    for (std::string l; std::getline(in, l);) all.push_back(l);
    std::string out;
    // Compares before subtracting, as the sizes are unsigned: 10 lines with 3 wanted start at 7, 2
    // lines start at 0.
    for (std::size_t k = all.size() > lines ? all.size() - lines : 0;
         k < all.size(); ++k)
        out += (out.empty() ? "" : " | ") + all[k];
    return out;
}

}  // namespace peers

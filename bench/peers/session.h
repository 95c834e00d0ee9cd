// One recorder on one virtual line, from its start to its last byte read.
//
// Contract:
//  - open() makes a folder /tmp/recorder-peers-XXXXXX and a line in it.
//    launch() starts the tool on the line's two ports and returns once it
//    is ready (both ports open, every thread asleep in a wait for input),
//    or false with why() after 15 s or when it ends first.
//  - pump() reads what the tool printed for at most `timeout` and feeds it
//    to the parser, whose sink is the caller's.
//  - finish() waits until the tool has read everything (both ports' input
//    queues empty and the tool asleep again, seen twice 10 ms apart, or
//    `enough()` true), then stops it with SIGINT, reads the rest and reaps
//    it: cpuSeconds(), status() and the tool's stderr are then known.
//  - The destructor kills a tool still running and removes the folder.
#pragma once

#include <linesim.h>

#include <functional>
#include <memory>
#include <string>

#include "recorders.h"

namespace peers {

class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool open();
    bool launch(const Tool& tool, unsigned baud, Sink sink);
    void pump(std::chrono::milliseconds timeout);
    void finish(const std::function<bool()>& enough);
    // When finish() saw the tool had read everything, before it stopped it.
    std::chrono::steady_clock::time_point drained() const { return drained_; }

    linesim::Line& line() { return *line_; }
    Child& child() { return child_; }
    const Parser& parser() const { return *parser_; }
    const std::string& why() const { return why_; }
    // The last lines the tool wrote on stderr (its summary, its faults).
    std::string stderrTail(std::size_t lines) const;

private:
    bool queuesEmpty() const;
    std::string dir_;
    std::unique_ptr<linesim::Line> line_;
    Child child_;
    std::unique_ptr<Parser> parser_;
    int probe_[2] = {-1, -1};
    std::string why_;
    std::chrono::steady_clock::time_point drained_;
};

}  // namespace peers

// The recorders the peer benchmark runs side by side, each as a user would
// start it on two ports, and readers of what each prints.
//
// Contract:
//  - A Tool names a recorder and builds its command line for two port
//    paths and a baud rate.  `stampsEachByte` is true when every byte has
//    its own time; otherwise a stamp belongs to a run of bytes (a chunk)
//    and says when that run began.
//  - makeParser() returns a reader for the tool's output.  feed() takes the
//    output in any pieces; every run of bytes it finds goes to the sink in
//    order, with its port (1 or 2) and, on the first run after a stamp, that
//    stamp as CLOCK_REALTIME nanoseconds (0: no stamp of its own).  finish()
//    reads a last line left without its line end.  Lines it cannot read are
//    counted in junk() and the first is kept in firstJunk(): a peer's output
//    that does not parse is told, never skipped silently.
//  - Child starts a command with its standard output on a pipe, its
//    standard error in a file and a private HOME, TZ=UTC (the peers print
//    local time), and the quit signals at their defaults, none blocked, as
//    a terminal starts it.  read() waits at most `timeout` for output and
//    returns what came ("" at the time-out or the end: see atEnd()).  stop()
//    sends the signal (then SIGTERM and SIGKILL if the child stays), reads the
//    rest to the end and reaps the child with its resource use; status(),
//    ending() and cpuSeconds() are valid after that.
//  - waitingOn() is true when the child has both devices open and every one
//    of its threads sleeps in a wait for input: the moment it is ready for
//    traffic, and, once the ports' queues are empty, the moment it has read
//    all of it.  Nothing in the kernel announces that, so callers poll it.
//  - memory() reads VmRSS and VmHWM of the child, in KiB.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

using Sink = std::function<void(int port, std::int64_t stampNs,
                                const std::uint8_t* bytes, std::size_t n)>;

class Parser {
public:
    explicit Parser(Sink sink) : sink_(std::move(sink)) {}
    virtual ~Parser() = default;
    void feed(std::string_view text);
    void finish();
    // What the tool told on stderr as it started: a format whose record
    // holds no wall-clock start (taprec's csv to a pipe) takes it there.
    virtual void details(std::string_view) {}
    std::uint64_t junk() const { return junk_; }
    const std::string& firstJunk() const { return firstJunk_; }

protected:
    virtual void line(std::string_view l) = 0;
    void bad(std::string_view l);
    Sink sink_;

private:
    std::string partial_;
    std::uint64_t junk_ = 0;
    std::string firstJunk_;
};

enum class Format { csv, live, jpnevulator, socat };

struct Tool {
    std::string name;
    std::vector<std::string> argv;  // with @1, @2 for the ports, @B baud
    Format format = Format::csv;
    bool stampsEachByte = false;
    bool writesPorts = false;     // passes each port's input to the other
    bool printsOnStderr = false;  // its record goes to standard error
};

std::vector<std::string> commandFor(const Tool& tool, const std::string& com1,
                                    const std::string& com2, unsigned baud);
std::unique_ptr<Parser> makeParser(Format format, Sink sink);

struct Memory {
    long rssKiB = -1;
    long hwmKiB = -1;
};

class Child {
public:
    // Starts `argv`; false with `why` when it could not.
    // With `stderrToo`, standard error goes to the pipe as well.
    bool start(const std::vector<std::string>& argv, const std::string& home,
               const std::string& stderrFile, bool stderrToo, std::string& why);
    ~Child();

    pid_t pid() const { return pid_; }
    std::string read(std::chrono::milliseconds timeout);
    bool atEnd() const { return outFd_ < 0; }
    bool exited();  // without reaping
    bool waitingOn(const std::string& dev1, const std::string& dev2) const;
    Memory memory() const;
    // Sends `sig`, gives every output byte left to `consume`, reaps.
    void stop(int sig, const std::function<void(std::string_view)>& consume);
    int status() const { return status_; }
    // Empty when the first signal ended it, else what more it took.
    const std::string& ending() const { return ending_; }
    double cpuSeconds() const { return cpu_; }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int status_ = -1;
    double cpu_ = 0;
    bool reaped_ = false;
    std::string ending_;
};

// CLOCK_REALTIME less CLOCK_MONOTONIC now, in nanoseconds.
std::int64_t realLessMonotonicNs();

}  // namespace peers

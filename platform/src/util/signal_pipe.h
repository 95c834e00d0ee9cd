// SIGINT, SIGTERM and SIGHUP turned into bytes on a pipe, so that an event
// loop can wait for them beside its other work and end the orderly way
// (a running capture stops, the loop returns, main closes its ports).
// Both backends take their quit signals from here.
//
// Contract:
//  - create() makes a non-blocking, close-on-exec pipe and points SIGINT,
//    SIGTERM and SIGHUP at a handler whose only acts are to count the
//    signal and write one byte to the pipe.  It returns null with `why`
//    set when the pipe cannot be made; the handlers are then left as they
//    were.
//  - A second signal (counted from the newest pipe's creation), from any
//    of the three, ends the process at once, a
//    program stuck where it cannot hear the first included: the handler
//    runs the last resort set by setLastResort() (async-signal-safe: it
//    gives the serial ports back as their close does), then the process
//    dies of that signal.
//  - The newest live pipe gets the signals.  Destroying one puts back the
//    handlers that were there before it, and hands the signals back to
//    the pipe made before it, if that one still lives.
//  - readFd() is the end to wait on; drain() takes every byte waiting and
//    returns how many signals came.  arrived() is how many quit signals
//    the process has had so far: one atomic load, for loops that look
//    each pass.  None of them waits.
#pragma once

#include <csignal>
#include <memory>
#include <string>

namespace rte::util {

class SignalPipe {
public:
    static std::unique_ptr<SignalPipe> create(std::string& why);
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    int readFd() const { return fds_[0]; }
    int drain();
    static unsigned arrived();

    // What a second signal does before the process dies; null: nothing.
    static void setLastResort(void (*fn)());

private:
    SignalPipe() = default;

    int fds_[2] = {-1, -1};
    int outerFd_ = -1;  // the write end of the pipe made before this one
    struct sigaction oldInt_ = {}, oldTerm_ = {}, oldHup_ = {};
};

}  // namespace rte::util

// SIGINT and SIGTERM turned into bytes on a pipe, so that an event loop
// can wait for them beside its other work and end the orderly way (the
// loop returns, main closes its ports).  Both backends take their quit
// signals from here.
//
// Contract:
//  - create() makes a non-blocking, close-on-exec pipe and points SIGINT
//    and SIGTERM at a handler whose only act is to write one byte to it.
//    It returns null with `why` set when the pipe cannot be made; the
//    handlers are then left as they were.
//  - After the first signal the default action is back (SA_RESETHAND), so
//    a second one stops a program stuck in a long callback.
//  - The newest live pipe gets the signals.  Destroying one puts back the
//    handlers that were there before it, and hands the signals back to
//    the pipe made before it, if that one still lives.
//  - readFd() is the end to wait on; drain() takes every byte waiting and
//    returns how many signals came.  Neither waits.
#pragma once

#include <csignal>
#include <memory>
#include <string>

namespace rte::ui {

class SignalPipe {
public:
    static std::unique_ptr<SignalPipe> create(std::string& why);
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    int readFd() const { return fds_[0]; }
    int drain();

private:
    SignalPipe() = default;

    int fds_[2] = {-1, -1};
    int outerFd_ = -1;  // the write end of the pipe made before this one
    struct sigaction oldInt_ = {}, oldTerm_ = {};
};

}  // namespace rte::ui

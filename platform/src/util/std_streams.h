// The process's standard streams, made safe before the engine opens
// anything of its own.
//
// Contract:
//  - openStandardStreams() opens /dev/null on each of descriptors 0, 1 and
//    2 that is closed, so that no file the engine opens later (the signal
//    pipe, the trace, a port) takes a standard number and gets a message
//    or a transcript record meant for the user.  It never closes nor
//    replaces a descriptor that is open.
//  - ignoreWriteSignals() sets SIGPIPE and SIGXFSZ to be ignored: a write
//    to a pipe whose reader left, or past the file-size limit, then fails
//    with EPIPE or EFBIG, and the writer reports it, instead of the
//    process dying mid-capture with no word.
//  - Neither prints anything nor fails: what cannot be done is left as the
//    process had it.
#pragma once

namespace rte::util {

void openStandardStreams();
void ignoreWriteSignals();

}  // namespace rte::util

// The recording itself: both ports opened, read as their bytes come,
// every byte stamped and handed to the format's writer in arrival order,
// until the time is up, a quit signal comes, a port fails or the output
// cannot be written.
//
// Contract:
//  - An empty device[1] is a bus seen through one port: only COM1 is
//    opened and read, and "both ports" below is that one.
//  - record() opens COM1 and COM2 with the line settings (the serial
//    layer's open: raw, exclusive, stale input discarded) and, on a
//    failure, returns 1 after the serial layer's one report.
//  - The output (`outPath`, "" for standard output) is made ready before
//    the ports are opened (output_file.h: a pipe's reader is waited for
//    there, ended by a quit signal or `duration`, status 1; a terminal or
//    a recorded device refused, status 2).  A port that fails then takes
//    back a file made new; a file --force replaces is emptied only once
//    both ports are open.  It is closed at the end, a failure there told
//    with status 1, and a file removed or replaced while it was written
//    (its path no longer names it) is told too, status 1.
//  - Once the ports are open and the writer has begun, one line on stderr
//    says what is recorded where, and what ends it (SIGTERM where SIGINT
//    was ignored at the start).
//  - Both lines start at one moment: once both ports are open their input
//    is discarded together (the serial layer's one start), then the start
//    time is taken (time 0) and the header written.
//  - Both ports are waited on together (Ports::waitForInput), each read
//    takes all the port holds without waiting and is stamped on
//    CLOCK_MONOTONIC as it returns; stamps.h gives each byte its time and
//    the reads of one pass are handed on merged in time order, never
//    before a byte an earlier pass handed on (PassClock).  A pass
//    that brings nothing tells the writer the time (idle), soon after the
//    last byte (so the last burst is written once it is over) and then
//    every 50 ms, every 250 ms after two seconds of silence.
//  - SIGINT, SIGTERM and SIGHUP (a first one; a second ends the process
//    at once, the lines given back; one that was ignored when the program
//    started, as under nohup, stays ignored) and `duration` end the
//    recording:
//    what waits at the ports is taken, the writer ends, and 0 is
//    returned.  The caller ignores SIGPIPE and SIGXFSZ first, so that a
//    reader gone away or the file-size limit is a write error like any
//    other.
//  - A write error ends the recording at once: what was written stays,
//    cut back to its last whole record (output.h), one line names the
//    output, the cause and the cut, and 1 is returned.  Once a quit
//    signal or `duration` has ended the recording, an output that takes
//    nothing for kStallGrace (1 s: a stalled pipe), or has not taken all
//    that is left after kDrainMost (5 s), ends it so, told, status 1.  So does
//    a port that fails (hangs up): the serial layer tells it; the bytes
//    before are kept.
//  - The summary on stderr at the end: the duration, why it ended, the
//    bytes of each port and the line errors and overruns its driver
//    counted (or that it counts none), and a program that opened a port
//    during the recording (the serial layer looks about once a second, and
//    at the end): its bytes are missing, so the status is then 1.  While stderr
//    is a terminal a status line there shows the time, the byte counts and the
//    rate.
//  - A txt recording past the size duotap loads gets one warning, and
//    goes on.
#pragma once

#include <optional>
#include <string>

#include "record/record.h"

namespace taprec {

struct RunConfig {
    std::string program = "taprec";
    std::string device[2];
    LineFormat line;
    std::optional<Nanos> duration;
    Nanos gap = 0;      // --gap; 0: the format's default
    Nanos timeout = 0;  // --timeout; 0: the format's default
    std::string format;
    std::string outPath;  // "": standard output; else as output_file.h opens
    bool force = false;   // the file may replace an earlier one
    std::string outName;  // for messages: the file, or "standard output"
    // A second file written alongside, in its own format; "" for none.  It
    // is made as safely as the output; when it cannot be written the
    // recording goes on to the output, and its end tells so.
    std::string alsoPath;
    std::string alsoFormat;
};

int record(const RunConfig& config);

// A csv recording's details (the start, the devices, the line): in a file
// beside it when it goes to a file (FILE.info, made as safely as the
// recording, never replaced without `force`), else on one stderr line.
// One that cannot be made is told; the recording goes on.
void writeCsvDetails(const RunConfig& config, int outFd,
                     const RecordingInfo& info);

// `taprec --from FILE`: the recording `from` read instead of the ports
// (recording_source.h) and written in config.format to the output, as
// fast as it reads; config.line when `lineGiven`, else the recording's
// own.  The file is read through once to check it first: a damaged or
// foreign one is refused, with its line or block, before any output is
// made; so is a recording of one port for a format that needs both
// (formats.h).  An output that is the recording itself is refused.  0 when all
// was written; 1 with one line naming the file and the cause otherwise.
int replay(const RunConfig& config, const std::string& from, bool lineGiven);

}  // namespace taprec

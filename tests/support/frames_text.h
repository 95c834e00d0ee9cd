// Reading back taprec's `frames` text, for the tests that run the program
// and the benchmark that times its gaps.
//
// Contract:
//  - parseFramesLine() reads one line the frames writer wrote (not a '#'
//    line).  It fills `time`, `tag` and `kind` ("frame", "cut",
//    "unframed", "break", "init", "limits") and the line's bytes as they went
//    on the line: a frame's rebuilt from its header, data and checksum, a cut
//    frame's from its header and data, the unframed and break bytes as
//    listed (an init or a limits line has none of its own).  For a frame also
//    `checksumOk`, for a frame or a cut one the gap since the last frame with
//    its name ("P2", "P2*", "P3"; "overlap" when the last frame on the other
//    port ended after this one began; empty when none was measured), and for a
//    frame or a cut frame `innerMs`, its longest gap inside; for the rest of
//    a cut frame (unframed) the silence since the cut piece, with its name.
//    False for a line it cannot read (a cut frame's bytes not its count).
//  - scheduledFrames() lists what `linesim kline` plays in its first
//    `rounds` rounds: each frame's port, bytes and the silence before it.
//  - matchToSchedule() holds recorded lines against a schedule played from
//    its start, port by port: the lines' bytes joined must be the start of
//    the port's scheduled bytes (none lost, added or out of order), and
//    each frame line must be one scheduled frame, at its place.  `fault`
//    says what broke first ("" when nothing did); `index` gives each
//    frame line's place in the schedule (-1 for the other lines).  Order
//    across the ports is not held: it is only as good as the stamps.
//    Scheduled frames marked in `excused` (the writer paused inside them
//    longer than any message has, so the line itself cut them) may come
//    out in pieces of any kind; their bytes are still held, but no line
//    that holds one of their bytes is judged as a frame (index -1), and
//    `excused` is set for such lines.  `owner` gives each line's first
//    byte's scheduled frame (-1 for a line without bytes).
//  - writerPauses() gives each scheduled frame's longest silence between
//    two of its bytes as the writer sent them (from `sent`, each byte's
//    moment as it went onto the line, less what a byte takes); -1 for a
//    frame not sent whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linesim.h"

namespace frames_text {

struct Line {
    double time = 0;  // seconds since the start
    char tag = 0;
    std::string kind;
    std::vector<std::uint8_t> bytes;  // a frame's, header to checksum
    bool checksumOk = false;
    std::string gapName;
    double gapMs = -1;
    double innerMs = -1;  // a frame's or cut's longest gap inside
};

bool parseFramesLine(const std::string& text, Line& out);

struct Scheduled {
    int port = 1;
    std::vector<std::uint8_t> bytes;
    double gapMs = 0;
};

std::vector<Scheduled> scheduledFrames(unsigned rounds);

struct Match {
    std::string fault;
    std::vector<long> index;
    std::vector<bool> excused;
    std::vector<long> owner;
};

Match matchToSchedule(const std::vector<Line>& lines,
                      const std::vector<Scheduled>& schedule,
                      const std::vector<bool>& excused = {});

std::vector<linesim::Nanos> writerPauses(
    const std::vector<Scheduled>& schedule,
    const std::vector<linesim::Arrival>& sent, linesim::Nanos byteTime);

}  // namespace frames_text

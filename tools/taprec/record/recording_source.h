// A recording made before, read back as the ports once gave it: what
// `taprec --from FILE` feeds to the format writers instead of the ports.
//
// Contract:
//  - open() tells the kind from the file's first bytes: a csv recording
//    (either column line, recording_csv.h) or a pcapng file (its section
//    header's block type).  Anything else is refused, null with `why`
//    ("FILE: cause").  The file is read as it streams: memory stays flat
//    however long the recording is.
//  - info() is what the recording says of itself: the wall-clock start,
//    the devices and the line settings; lineKnown() is false when it says
//    nothing of the line (a csv without its FILE.info, a recording of
//    old), and info().line is then 10400 8N1.  A csv's details come from
//    the FILE.info beside it (the `#` lines taprec writes there) or from
//    its own leading `#` lines.
//  - next() gives the next run: bytes of one port in order, with their
//    times since the start, never before a byte given earlier; false at
//    the end or at a fault.  A csv's run is its consecutive rows of one
//    port; a pcapng's run is one packet.  `putBack[k]` says that byte k's
//    time was not seen but put back from a later byte's, as the recorder
//    does inside one read: the same port's next byte follows it within one
//    byte time (and a microsecond, the csv's rounding), both times taken
//    to the microsecond first, whatever the file keeps.
//  - fault() is empty unless the runs ended at a damaged or foreign part,
//    then "FILE: line N: cause" (csv) or "FILE: block N at byte B: cause"
//    (pcapng); a time that goes back is such a fault.  warning() is set
//    when the file was read with a guess or was cut short at its end (the
//    rows up to the cut are given), for the caller to tell once.
//  - A pcapng written by taprec carries each packet's byte times: the
//    packet's stamp is its first byte's, a packet comment "taprec byte
//    gaps (ns): G1 G2 ..." gives the rest, and a section comment "taprec
//    start NS" the start to the nanosecond.  One without them (written
//    before) gets its bytes one byte time apart, told in warning().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "record/record.h"

namespace taprec {

class RecordingSource {
public:
    static std::unique_ptr<RecordingSource> open(const std::string& path,
                                                 std::string& why);
    virtual ~RecordingSource() = default;

    virtual bool next(std::vector<Byte>& run, std::vector<bool>& putBack) = 0;
    const RecordingInfo& info() const { return info_; }
    bool lineKnown() const { return lineKnown_; }
    const std::string& fault() const { return fault_; }
    const std::string& warning() const { return warning_; }
    // "csv" or "pcapng".
    virtual const char* kind() const = 0;
    // The line to read the recording with, when the caller knows better
    // (given on the command line): it sets the byte time the bytes of an
    // old pcapng are put apart by and the put-back rule's.
    void useLine(const LineFormat& line) {
        info_.line = line;
        lineKnown_ = true;
    }

protected:
    RecordingInfo info_;
    bool lineKnown_ = false;
    std::string fault_;
    std::string warning_;
};

// The `#` lines of a csv's details (csv_writer.h's csvDetails()) read back
// into `info`: false when none named the line.
bool readCsvDetails(const std::string& text, RecordingInfo& info);

// The text of the packet comment that carries a packet's byte times after
// its first (`bytes` holds at least one byte; empty for one byte alone).
std::string byteGapsComment(const std::vector<Byte>& bytes);

// The section comment that carries the start to the nanosecond.
std::string startComment(Nanos wallStart);

}  // namespace taprec

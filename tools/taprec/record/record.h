// taprec's recording model: what the recorder hands to the format writers.
// It knows nothing of the ports or of the platform's panels, so that the
// writers and the frame decoder are tested on plain data.
//
// Contract:
//  - A recording is a stream of Bytes in arrival order (the order the two
//    ports' reads returned in), each with its own time: nanoseconds since
//    the recording's start on the monotonic clock.  Times never go
//    backwards, within a port or across the ports (the recorder puts no
//    byte before one it handed on earlier).
//  - RecordingInfo is fixed before the first byte: the wall-clock time of
//    the start (for the file's header), the devices and the line settings
//    (for byte times).
//  - A Writer gets begin() once, then bytes() with a run of bytes of one
//    port from one read (a read is split where the other port's bytes of
//    the same pass fall between its bytes in time) and idle() when time
//    has passed without bytes,
//    then end() once.  After each call the writer has handed the output
//    everything that is final (a burst or a frame is final once a later
//    byte or the passing of time shows it is over), so the file is
//    complete up to its last burst at every moment.
//  - Output failures are the Output's to keep (see output.h): a writer
//    never retries and never hides a failure.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "serial_line.h"

namespace taprec {

using Nanos = std::int64_t;

inline constexpr Nanos kNanosPerSecond = 1'000'000'000;

struct Byte {
    Nanos time = 0;         // since the start, monotonic
    std::uint8_t port = 1;  // 1: COM1 (tag 'R'), 2: COM2 (tag 'T')
    std::uint8_t value = 0;
    bool operator==(const Byte&) const = default;
};

inline char tagOf(int port) { return port == 1 ? 'R' : 'T'; }

// The line as the ports open it (serial_line.h: frameBits(), byteTime()),
// handed to them as it is; only the default is taprec's own, a K-line's
// 10400 8N1.
struct LineFormat : rte::LineSettings {
    constexpr LineFormat() { baud = 10400; }
    constexpr LineFormat(const rte::LineSettings& s) : rte::LineSettings(s) {}
    constexpr LineFormat(long rate, rte::Parity p, int data, int stop) {
        baud = rate;
        parity = p;
        dataBits = data;
        stopBits = stop;
    }
};

struct RecordingInfo {
    timespec wallStart{};   // CLOCK_REALTIME at the start
    std::string device[2];  // COM1, COM2; only COM2 "": one port (onePort())
    LineFormat line;
    Nanos gap = 0;      // --gap: where bursts end (0: each format's default)
    Nanos timeout = 0;  // --timeout: an unanswered request (0: default)
    // A two-wire bus seen through one adapter: both directions on COM1.
    // A recording that names no device at all (a csv made without its
    // details) is not one: its bytes may be on either port.
    bool onePort() const { return !device[0].empty() && device[1].empty(); }
};

class Writer {
public:
    virtual ~Writer() = default;
    virtual void begin(const RecordingInfo& info) = 0;
    // A run of one read's bytes, all of one port, in order.
    virtual void bytes(std::span<const Byte> read) = 0;
    // No bytes came up to `now`: what time alone closes is final.
    virtual void idle(Nanos now) = 0;
    // The recording is over at `now`: everything still open is final.
    virtual void end(Nanos now) = 0;
};

}  // namespace taprec

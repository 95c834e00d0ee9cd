// Modbus RTU on a tapped line: frames cut by the line's own silence, their
// CRC checked, their function and fields named, each answer paired with
// the request it answers.
//
// Contract:
//  - Times are the recording's (record.h): a byte's time is when its last
//    bit was in.  The silence before a byte is its time less the last
//    byte's time less one character time.
//  - A frame ends where a silence of at least t3.5 follows its last byte
//    (3.5 character times; 1750 us above 19200 baud, where the times are
//    fixed).  A silence inside a frame longer than t1.5 (1.5 character
//    times; 750 us above 19200 baud) is kept with the frame and marked.
//    Frames are cut on each port on its own: on a tap each port is one
//    direction.
//  - Tap (two ports): COM1 carries the master's requests, COM2 the
//    slaves' answers.  Bus (one port, both directions): a frame is taken
//    for the answer when a request to the same slave and function waits
//    for one and the frame has the shape of its answer (a read's byte
//    count, a write's echo), else for a request (a frame with a bad CRC
//    likewise, though it pairs with nothing); every such role is a guess and
//    the event says so (Event::guessed).
//  - The CRC is the last two bytes, low byte first, of CRC-16 with the
//    polynomial A001 (reflected 8005) from FFFF.  A frame under 4 bytes
//    has no room for an address, a function and a CRC: it is `runt`.
//  - Pairing: one request waits at a time (one master).  An answer names
//    the request it answers and the silence from that request's last byte
//    to its own first; an answer whose slave or function (less the
//    exception bit) is not the one asked is marked.  A request to address
//    0 is a broadcast and waits for nothing.  A request that waits longer
//    than the time-out, or that another request follows first, is told as
//    a time-out event; a request with the very bytes of an unanswered one
//    is a retry of it.  An answer with no request waiting is marked, and
//    named late when it fits the last request that timed out.
//  - Events come in order of their frames' ends; a time-out event when
//    idle() or a later frame shows it.  end() settles everything.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "record/record.h"

namespace taprec::modbus {

std::uint16_t crc16(std::span<const std::uint8_t> bytes);

struct Timing {
    Nanos character = 0;
    Nanos t15 = 0;  // longest silence a frame may have inside
    Nanos t35 = 0;  // shortest silence between frames
    static Timing of(const LineFormat& line);
};

// A time-out that fits the rate: 200 ms for the slave to think and twice
// the longest frame (256 characters) on the line.
Nanos defaultTimeout(const LineFormat& line);

enum class Role { request, answer };

struct Frame {
    int port = 1;
    Nanos at = 0;    // first byte
    Nanos last = 0;  // last byte
    std::vector<std::uint8_t> bytes;
    Nanos silenceBefore = -1;     // since the last byte on the port; -1: none
    Nanos longestInside = 0;      // the longest silence between its bytes
    bool silenceTooLong = false;  // longestInside > t1.5
    bool runt = false;
    bool crcOk = false;
    std::uint16_t crcSent = 0;
    std::uint16_t crcComputed = 0;
    int slave() const { return bytes.empty() ? -1 : bytes[0]; }
    int function() const { return bytes.size() < 2 ? -1 : bytes[1]; }
};

enum class EventKind { frame, timeout };

struct Event {
    EventKind kind = EventKind::frame;
    Frame frame;
    Role role = Role::request;
    bool guessed = false;  // bus mode: the role is the decoder's guess
    // Requests.
    bool broadcast = false;
    Nanos retryOf = -1;  // the unanswered request it repeats
    // Answers.
    Nanos answers = -1;       // the request's first byte
    Nanos responseTime = -1;  // request's last byte to the answer's first
    int askedSlave = -1, askedFunction = -1;  // when they differ
    bool unasked = false;                     // no request was waiting
    Nanos lateFor = -1;  // unasked, but fits this timed-out request
    // The request a frame's fields are read against (answers), if any.
    std::optional<Frame> request;
    // Time-outs: the request (in `frame`) and how long it waited.
    Nanos waited = 0;
    bool cutByNext = false;  // another request came before the time-out
};

// Names, empty when the code has none.
std::string functionName(int function);
std::string exceptionName(int code);
std::string diagnosticName(int sub);

// What a frame says: the function named and its fields, e.g.
// "read holding registers: address 107 (006B), count 3".  `request` is the
// request an answer answers, when known (it gives coil counts).
std::string describe(const Frame& f, Role role, const Frame* request);

class Decoder {
public:
    using Emit = std::function<void(const Event&)>;
    Decoder(const LineFormat& line, Nanos timeout, bool bus, Emit emit);

    void add(const Byte& b);
    void idle(Nanos now);
    void end(Nanos now);

    const Timing& timing() const { return timing_; }
    Nanos timeout() const { return timeout_; }

private:
    struct Open {
        Frame frame;
        bool active = false;
    };
    void close(int port);
    void settle(Nanos now);
    void frameDone(Frame f);
    void timedOut(Nanos waited, bool cutByNext);

    Timing timing_;
    Nanos timeout_;
    bool bus_;
    Emit emit_;
    Open open_[2];
    Nanos lastByte_[2] = {-1, -1};
    std::optional<Frame> waiting_;     // the request awaiting its answer
    std::optional<Frame> unanswered_;  // the last request left unanswered
};

}  // namespace taprec::modbus

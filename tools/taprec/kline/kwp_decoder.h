// The K-line frame decoder: cuts a recording's bytes into KWP 2000 (ISO
// 14230) frames, initialisations and the runs of bytes that form neither.
//
// Contract:
//  - add() takes the recording's bytes in arrival order, idle(now) says no
//    byte came up to `now`, end(now) closes everything.  Each call hands
//    the sink every event that has become final, at once: a frame when
//    its checksum byte has come and it is good; anything else when a later
//    byte or the passing of time settles it.  Nothing waits longer than a
//    frame's own length, the silence that cuts a frame (kFrameCut) or, for
//    the pieces of a slow initialisation, the time its next piece is due.
//  - Every byte ends up in exactly one event (frame, cut, unframed, break
//    or slow init), in its port's order; no byte is dropped or shown
//    twice.  A fast init and a change of limits hold none.  Events come in the
//    order they became final, which for the half-duplex K-line is the order on
//    the line.
//  - Each port (COM1 R, COM2 T) is cut on its own: on our Y-cable taps a
//    tester's bytes and a unit's come on separate ports, so there is no
//    echo of the tester's own bytes to take out as a tester on the K-line
//    itself would have.  Which side is the tester is read from each
//    frame's service id, never assumed from the port.
//  - Memory stays bounded whatever comes: a port holds at most two frames'
//    worth of bytes (520) while it looks for a frame boundary, and a run of
//    unframed bytes is handed on every kUnframedChunk bytes.
//
// How a port's bytes are cut:
//  - A gap longer than kFrameCut (P1/P4 max) ends a run; no frame spans
//    two runs.  A frame not complete at the end of its run is cut.
//  - Inside a run a frame starts with its format byte: address mode in
//    bits 7-6 (none, CARB exception, physical, functional), the data
//    length in bits 5-0, or 0 and a length byte after the addresses.
//    The frame ends with the checksum, the sum of every byte before it
//    modulo 256.  A CARB header (0x40-0x7F, as 0x68 0x6A 0xF1) gives no
//    length: its frame ends where the line falls silent, at most 7 data
//    bytes.
//  - When a frame's checksum is wrong or it is cut, the decoder looks for
//    a good frame starting inside it: found, the bytes before it are
//    unframed (garbage ahead of a frame); not found, the frame is shown
//    with its bad checksum or as cut.  A cut piece is a frame cut short
//    when it holds its header and a known service id, or, before its
//    service id came, a whole header whose addresses name a tester
//    (0xF0-0xFD) on one side; anything else cut short is as likely noise
//    and shown as unframed.
//  - The rest of a frame cut by a silence, when it comes on the same port
//    within P3's default minimum and before the other port says anything,
//    is shown as that frame's rest (unframed, of the frame's side), never
//    read as a new frame, unless a good frame starts where it starts.
//  - Gaps between frames are measured on the line: from the last byte
//    either port carried before the frame.
//  - Each response names the request it answers (the last request whose
//    service it answers, until the next request) and its P2 (P2* after a
//    "response pending").  A request nothing answered is marked on the
//    next request, with how long it waited against P2 max (P2* max after
//    a "response pending"); the last one, at the end, by
//    unansweredAtEnd().  A request the same as the previous one, which
//    got no positive answer, is its retry.
//  - The limits follow the line: a unit's key bytes (fast or slow init)
//    put the normal or extended set in force, an AccessTimingParameters
//    answered positively the set it sets or reads as active (or the
//    defaults); each change is a `limits` event after the frame that made
//    it.
//  - A run of zero bytes alone is a break: the line held low longer than
//    a character, as the fast-init wake-up and each low bit of a 5-baud
//    address read at the recording's rate.
//
// What the initialisations look like on the recording:
//  - Fast init: the tester's 25 ms low (a break, when the port sees it)
//    and its StartCommunication request, answered positively by the
//    unit's key bytes: an init event follows the answer.
//  - Slow (5-baud) init: the address itself does not read as a byte at
//    the line's rate (only breaks); what shows is the unit's 0x55 and its
//    two key bytes in one run, the tester's inverse of key byte 2 on the
//    other port, and the unit's inverse of the address: those four runs
//    make one init event, the address read back from its inverse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kline/kwp_names.h"
#include "record/record.h"

namespace taprec::kwp {

enum class Addressing { none, carb, physical, functional };

enum class EventKind {
    frame,
    cut,
    unframed,
    lineBreak,
    fastInit,
    slowInit,
    limits
};

inline constexpr std::size_t kUnframedChunk = 32;

// One measured time and the limit it is held against, judged to the
// tenth of a millisecond it is shown with; `value` < 0: not measured (no
// previous frame, a single byte).
struct Measure {
    Timing which = Timing::P1;
    Nanos value = -1;
    Nanos min = 0;  // the limits in force when it was measured
    Nanos max = 0;
    bool tooShort = false;
    bool tooLong = false;
    // A byte it runs from or to had its time estimated from a backlog
    // (not the last byte of its read), not seen as it came.
    bool estimated = false;
    bool measured() const { return value >= 0; }
    bool exceeded() const { return tooShort || tooLong; }
};

struct Frame {
    std::uint8_t format = 0;
    Addressing addressing = Addressing::none;
    int target = -1;  // -1: the header has no addresses
    int source = -1;
    bool lengthByte = false;
    unsigned length = 0;         // data bytes the header announces
    std::size_t headerSize = 0;  // format byte to length byte
    int sid = -1;                // -1: cut before it
    Role role = Role::unknown;
    bool checksumOk = false;       // frame only; a cut frame has none
    std::uint8_t checksum = 0;     // the frame's last byte
    std::uint8_t sum = 0;          // what the bytes before it add up to
    std::size_t expectedSize = 0;  // cut: the bytes its header asked for
    bool cutByEnd = false;         // cut: by the recording's end, not by
                                   // a silence
    // Longest and shortest silence between two of its bytes (P1 for a
    // unit's frame, P4 for a tester's), and the gap since the previous
    // frame ended (P2 before a response, P3 before a request); `overlap`
    // when that frame was still going on the other port.
    // The gap since the last byte the line carried before the frame,
    // whatever it was (a frame, unframed bytes, an init's piece), on
    // either port; not measured after a break (the wake-up's own time).
    Measure longestGap;
    Measure shortestGap;
    Measure gapBefore;
    bool overlap = false;
    // A response (or a cut one whose service id came): the request it
    // answers (its first byte's time and service id) and the time from
    // that request's end (or, after a "response pending", from that
    // answer's end) to its start, P2 or P2*.
    Nanos answers = -1;
    int answersSid = -1;
    Measure answerTime;
    // A request: the same request sent before that got no positive
    // answer (its first byte's time), -1 when it is no retry.
    Nanos retryOf = -1;
    // A request: the request before it that nothing answered (its first
    // byte's time) and how long it waited for an answer, from its end (or
    // a "response pending"'s) to this request's start, held against P2 max
    // (P2* max); -1 when that one was answered.
    Nanos unansweredBefore = -1;
    int unansweredSid = -1;
    Measure unansweredFor;
    // The data after the header, service id first (no checksum).
    std::vector<std::uint8_t> data;
};

struct Init {
    // Fast: the break seen before StartCommunication (-1: none seen) and
    // the unit that answered.  Slow: the address read back from the unit's
    // inverse, and whether the tester's inverse of key byte 2 was right.
    Nanos wakeUp = -1;
    std::uint8_t kb1 = 0;
    std::uint8_t kb2 = 0;
    int unit = -1;
    std::uint8_t address = 0;
    bool testerInverseOk = false;
    std::vector<Measure> times;  // slow: W2, W3, W4, W4
};

struct Event {
    EventKind kind = EventKind::unframed;
    int port = 1;  // a fast init: the tester's; a slow init: the unit's
    Nanos at = 0;  // its first byte's time; a fast init: its request's
    // Its own bytes, every one shown once: a slow init holds its four
    // pieces; a fast init holds none, it sums up the StartCommunication
    // frames just handed on.
    std::vector<Byte> bytes;
    Frame frame;  // frame, cut; an unframed rest: role and times
    Init init;    // fastInit, slowInit
    // unframed: the bytes that came after a silence cut a frame of this
    // port, up to the size its header asked for, are that frame's rest:
    // `restOf` its first byte's time; frame.role its side, frame.gapBefore
    // the silence that cut it (P1 or P4), frame.longestGap inside.
    Nanos restOf = -1;
    // limits: the set in force from this event on, and what set it.
    Limits limits;
    std::string limitsCause;
};

// The last request, when the recording ended with it unanswered past its
// limit: its first byte's time (-1: none such), its service id and how
// long it waited.
struct Unanswered {
    Nanos at = -1;
    int sid = -1;
    Measure waited;
};

class Decoder {
public:
    using Sink = std::function<void(const Event&)>;

    // `byteTime`: how long one character takes on the line; a byte's time
    // is when it had come whole, so the silence before it is its time less
    // the byte time less the previous byte's time.
    Decoder(Nanos byteTime, Sink sink);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // `estimated`: the byte's time was put back from its read's (it was
    // not the read's last byte), so gaps that run from or to it are
    // marked as estimated.
    void add(const Byte& b, bool estimated = false);
    void idle(Nanos now);
    void end(Nanos now);
    // After end(): the last request, if it was left unanswered past its
    // limit.
    Unanswered unansweredAtEnd() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Every event of `bytes` (arrival order) through a fresh decoder, then
// end() after the last byte.
std::vector<Event> decodeAll(const std::vector<Byte>& bytes, Nanos byteTime);

}  // namespace taprec::kwp

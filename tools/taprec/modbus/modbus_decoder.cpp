/*
 * Cuts the timed bytes of a Modbus RTU line into frames by the silences between them, pairs
 * answers with requests, and puts frames into words. Each byte goes through add(), which first
 * lets settle() finish whatever the elapsed time has ended; close() then checks the CRC and
 * frameDone() sets the role and emits the event. waiting_ holds the request still open and
 * unanswered_ the last one given up, which links retries and late answers to it. Times must not
 * run backwards, and end() has to be called to get the last open frames. describe() stands apart
 * from this state and works on a finished frame alone.
 */
#include "modbus/modbus_decoder.h"

#include <algorithm>
#include <cstdio>

namespace taprec::modbus {

namespace {

constexpr Nanos kMicro = 1000;
constexpr Nanos kMilli = 1'000'000;
// Above this rate the silences are fixed, not counted in characters.
constexpr long kFixedAbove = 19200;

std::string hex2(unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFFu);
    return b;
}

// The frame's bytes between the function code and the CRC.
struct Body {
    // A view into the frame's own bytes, so the Frame must outlive the Body. u8() and u16() do not
    // check the range; callers test the length or has() first.
    std::span<const std::uint8_t> d;
    bool has(std::size_t n) const { return d.size() >= n; }
    unsigned u8(std::size_t k) const { return d[k]; }
    // High byte first, as the fields are sent: 01 2C reads as 300. The CRC goes the other way
    // round, see close().
    unsigned u16(std::size_t k) const {
        return static_cast<unsigned>(d[k]) << 8 | d[k + 1];
    }
};

// Drops slave and function in front and two CRC bytes behind, so an 8-byte frame has a body of 4.
// Below 4 bytes the subtraction would wrap, hence the empty body.
Body bodyOf(const Frame& f) {
    if (f.bytes.size() < 4) return {};
    return {std::span(f.bytes).subspan(2, f.bytes.size() - 4)};
}

std::string address(unsigned a) {
    return "address " + std::to_string(a) + " (" + hex4(a) + ")";
}

// Stops at the first register that is not wholly inside the body, so a count larger than the data
// shortens the text instead of reading past the end.
std::string registers(const Body& b, std::size_t from, std::size_t n) {
    std::string s;
    for (std::size_t k = 0; k < n && b.has(from + 2 * k + 2); ++k)
        s += (k ? " " : "") + std::to_string(b.u16(from + 2 * k));
    return s;
}

// Bits of a coil or input status field, first coil first.
std::string bits(const Body& b, std::size_t from, std::size_t bytes,
                 std::size_t count) {
    std::string s;
    // Ends at whichever comes first: the count, the byte count or the end of the body. The lowest
    // bit of each byte is the first coil, so CD reads 1 0 1 1 0 0 1 1.
    for (std::size_t k = 0; k < count && k / 8 < bytes; ++k) {
        if (!b.has(from + k / 8 + 1)) break;
        s += (k ? " " : "");
        s += (b.u8(from + k / 8) >> (k % 8)) & 1 ? '1' : '0';
    }
    return s;
}

std::string hexBytes(const Body& b, std::size_t from, std::size_t n) {
    std::string s;
    for (std::size_t k = 0; k < n && b.has(from + k + 1); ++k)
        s += (k ? " " : "") + hex2(b.u8(from + k));
    return s;
}

// "address A, count N" and nothing more: the request of the read
// functions, the answer of the multiple writes.
std::string addressCount(const Body& b) {
    return address(b.u16(0)) + ", count " + std::to_string(b.u16(2));
}

// Both numbers are lengths of the whole frame, while the callers test the body. The expected
// length is therefore the body's plus 4.
std::string wrongLength(const Frame& f, std::size_t want) {
    return "length " + std::to_string(f.bytes.size()) + ", expected " +
           std::to_string(want) + "!";
}

// Each case checks the body length n before reading any field, and a mismatch returns the length
// text in place of the fields. describeAnswer() also comes here for answers that echo their
// request.
std::string describeRequest(const Frame& f, const Body& b) {
    const int fn = f.function();
    const std::size_t n = b.d.size();
    switch (fn) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
            if (n != 4) return wrongLength(f, 8);
            return addressCount(b);
        case 0x05: {
            if (n != 4) return wrongLength(f, 8);
            // Only the two values that mean on and off get a word; others are shown in hex with a
            // mark.
            const unsigned v = b.u16(2);
            return address(b.u16(0)) + ", " +
                   (v == 0xFF00   ? std::string("on")
                    : v == 0x0000 ? std::string("off")
                                  : "value " + hex4(v) +
                                        " (neither on nor "
                                        "off!)");
        }
        case 0x06:
            if (n != 4) return wrongLength(f, 8);
            return address(b.u16(0)) + ", value " + std::to_string(b.u16(2));
        case 0x07:
        case 0x0B:
        case 0x0C:
        case 0x11:
            if (n != 0) return wrongLength(f, 4);
            return "";
        case 0x08: {
            // The sub-function alone is enough; data after it is optional and shown as raw bytes.
            if (n < 2) return wrongLength(f, 6);
            const std::string name = diagnosticName(static_cast<int>(b.u16(0)));
            return "sub-function " + hex4(b.u16(0)) +
                   (name.empty() ? "" : " " + name) +
                   (n > 2 ? ", data " + hexBytes(b, 2, n - 2) : "");
        }
        case 0x0F: {
            // The byte count sits at index 4, so n < 5 has to be tested before it is read. Ten
            // coils give a byte count of 2, a body of 7 and a frame of 11. A frame too short to
            // hold the count is measured against the shortest possible request, with one value
            // byte.
            if (n < 5 || n != 5 + b.u8(4))
                return n < 5 ? wrongLength(f, 10) : wrongLength(f, 9 + b.u8(4));
            // The count cuts off the padding bits of the last byte: ten coils in two bytes print
            // ten bits, not sixteen.
            return addressCount(b) + ", values " +
                   bits(b, 5, b.u8(4), b.u16(2));
        }
        case 0x10: {
            if (n < 5 || n != 5 + b.u8(4))
                return n < 5 ? wrongLength(f, 11) : wrongLength(f, 9 + b.u8(4));
            // The number of registers shown comes from the byte count, which the length check has
            // confirmed, not from the count field.
            return addressCount(b) + ", values " + registers(b, 5, b.u8(4) / 2);
        }
        case 0x14:
        case 0x15: {
            // An empty body has no byte count to read, so 0 stands in for it in the expected
            // length.
            if (n < 1 || n != 1 + b.u8(0))
                return wrongLength(f, 5 + (n ? b.u8(0) : 0));
            std::string s;
            // Sub-requests: reference type 6, file, record, length (and for
            // a write, the records' words).
            for (std::size_t k = 1; k + 7 <= n;) {
                // Each sub-request is 7 bytes, and k + 7 <= n in the loop keeps all these reads
                // inside the body.
                const unsigned len = b.u16(k + 5);
                if (!s.empty()) s += "; ";
                s += "file " + std::to_string(b.u16(k + 1)) + " record " +
                     std::to_string(b.u16(k + 3)) + " length " +
                     std::to_string(len);
                if (b.u8(k) != 6)
                    s += " (reference type " + hex2(b.u8(k)) + "!)";
                k += 7;
                if (fn == 0x15) {
                    s += ", values " + registers(b, k, len);
                    // Skips the words just shown to reach the next sub-request. A length beyond
                    // the data carries k past n and ends the loop, and registers() has already
                    // stopped at the body's end.
                    k += 2 * len;
                }
            }
            return s;
        }
        case 0x16:
            if (n != 6) return wrongLength(f, 10);
            return address(b.u16(0)) + ", and " + hex4(b.u16(2)) + ", or " +
                   hex4(b.u16(4));
        case 0x17: {
            // Nine fixed bytes: read address and count, write address and count, then the byte
            // count at index 8. The shortest whole frame is 15, with one register to write.
            if (n < 9 || n != 9 + b.u8(8))
                return n < 9 ? wrongLength(f, 15)
                             : wrongLength(f, 13 + b.u8(8));
            return "read " + address(b.u16(0)) + ", count " +
                   std::to_string(b.u16(2)) + "; write " + address(b.u16(4)) +
                   ", count " + std::to_string(b.u16(6)) + ", values " +
                   registers(b, 9, b.u8(8) / 2);
        }
        case 0x18:
            if (n != 2) return wrongLength(f, 6);
            return address(b.u16(0));
        case 0x2B:
            if (n < 1) return wrongLength(f, 5);
            // Only type 0E has its fields taken apart; for other types the number is all that is
            // told.
            if (b.u8(0) != 0x0E) return "MEI type " + hex2(b.u8(0));
            if (n != 3) return wrongLength(f, 7);
            return "read device identification, code " + hex2(b.u8(1)) +
                   ", object " + hex2(b.u8(2));
    }
    return n ? "data " + hexBytes(b, 0, n) : "";
}

// req may be null. It serves only to learn how many bits were asked for, so an answer can be
// described without its request, though less exactly.
std::string describeAnswer(const Frame& f, const Body& b, const Frame* req) {
    const int fn = f.function();
    const std::size_t n = b.d.size();
    if (fn >= 0x80) {
        if (n != 1) return wrongLength(f, 5);
        const std::string name = exceptionName(static_cast<int>(b.u8(0)));
        return "exception " + hex2(b.u8(0)) + (name.empty() ? "" : " " + name);
    }
    // The count asked, for bits the byte count does not give exactly.
    std::size_t asked = 0;
    // Bytes 4 and 5 are the count of an 8-byte read request. The function must match too, or the
    // bytes could be some other field.
    if (req && req->function() == fn && req->bytes.size() == 8)
        asked = static_cast<std::size_t>(req->bytes[4]) << 8 | req->bytes[5];
    switch (fn) {
        case 0x01:
        case 0x02: {
            if (n < 1 || n != 1 + b.u8(0))
                return wrongLength(f, 5 + (n ? b.u8(0) : 0));
            // Without the request all bits of the bytes are shown: for ten coils asked, two bytes
            // would print sixteen values, the last six of them padding.
            const std::size_t count = asked ? asked : 8u * b.u8(0);
            return std::to_string(b.u8(0)) +
                   (b.u8(0) == 1 ? " byte" : " bytes") + ", values " +
                   bits(b, 1, b.u8(0), count);
        }
        case 0x03:
        case 0x04:
        case 0x17: {
            if (n < 1 || n != 1 + b.u8(0))
                return wrongLength(f, 5 + (n ? b.u8(0) : 0));
            return std::to_string(b.u8(0) / 2) +
                   (b.u8(0) / 2 == 1 ? " register" : " registers") +
                   ", values " + registers(b, 1, b.u8(0) / 2);
        }
        case 0x05:
        case 0x06:
        case 0x08:
        case 0x16:
            // The echo of the request.
            return describeRequest(f, b);
        case 0x07:
            if (n != 1) return wrongLength(f, 5);
            return "status " + hex2(b.u8(0));
        case 0x0B:
            if (n != 4) return wrongLength(f, 8);
            return "status " + hex4(b.u16(0)) + ", event count " +
                   std::to_string(b.u16(2));
        case 0x0C:
            // Byte count, status, event count and message count take 7 bytes; whatever follows is
            // the list of events, which may be empty.
            if (n < 7 || n != 1 + b.u8(0))
                return wrongLength(f, 5 + (n ? b.u8(0) : 0));
            return "status " + hex4(b.u16(1)) + ", event count " +
                   std::to_string(b.u16(3)) + ", message count " +
                   std::to_string(b.u16(5)) +
                   (n > 7 ? ", events " + hexBytes(b, 7, n - 7) : "");
        case 0x0F:
        case 0x10:
            if (n != 4) return wrongLength(f, 8);
            return addressCount(b);
        case 0x15:
            // The echo of the request.
            return describeRequest(f, b);
        case 0x11:
        case 0x14:
            if (n < 1 || n != 1 + b.u8(0))
                return wrongLength(f, 5 + (n ? b.u8(0) : 0));
            return std::to_string(b.u8(0)) + " bytes, data " +
                   hexBytes(b, 1, b.u8(0));
        case 0x18: {
            // The byte count here is two bytes wide, unlike in the other reads, so the body is 2
            // plus its value. The count of values follows at index 2 and the values start at index
            // 4.
            if (n < 4 || n != 2 + b.u16(0))
                return wrongLength(f, 6 + (n >= 2 ? b.u16(0) : 0));
            return "count " + std::to_string(b.u16(2)) + ", values " +
                   registers(b, 4, b.u16(2));
        }
        case 0x2B: {
            if (n < 1 || b.u8(0) != 0x0E)
                return n ? "MEI type " + hex2(b.u8(0)) : wrongLength(f, 5);
            if (n < 6) return wrongLength(f, 10);
            std::string s = "read device identification, code " +
                            hex2(b.u8(1)) + ", conformity " + hex2(b.u8(2)) +
                            (b.u8(3) ? ", more follows, next " + hex2(b.u8(4))
                                     : std::string()) +
                            ", " + std::to_string(b.u8(5)) + " objects";
            // The objects follow the six fixed bytes. Each is an id, a length and that many bytes
            // of text, so the place of one is known only after reading the one before.
            std::size_t k = 6;
            for (unsigned o = 0; o < b.u8(5); ++o) {
                // The first test makes sure the length byte exists before the second one uses it.
                // The objects read so far are kept in the text.
                if (!b.has(k + 2) || !b.has(k + 2 + b.u8(k + 1)))
                    return s + " (cut short!)";
                std::string text;
                for (unsigned c = 0; c < b.u8(k + 1); ++c) {
                    const unsigned char ch = b.d[k + 2 + c];
                    // Quotes and bytes outside printable ASCII are written as \x and two digits,
                    // so the text stays on one line and its closing quote is clear.
                    text += ch >= 0x20 && ch < 0x7F && ch != '"'
                                ? std::string(1, static_cast<char>(ch))
                                : "\\x" + hex2(ch);
                }
                s += "; " + hex2(b.u8(k)) + " \"" + text + "\"";
                k += 2 + b.u8(k + 1);
            }
            // The checks in the loop keep k at or below n, so the difference cannot wrap.
            if (k != n) s += " (" + std::to_string(n - k) + " bytes more!)";
            return s;
        }
    }
    return n ? "data " + hexBytes(b, 0, n) : "";
}

}  // namespace

// The CRC of Modbus RTU, taken low bit first: start at FFFF, shift right, and apply A001 when a 1
// drops out. The ASCII text "123456789" gives 4B37; no bytes at all give FFFF.
std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t v : bytes) {
        crc ^= v;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

Timing Timing::of(const LineFormat& line) {
    Timing t;
    t.character = line.byteTime();
    // Exactly 19200 baud still counts in characters.
    if (line.baud > kFixedAbove) {
        t.t15 = 750 * kMicro;
        t.t35 = 1750 * kMicro;
    } else {
        // Multiplying before dividing keeps the half character: a character of 1 ms gives 1.5 ms
        // and 3.5 ms, where 3 / 2 first would give 1.
        t.t15 = t.character * 3 / 2;
        t.t35 = t.character * 7 / 2;
    }
    return t;
}

// The wait ends only when the answer has been closed as a frame, not when its first byte comes.
// The 512 character times leave room for a long answer to arrive; at 1 ms a character the time-out
// is 712 ms.
Nanos defaultTimeout(const LineFormat& line) {
    return 200 * kMilli + 2 * 256 * line.byteTime();
}

// Expects the code without the exception bit. Codes not listed give "", which describe() replaces
// by the number.
std::string functionName(int fn) {
    switch (fn) {
        case 0x01:
            return "read coils";
        case 0x02:
            return "read discrete inputs";
        case 0x03:
            return "read holding registers";
        case 0x04:
            return "read input registers";
        case 0x05:
            return "write single coil";
        case 0x06:
            return "write single register";
        case 0x07:
            return "read exception status";
        case 0x08:
            return "diagnostics";
        case 0x0B:
            return "get comm event counter";
        case 0x0C:
            return "get comm event log";
        case 0x0F:
            return "write multiple coils";
        case 0x10:
            return "write multiple registers";
        case 0x11:
            return "report server id";
        case 0x14:
            return "read file record";
        case 0x15:
            return "write file record";
        case 0x16:
            return "mask write register";
        case 0x17:
            return "read/write multiple registers";
        case 0x18:
            return "read fifo queue";
        case 0x2B:
            return "encapsulated interface transport";
    }
    return "";
}

// "" for other codes; describeAnswer() then shows the hex value alone.
std::string exceptionName(int code) {
    switch (code) {
        case 0x01:
            return "illegal function";
        case 0x02:
            return "illegal data address";
        case 0x03:
            return "illegal data value";
        case 0x04:
            return "server device failure";
        case 0x05:
            return "acknowledge";
        case 0x06:
            return "server device busy";
        case 0x07:
            return "negative acknowledge";
        case 0x08:
            return "memory parity error";
        case 0x0A:
            return "gateway path unavailable";
        case 0x0B:
            return "gateway target device failed to respond";
    }
    return "";
}

std::string diagnosticName(int sub) {
    switch (sub) {
        case 0x00:
            return "return query data";
        case 0x01:
            return "restart communications option";
        case 0x02:
            return "return diagnostic register";
        case 0x03:
            return "change ascii input delimiter";
        case 0x04:
            return "force listen only mode";
        case 0x0A:
            return "clear counters and diagnostic register";
        case 0x0B:
            return "return bus message count";
        case 0x0C:
            return "return bus communication error count";
        case 0x0D:
            return "return bus exception error count";
        case 0x0E:
            return "return server message count";
        case 0x0F:
            return "return server no response count";
        case 0x10:
            return "return server nak count";
        case 0x11:
            return "return server busy count";
        case 0x12:
            return "return bus character overrun count";
        case 0x14:
            return "clear overrun counter and flag";
    }
    return "";
}

// Too short a frame gives "", as it has no function and CRC to tell apart. The CRC result is not
// looked at, so a damaged frame is described from the bytes it has. request matters only for
// answers and may be null.
std::string describe(const Frame& f, Role role, const Frame* request) {
    if (f.runt || f.bytes.size() < 4) return "";
    const int fn = f.function();
    // The exception bit is masked off, so an exception 83 is named after the function 03 it
    // refuses.
    std::string name = functionName(fn & 0x7F);
    if (name.empty())
        name = "function " + hex2(static_cast<unsigned>(fn & 0x7F));
    const Body b = bodyOf(f);
    const std::string fields = role == Role::request
                                   ? describeRequest(f, b)
                                   : describeAnswer(f, b, request);
    return name + (fields.empty() ? "" : ": " + fields);
}

// A timeout of 0 or less selects the default for the line's speed.
Decoder::Decoder(const LineFormat& line, Nanos timeout, bool bus, Emit emit)
    : timing_(Timing::of(line)),
      timeout_(timeout > 0 ? timeout : defaultTimeout(line)),
      bus_(bus),
      emit_(std::move(emit)) {}

void Decoder::add(const Byte& b) {
    const int p = b.port == 2 ? 1 : 0;
    // Must come before the byte is stored: a frame that the silence has ended is closed first, on
    // either port, and a request whose time is up is reported before anything newer.
    settle(b.time);
    Open& o = open_[p];
    // Bytes are stamped at their end, so one character is taken off the distance to get the quiet
    // time: at 1 ms a character, stamps 10 ms and 14 ms leave 3 ms. Jitter below zero becomes 0,
    // and -1 marks the first byte on the port.
    const Nanos silence =
        lastByte_[p] < 0
            ? -1
            : std::max<Nanos>(b.time - lastByte_[p] - timing_.character, 0);
    if (o.active && silence >= timing_.t35) close(b.port == 2 ? 2 : 1);
    if (!o.active) {
        o.active = true;
        o.frame = Frame{};
        o.frame.port = b.port == 2 ? 2 : 1;
        o.frame.at = b.time;
        o.frame.silenceBefore = silence;
    } else {
        o.frame.longestInside = std::max(o.frame.longestInside, silence);
        // Between t1.5 and t3.5 the frame is kept whole and only flagged. At 1 ms a character a
        // silence of 2 ms does this, while 3.5 ms would start a new frame.
        if (silence > timing_.t15) o.frame.silenceTooLong = true;
    }
    o.frame.bytes.push_back(b.value);
    o.frame.last = b.time;
    // Kept apart from the frame, which is gone once closed, so that the silence before the next
    // frame can still be measured.
    lastByte_[p] = b.time;
    // A frame is over at its last byte's t3.5; anything longer than the
    // longest a frame can be is cut here so memory stays flat on noise.
    if (o.frame.bytes.size() >= 256) close(o.frame.port);
}

// Lets time pass without a byte. On a quiet line this is what closes the last frame and reports a
// time-out when it is due.
void Decoder::idle(Nanos now) { settle(now); }

// Open frames are closed without waiting for their t3.5, since no more bytes can come. This goes
// first because one of them may be the answer, or a new request.
void Decoder::end(Nanos now) {
    for (int port = 1; port <= 2; ++port)
        if (open_[port - 1].active) close(port);
    if (waiting_ && !waiting_->bytes.empty()) {
        // The recording ended before the time-out: told only if it passed.
        if (now - waiting_->last > timeout_)
            timedOut(now - waiting_->last, false);
    }
}

void Decoder::settle(Nanos now) {
    // Frames whose t3.5 has passed, the earlier first.
    for (;;) {
        // Each pass closes one frame, the one whose last byte came first; on a tie it is port 1.
        // The order matters, because a request has to reach frameDone() before its answer for the
        // two to be paired.
        int first = 0;
        for (int port = 1; port <= 2; ++port) {
            const Open& o = open_[port - 1];
            if (!o.active ||
                now - o.frame.last - timing_.character < timing_.t35)
                continue;
            if (!first || o.frame.last < open_[first - 1].frame.last)
                first = port;
        }
        if (!first) break;
        close(first);
    }
    // Checked after the closing above, so an answer that has just ended has already cleared
    // waiting_ and is not reported as missing.
    if (waiting_ && now - waiting_->last > timeout_) timedOut(timeout_, false);
}

void Decoder::close(int port) {
    Open& o = open_[port - 1];
    if (!o.active) return;
    o.active = false;
    Frame f = std::move(o.frame);
    // Slave, function and two CRC bytes are the least a frame can have. With fewer, the CRC fields
    // are not filled in and the subtraction n - 2 is never reached.
    f.runt = f.bytes.size() < 4;
    if (!f.runt) {
        const std::size_t n = f.bytes.size();
        // The low byte is sent first: a frame ending in 37 4B carries 4B37. The computed value
        // covers everything before these two bytes.
        f.crcSent =
            static_cast<std::uint16_t>(f.bytes[n - 2] | f.bytes[n - 1] << 8);
        f.crcComputed = crc16(std::span(f.bytes).first(n - 2));
        f.crcOk = f.crcSent == f.crcComputed;
    }
    frameDone(std::move(f));
}

// waiting_ must hold a request. It moves on to unanswered_, where a repeat or a late answer can
// still find it.
void Decoder::timedOut(Nanos waited, bool cutByNext) {
    Event e;
    e.kind = EventKind::timeout;
    // A copy, taken before waiting_ is moved from below.
    e.frame = *waiting_;
    e.role = Role::request;
    e.waited = waited;
    e.cutByNext = cutByNext;
    unanswered_ = std::move(waiting_);
    // An optional that was moved from still counts as holding a value; without the reset the same
    // request would time out again.
    waiting_.reset();
    emit_(e);
}

namespace {

// Could `f` be the answer to `req` by its shape?  Only what the common
// functions fix is looked at: a read's byte count follows from the count
// asked, a multiple write's answer is 8 bytes naming the same span, an
// exception is 5.  A request of the same function has another shape, so a
// master that asks again before the answer (its own time-out shorter than
// ours) is not taken for the slave.  Functions not listed fit by slave and
// function alone.
bool fitsAnswer(const Frame& f, const Frame& req) {
    const std::size_t n = f.bytes.size();
    if (f.function() & 0x80) return n == 5;
    const std::size_t rn = req.bytes.size();
    // Reads bytes 4 and 5 unchecked; the cases below call it only after rn == 8 has held.
    const auto count = [&] {
        return static_cast<std::size_t>(req.bytes[4]) << 8 | req.bytes[5];
    };
    switch (f.function()) {
        case 0x01:
        case 0x02:
            // Bits are rounded up to whole bytes: 10 coils need 2, and the frame is then 7 long,
            // with 5 bytes for slave, function, byte count and CRC.
            return rn == 8 && n >= 3 && f.bytes[2] == (count() + 7) / 8 &&
                   n == 5u + f.bytes[2];
        case 0x03:
        case 0x04:
            // Two bytes a register: 10 registers make a byte count of 20 and a frame of 25.
            return rn == 8 && n >= 3 && f.bytes[2] == 2 * count() &&
                   n == 5u + f.bytes[2];
        case 0x05:
        case 0x06:
            return f.bytes == req.bytes;
        case 0x0F:
        case 0x10:
            // Bytes 2 to 5 are the address and the count, which the answer repeats. rn > 8 makes
            // sure the request has them.
            return n == 8 && rn > 8 &&
                   std::equal(f.bytes.begin() + 2, f.bytes.begin() + 6,
                              req.bytes.begin() + 2);
        default:
            return true;
    }
}

}  // namespace

// Gives a closed frame its role and moves waiting_ and unanswered_ on. Time-outs caused by this
// frame are emitted before its own event, so events leave in the order things happened.
void Decoder::frameDone(Frame f) {
    Event e;
    e.guessed = bus_;
    const bool good = !f.runt && f.crcOk;
    if (bus_) {
        // An answer only to a request that waits, from its slave, with its
        // function: anything else on the line is a master speaking.  A
        // frame that failed its CRC is guessed so too (its slave and
        // function may be what was damaged); it pairs with nothing.
        e.role = waiting_ && !f.runt && f.slave() == waiting_->slave() &&
                         (f.function() & 0x7F) == waiting_->function() &&
                         (!good || fitsAnswer(f, *waiting_))
                     ? Role::answer
                     : Role::request;
    } else {
        // With a port for each direction nothing is guessed: port 1 carries the master, port 2 the
        // slaves.
        e.role = f.port == 1 ? Role::request : Role::answer;
    }
    if (!good) {
        // A frame that failed its CRC (or has none) neither asks nor
        // answers: what it would have said is unknown.
        e.frame = std::move(f);
        emit_(e);
        return;
    }
    if (e.role == Role::request) {
        // A new request ends the wait for the older one, however short it was. This must run
        // before the retry test, since it fills unanswered_ with the request that may just have
        // been repeated.
        if (waiting_) timedOut(f.at - waiting_->last, true);
        // All bytes must be equal; the same function with another address is a new request, not a
        // retry.
        if (unanswered_ && unanswered_->bytes == f.bytes)
            e.retryOf = unanswered_->at;
        // Only the latest request can be retried or answered late, so the one before is forgotten
        // as soon as another is seen.
        unanswered_.reset();
        e.broadcast = f.slave() == 0;
        // Nobody answers a broadcast to slave 0, so waiting for it would only yield a false
        // time-out. f is copied here because it is moved into the event at the end.
        if (!e.broadcast) waiting_ = f;
    } else if (waiting_ && waiting_->at <= f.at) {
        // A frame is cut at its end, so one begun before the waiting
        // request began can be done after it; it cannot answer it, and
        // the request goes on waiting.
        e.answers = waiting_->at;
        // f.at is the end of the answer's first byte, so one character is taken off to reach its
        // start. A request ending at 100 ms and a first byte stamped 105 ms give 4 ms at 1 ms a
        // character.
        e.responseTime =
            std::max<Nanos>(f.at - timing_.character - waiting_->last, 0);
        // With two ports an answer is paired by order alone, so one from another slave or for
        // another function still ends the wait; the event then says what had been asked.
        if (f.slave() != waiting_->slave() ||
            (f.function() & 0x7F) != waiting_->function()) {
            e.askedSlave = waiting_->slave();
            e.askedFunction = waiting_->function();
        }
        e.request = std::move(waiting_);
        waiting_.reset();
    } else {
        // No request waits for this frame. If it fits the one last given up, by slave and
        // function, it is marked as late for it and timed from that request's end.
        e.unasked = true;
        if (unanswered_ && unanswered_->at <= f.at &&
            unanswered_->slave() == f.slave() &&
            unanswered_->function() == (f.function() & 0x7F)) {
            e.lateFor = unanswered_->at;
            e.responseTime = std::max<Nanos>(
                f.at - timing_.character - unanswered_->last, 0);
            // Copied, not moved: unanswered_ stays, so a repeat of the request after this late
            // answer is still recognised as a retry.
            e.request = unanswered_;
        }
    }
    // Last, because everything above still reads f.
    e.frame = std::move(f);
    emit_(e);
}

}  // namespace taprec::modbus

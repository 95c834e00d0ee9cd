/*
 * Turns K-line decoder events into text, one line an event, and feeds the decoder its bytes.
 * FramesWriter passes bytes to MicrosecondFeed, which rounds their times and hands them to the
 * decoder one byte late, with a flag that says whether the next byte followed at once. The
 * decoder's callback writes eventLine() and adds the event to the summary, which end() prints. The
 * HTML page uses the same feed and the same eventLine(), so a change to either shows in both
 * formats.
 */
#include "kline/frames_writer.h"

#include <cstdio>
#include <type_traits>

#include "writers/time_text.h"

namespace taprec {

namespace {

using kwp::Addressing;
using kwp::Event;
using kwp::EventKind;
using kwp::Measure;

std::string hex(unsigned v) {
    // The mask keeps the value to two digits, so the buffer holds it with its terminator.
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

template <typename Range>
std::string hexList(const Range& bytes) {
    std::string s;
    for (const auto& b : bytes) {
        if (!s.empty()) s += ' ';
        // Takes recorded bytes, which carry a time and a port, as well as plain ones. decay_t
        // strips the const and the reference that auto& gives, without which the comparison would
        // not match.
        if constexpr (std::is_same_v<std::decay_t<decltype(b)>, Byte>)
            s += hex(b.value);
        else
            s += hex(b);
    }
    return s;
}

// A measured time in milliseconds, to a tenth: finer than that the
// stamps of a serial read do not go.
std::string tenths(Nanos n) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", static_cast<double>(n) / 1e6);
    return b;
}

// A limit in whole milliseconds, as the standard gives them.
std::string whole(Nanos n) { return std::to_string(n / kwp::kMilli); }

// "P2 62.3 >50!": the time, and the limit it broke.
// The limit is the one in force when it was measured.
// A figure estimated from a backlog, not seen, ends in " ~".
std::string timed(const Measure& m) {
    const kwp::TimingLimit& l = kwp::limit(m.which);
    std::string s = std::string(l.name) + " " + tenths(m.value);
    // The limits printed are the measurement's own min and max. The table row gives only the name,
    // as its figures need not be those in force at the time.
    if (m.tooShort) s += " <" + whole(m.min) + "!";
    if (m.tooLong) s += " >" + whole(m.max) + "!";
    if (m.estimated) s += " ~";
    return s;
}

// "P1 0-20 P2 25-50 ... W4 25-50 ms"
std::string limitsText(const kwp::Limits& limits) {
    std::string s;
    for (const kwp::TimingLimit& l : limits.rows)
        s += std::string(s.empty() ? "" : " ") + l.name + " " + whole(l.min) +
             "-" + whole(l.max);
    return s + " ms";
}

// Adds one space even when the text is already too wide, so columns may shift but do not run
// together: at width 5 "cut" gets three spaces and "frame" gets one.
void pad(std::string& s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    s += ' ';
}

const char* addressingName(Addressing a) {
    switch (a) {
        case Addressing::none:
            return "none";
        case Addressing::carb:
            return "carb";
        case Addressing::physical:
            return "phys";
        case Addressing::functional:
            return "func";
    }
    // Reached by a value that none of the cases names.
    return "?";
}

std::string keyBytes(std::uint8_t kb1, std::uint8_t kb2) {
    return "key bytes " + hex(kb1) + " " + hex(kb2) + " (key word " +
           std::to_string(kwp::keyWord(kb1, kb2)) + ": " +
           kwp::keyByteMeaning(kb1) + ")";
}

// Names the service for the end of a frame's line. A service without a known name is given by its
// number, so the line still says what was on the wire.
std::string service(const kwp::Frame& f) {
    if (f.sid < 0) return "no service id";
    const auto sid = static_cast<std::uint8_t>(f.sid);
    std::string name = kwp::serviceName(sid);
    if (sid == kwp::kNegativeResponse) {
        // The name grows as far as the bytes go: data[1] is the rejected service, data[2] the
        // code, and a cut frame may lack either.
        if (f.data.size() < 2) return name;
        const std::string rejected = kwp::serviceName(f.data[1]);
        name += " to " +
                (rejected.empty() ? "service " + hex(f.data[1]) : rejected);
        if (f.data.size() >= 3) {
            const std::string code = kwp::responseCodeName(f.data[2]);
            name += ": " + (code.empty() ? "code" : code) + " (" +
                    hex(f.data[2]) + ")";
        }
        return name;
    }
    if (name.empty()) name = "service " + hex(sid);
    if (f.role == kwp::Role::response) {
        name += " positive response";
        // A response's id is the request's with 0x40 set. The answer to StartCommunication carries
        // the key bytes after its id, hence the three bytes needed.
        if (sid == (kwp::kStartCommunication | 0x40) && f.data.size() >= 3)
            name += ", " + keyBytes(f.data[1], f.data[2]);
    }
    return name;
}

// Builds the line in padded columns: kind, header, checksum or byte count, gap inside, gap before.
// The service, the data and the remarks come last because their length varies.
std::string frameLine(const Event& e) {
    const kwp::Frame& f = e.frame;
    std::string s = e.kind == EventKind::cut ? "cut" : "frame";
    pad(s, 5);
    std::string h = hex(f.format) + " " + addressingName(f.addressing);
    // A negative target means the header has no addresses.
    if (f.target >= 0)
        h += " " + hex(static_cast<unsigned>(f.source)) + ">" +
             hex(static_cast<unsigned>(f.target));
    if (f.addressing != Addressing::carb)
        h += (f.lengthByte ? " lenbyte " : " len ") + std::to_string(f.length);
    pad(h, 27);
    s += h;
    std::string c;
    if (e.kind == EventKind::cut) {
        // A cut frame shows how much of it came, such as "3 of 8 bytes", and ", end" when the
        // recording's end cut it. An expected size of 0 is unknown and left out.
        c = std::to_string(e.bytes.size());
        if (f.expectedSize) c += " of " + std::to_string(f.expectedSize);
        c += f.cutByEnd ? " bytes, end" : " bytes";
    } else {
        c = "cs " + hex(f.checksum) +
            (f.checksumOk ? " ok" : " BAD! sum " + hex(f.sum));
    }
    pad(c, 18);
    s += c;
    std::string inner = "-";
    if (f.longestGap.measured()) {
        // The longest gap, and the shortest only when it broke the minimum.
        if (f.shortestGap.tooShort &&
            tenths(f.shortestGap.value) == tenths(f.longestGap.value)) {
            // Both gaps read the same to a tenth, as when a frame has just one, so a single figure
            // with its "<" mark is enough.
            inner = timed(f.shortestGap);
        } else {
            // With different figures the longest leads and the short one follows, as in "P4 12.0
            // min 3.1 <5!".
            inner = timed(f.longestGap);
            if (f.shortestGap.tooShort)
                inner += " min " + tenths(f.shortestGap.value) + " <" +
                         whole(f.shortestGap.min) + "!";
        }
    }
    pad(inner, 20);
    s += inner;
    std::string before = f.overlap                ? "overlap"
                         : f.gapBefore.measured() ? timed(f.gapBefore)
                                                  : "-";
    pad(before, 16);
    s += before;
    s += service(f);
    if (!f.data.empty()) s += " [" + hexList(f.data) + "]";
    // What it answers, and what went before it unanswered.
    const std::string other(1, tagOf(3 - e.port));
    // Ports are 1 and 2, so 3 - port is the other line. An answered request is tagged with that
    // line, an unanswered one below with this frame's own.
    if (f.answers >= 0)
        s += " (answers " + other + " " + seconds(f.answers) + ", " +
             timed(f.answerTime) + ")";
    if (f.unansweredBefore >= 0) {
        s += " (" + std::string(1, tagOf(e.port)) + " " +
             seconds(f.unansweredBefore) + " ";
        const std::string name =
            kwp::serviceName(static_cast<std::uint8_t>(f.unansweredSid));
        if (!name.empty()) s += name + " ";
        s += "unanswered, waited " + timed(f.unansweredFor) + ")";
    }
    if (f.retryOf >= 0) s += " (retry of " + seconds(f.retryOf) + ")";
    return s;
}

// ", rest of the unit's frame at 0.310125 after P1 24.0 >20!, inside P1 0.0"
std::string restText(const Event& e) {
    // For unframed bytes that continue a frame begun earlier: the role says whose frame it was,
    // and a role that is neither request nor response gives "cut".
    const kwp::Frame& f = e.frame;
    std::string s = ", rest of the ";
    s += f.role == kwp::Role::request    ? "tester's"
         : f.role == kwp::Role::response ? "unit's"
                                         : "cut";
    s += " frame at " + seconds(e.restOf);
    if (f.gapBefore.measured()) s += " after " + timed(f.gapBefore);
    if (f.longestGap.measured()) s += ", inside " + timed(f.longestGap);
    return s;
}

std::string initLine(const Event& e) {
    const kwp::Init& i = e.init;
    std::string s = "init  ";
    if (e.kind == EventKind::fastInit) {
        s += "fast: StartCommunication answered";
        if (i.unit >= 0) s += " by " + hex(static_cast<unsigned>(i.unit));
        s += ", " + keyBytes(i.kb1, i.kb2) + "; wake-up ";
        // A negative time means the wake-up was not recorded; the init is still known from its
        // answer.
        if (i.wakeUp >= 0) {
            s += "break at " + seconds(i.wakeUp);
        } else {
            s += "not seen on the line";
        }
        return s;
    }
    // The event must hold at least five bytes: the sync is the first, the tester's inverse the
    // fourth and the unit's inverse the fifth. The key bytes between them come from the decoded
    // init.
    s += "slow (5 baud): address " + hex(i.address) + ", sync " +
         hex(e.bytes[0].value) + ", " + keyBytes(i.kb1, i.kb2) +
         ", tester's inverse " + hex(e.bytes[3].value) +
         (i.testerInverseOk ? " ok" : " WRONG!") + ", unit's inverse " +
         hex(e.bytes[4].value) + ";";
    for (const Measure& m : i.times) s += " " + timed(m);
    return s;
}

// To the nearest microsecond, halves away from zero: the csv's rounding.
Nanos microsecond(Nanos t) {
    // The same arithmetic as micros() in the HTML writer, which rounds the times of its own idle()
    // and end() calls. The two have to agree, or the two formats could decode a recording
    // differently. 1500 gives 2000, -1500 gives -2000.
    const Nanos q = t / 1000, r = t % 1000;
    return (q + (r >= 500) - (r <= -500)) * 1000;
}

}  // namespace

std::string eventLine(const Event& e) {
    std::string s = seconds(e.at);
    // Right-aligned to 12 characters so that the times line up: "0.310125" gets four spaces. A
    // longer time is kept whole.
    if (s.size() < 12) s.insert(0, 12 - s.size(), ' ');
    s += ' ';
    s += tagOf(e.port);
    s += ' ';
    switch (e.kind) {
        case EventKind::frame:
        case EventKind::cut:
            s += frameLine(e);
            break;
        case EventKind::unframed:
            s += "unframed " + std::to_string(e.bytes.size()) + " bytes";
            // A negative restOf means the bytes belong to no earlier frame.
            if (e.restOf >= 0) s += restText(e);
            s += ": " + hexList(e.bytes);
            break;
        case EventKind::limits:
            s += "limits " + e.limitsCause + ": " + limitsText(e.limits);
            break;
        case EventKind::lineBreak:
            s += "break  line held low (read as " +
                 std::to_string(e.bytes.size()) + " zero byte" +
                 (e.bytes.size() == 1 ? "" : "s") + ")";
            break;
        case EventKind::fastInit:
        case EventKind::slowInit:
            s += initLine(e);
            break;
    }
    return s;
}

void FramesWriter::begin(const RecordingInfo& info) {
    // The line is put out as soon as the decoder reports the event; the summary only gathers until
    // end().
    decoder_.emplace(info.line.byteTime(), [this](const Event& e) {
        out_.put(eventLine(e));
        out_.put("\n");
        summary_.add(e);
    });
    feed_.emplace(*decoder_, info.line.byteTime());
    std::string h =
        "# taprec recording started " + wallClock(info.wallStart) +
        "\n# R: COM1 " + info.device[0] + ", T: COM2 " + info.device[1] + ", " +
        lineText(info.line) +
        "\n# K-line frames; limits: " + limitsText(kwp::Limits::normal()) +
        ", a time past one marked ! (a limits line puts "
        "others in force)\n"
        "# time, R/T, frame: format byte, addressing, source>target, "
        "length, checksum, longest gap inside, gap since the last byte on "
        "the line, service [data] (the request answered; one unanswered "
        "before; a retry); ~ after a time estimated from a backlog\n";
    out_.put(h);
    out_.commit();
}

// Holds the newest byte back, because the decoder wants to know with each byte whether another
// followed at once on the same port. held_ outlives the call, so a burst split over two reads
// gives the same flags as one read whole.
void MicrosecondFeed::add(std::span<const Byte> read) {
    for (Byte b : read) {
        // b is a copy, so the caller's bytes keep their exact times.
        b.time = microsecond(b.time);
        // The extra 1000 ns covers the rounding, up to half a microsecond at either end. With a
        // byte time of 1041667 ns the bound is 1042667: a step of 1042000 counts as following at
        // once, 1043000 does not.
        if (held_)
            decoder_.add(*held_, b.port == held_->port &&
                                     b.time - held_->time <= byteTime_ + 1000);
        held_ = b;
    }
}

// Gives up the held byte once the silence is too long for a next byte to follow at once, by the
// same bound as add(). Returns true when nothing is held, and only then may the caller tell the
// decoder of the idle time.
bool MicrosecondFeed::idle(Nanos now) {
    if (held_ && microsecond(now) - held_->time > byteTime_ + 1000) {
        decoder_.add(*held_, false);
        held_.reset();
    }
    return !held_;
}

// Nothing can follow now, so the flag is false. A second call finds no byte and does nothing.
void MicrosecondFeed::end() {
    if (held_) decoder_.add(*held_, false);
    held_.reset();
}

void FramesWriter::bytes(std::span<const Byte> read) {
    // Before begin() there is no decoder, and the call does nothing; idle() and end() do the same.
    if (!decoder_) return;
    feed_->add(read);
    out_.commit();
}

void FramesWriter::idle(Nanos now) {
    if (!decoder_) return;
    if (feed_->idle(now)) decoder_->idle(microsecond(now));
    out_.commit();
}

void FramesWriter::end(Nanos now) {
    if (!decoder_) return;
    // The order is fixed: the held byte first, then the decoder's end, then the request left
    // unanswered, which the summary needs before its lines are made.
    feed_->end();
    decoder_->end(microsecond(now));
    summary_.lastUnanswered(decoder_->unansweredAtEnd());
    for (const std::string& l : summary_.lines()) out_.put(l + "\n");
    out_.commit();
}

std::unique_ptr<Writer> makeFramesWriter(Output& out) {
    return std::make_unique<FramesWriter>(out);
}

}  // namespace taprec

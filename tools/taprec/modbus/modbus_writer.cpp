/*
 * Writes a recording as text, one line for each decoder event, and counts the same events for a
 * closing summary. ModbusWriter feeds bytes and idle times to the decoder; the callback set in
 * begin() formats each event with eventLine() and hands it to Summary::add(). The callback only
 * puts text, and the writer's methods commit it. begin() must come first, since the other calls do
 * nothing without a decoder, and end() must come last, since it prints the totals.
 */
#include "modbus/modbus_writer.h"

#include <algorithm>
#include <cstdio>

#include "writers/time_text.h"

namespace taprec {

namespace modbus {

// The mask holds the result to two digits: the -1 that slave() or function() gives for a missing
// byte comes out as FF.
static std::string hex2(unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

// A measured time in milliseconds, to a tenth.
static std::string ms(Nanos n) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", static_cast<double>(n) / 1e6);
    return b;
}

// Limits to the microsecond: t1.5 at 9600 is 1.563 ms.
static std::string msFine(Nanos n) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", static_cast<double>(n) / 1e6);
    return b;
}

// The blank goes before each byte but the first, so no bytes give an empty string.
static std::string hexAll(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    for (std::uint8_t v : bytes) s += (s.empty() ? "" : " ") + hex2(v);
    return s;
}

// Without the exception bit, 83 gets the name of function 03. A code that has no name is written
// as "function" and its two hex digits.
static std::string nameOf(int fn) {
    const std::string n = functionName(fn & 0x7F);
    return n.empty() ? "function " + hex2(static_cast<unsigned>(fn & 0x7F)) : n;
}

std::string eventLine(const Event& e) {
    const Frame& f = e.frame;
    std::string s = seconds(f.at);
    // Right-aligns the time in 12 columns; a longer one is kept whole and pushes the rest of the
    // line along.
    if (s.size() < 12) s.insert(0, 12 - s.size(), ' ');
    s += ' ';
    s += tagOf(f.port);
    s += ' ';
    // The frame here is the request that got no answer, so the line shows the request's time,
    // which is earlier than the moment the line is written.
    if (e.kind == EventKind::timeout) {
        s += "time-out " + hex2(static_cast<unsigned>(f.slave())) + " " +
             hex2(static_cast<unsigned>(f.function())) + " " +
             nameOf(f.function()) + ": no answer ";
        s += e.cutByNext ? "before the next request, " + ms(e.waited) + " ms"
                         : "within " + ms(e.waited) + " ms";
        return s + "!";
    }
    std::string role = e.role == Role::request ? "req" : "ans";
    if (e.guessed) role += '?';
    s += role;
    // Fills "req" to the width of "req?", so the columns after it line up whether or not the role
    // was guessed.
    if (role.size() < 4) s += ' ';
    s += ' ';
    // Returns before the slave and function are read, as a runt may lack either; its bytes are
    // shown instead.
    if (f.runt) {
        s += "runt " + std::to_string(f.bytes.size()) + " byte" +
             (f.bytes.size() == 1 ? "" : "s") + "!: " + hexAll(f.bytes);
        return s;
    }
    s += hex2(static_cast<unsigned>(f.slave())) + " " +
         hex2(static_cast<unsigned>(f.function())) + " ";
    // With a bad CRC the fields are not described, for any byte may be the wrong one. A computed
    // value of CDC5 prints as C5 CD and can be compared directly with the end of the hex bytes.
    if (!f.crcOk) {
        char b[64];
        // As the bytes stand on the line: low byte first.
        std::snprintf(b, sizeof b, "crc %02X %02X BAD! expected %02X %02X",
                      f.crcSent & 0xFF, f.crcSent >> 8, f.crcComputed & 0xFF,
                      f.crcComputed >> 8);
        s += b;
    } else {
        s += describe(f, e.role, e.request ? &*e.request : nullptr);
        s += "; crc ok";
    }
    if (f.silenceTooLong)
        s += "; silence inside " + ms(f.longestInside) + " ms!";
    s += " | " + hexAll(f.bytes);
    if (e.broadcast) s += " (broadcast, no answer expected)";
    // These times are tested against 0 and not for being nonzero: -1 means none, while 0 is a
    // valid time at the very start of the recording.
    if (e.retryOf >= 0) s += " (retry of " + seconds(e.retryOf) + ")";
    if (e.answers >= 0) {
        s += " (answers " + seconds(e.answers) + " after " +
             ms(e.responseTime) + " ms";
        if (e.askedSlave >= 0)
            s += "; asked " + hex2(static_cast<unsigned>(e.askedSlave)) + " " +
                 hex2(static_cast<unsigned>(e.askedFunction)) + "!";
        s += ")";
    }
    if (e.unasked) {
        s += e.lateFor >= 0 ? " (late answer to " + seconds(e.lateFor) +
                                  " after " + ms(e.responseTime) + " ms!)"
                            : " (no request waiting!)";
    }
    return s;
}

// Each frame ends up in exactly one of runts, bad CRCs, requests or answers, so those four add up
// to frames_. Time-outs are counted apart, and silences_ overlaps the four.
void Summary::add(const Event& e) {
    if (e.kind == EventKind::timeout) {
        ++timeouts_;
        if (e.frame.slave() >= 0) ++slaves_[e.frame.slave()].timeouts;
        return;
    }
    const Frame& f = e.frame;
    ++frames_;
    if (f.silenceTooLong) ++silences_;
    if (f.runt) {
        ++runts_;
        return;
    }
    // Leaving here keeps a damaged address from creating an entry in slaves_, which operator[]
    // would do.
    if (!f.crcOk) {
        ++badCrc_;
        return;
    }
    PerSlave& slave = slaves_[f.slave()];
    // An exception shares the entry of its plain function: 83 is counted under 03.
    PerFunction& fn = slave.functions[f.function() & 0x7F];
    if (e.role == Role::request) {
        ++requests_;
        ++fn.requests;
        if (e.broadcast) ++broadcasts_;
        if (e.retryOf >= 0) ++retries_;
        return;
    }
    ++answers_;
    ++fn.answers;
    if (f.function() & 0x80) {
        ++fn.exceptions;
        // An exception answer is address, function, code and two CRC bytes, so the code is
        // bytes[2] only at a length of 5. At other lengths the exception is counted without a
        // code.
        if (f.bytes.size() == 5) ++exceptions_[f.bytes[2]];
    }
    if (e.unasked) ++unasked_;
    if (e.askedSlave >= 0) ++mismatched_;
    // Keyed on answers because a late answer carries a responseTime too, and that one would
    // distort the slave's figures.
    if (e.answers >= 0) slave.responseTimes.push_back(e.responseTime);
}

std::vector<std::string> Summary::lines() const {
    std::vector<std::string> out;
    out.push_back(
        "# summary: " + std::to_string(frames_) + " frames, " +
        std::to_string(requests_) + " requests (" +
        std::to_string(broadcasts_) + " broadcast, " +
        std::to_string(retries_) + " retries), " + std::to_string(answers_) +
        " answers (" + std::to_string(unasked_) + " unasked, " +
        std::to_string(mismatched_) + " from another slave or function), " +
        std::to_string(timeouts_) + " time-outs, " + std::to_string(badCrc_) +
        " bad CRCs, " + std::to_string(runts_) + " runts, " +
        std::to_string(silences_) + " with a silence inside");
    for (const auto& [code, n] : exceptions_) {
        const std::string name = exceptionName(code);
        out.push_back("# exception " + hex2(static_cast<unsigned>(code)) +
                      (name.empty() ? "" : " " + name) + ": " +
                      std::to_string(n));
    }
    // The map gives slaves in ascending address order. One known only from time-outs has no
    // function lines but still gets its time-out line.
    for (const auto& [addr, slave] : slaves_) {
        const std::string who = "# slave " + hex2(static_cast<unsigned>(addr));
        for (const auto& [fn, c] : slave.functions)
            out.push_back(who + " " + hex2(static_cast<unsigned>(fn)) + " " +
                          nameOf(fn) + ": " + std::to_string(c.requests) +
                          " requests, " + std::to_string(c.answers) +
                          " answers, " + std::to_string(c.exceptions) +
                          " exceptions");
        std::string t =
            who + ": " + std::to_string(slave.timeouts) + " time-outs";
        if (!slave.responseTimes.empty()) {
            // Sorted as a copy, since this method is const and the summary's own list keeps its
            // order of arrival.
            std::vector<Nanos> v = slave.responseTimes;
            std::sort(v.begin(), v.end());
            // The median of an even count is the mean of the middle two.
            const std::size_t m = v.size() / 2;
            // Four times take the mean of v[1] and v[2]; five take v[2]. The list is not empty
            // here, so m - 1 is valid for an even count.
            const Nanos median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
            t += ", response time min " + ms(v.front()) + " median " +
                 ms(median) + " max " + ms(v.back()) + " ms (" +
                 std::to_string(v.size()) + " answers)";
        }
        out.push_back(t);
    }
    return out;
}

}  // namespace modbus

void ModbusWriter::begin(const RecordingInfo& info) {
    const bool bus = info.onePort();
    decoder_.emplace(info.line, info.timeout, bus,
                     [this](const modbus::Event& e) {
                         out_.put(modbus::eventLine(e));
                         out_.put("\n");
                         summary_.add(e);
                     });
    // The header takes its limits from the decoder and not from info, where a time-out of 0 stands
    // for the default.
    const modbus::Timing& t = decoder_->timing();
    using modbus::ms;
    using modbus::msFine;
    std::string h = "# taprec recording started " + wallClock(info.wallStart);
    if (bus)
        h += "\n# R: COM1 " + info.device[0] +
             ", both directions on one line (req?/ans?: the role guessed "
             "from the exchange)";
    else
        h += "\n# R: COM1 " + info.device[0] + " (master), T: COM2 " +
             info.device[1] + " (slaves)";
    h += ", " + lineText(info.line) + "\n# Modbus RTU frames; t1.5 " +
         msFine(t.t15) + " ms, t3.5 " + msFine(t.t35) + " ms, time-out " +
         ms(decoder_->timeout()) +
         " ms\n"
         "# time, R/T, req/ans, slave, function, name: fields; crc | bytes "
         "(pairing: the request answered and the silence before the answer); "
         "a fault ends in !\n";
    out_.put(h);
    out_.commit();
}

void ModbusWriter::bytes(std::span<const Byte> read) {
    if (!decoder_) return;
    for (const Byte& b : read) decoder_->add(b);
    out_.commit();
}

void ModbusWriter::idle(Nanos now) {
    if (!decoder_) return;
    decoder_->idle(now);
    out_.commit();
}

void ModbusWriter::end(Nanos now) {
    if (!decoder_) return;
    // Must run before the summary is read: settling the decoder can still emit a last frame or
    // time-out, which has to be printed and counted first.
    decoder_->end(now);
    for (const std::string& l : summary_.lines()) out_.put(l + "\n");
    out_.commit();
}

std::unique_ptr<Writer> makeModbusWriter(Output& out) {
    return std::make_unique<ModbusWriter>(out);
}

}  // namespace taprec

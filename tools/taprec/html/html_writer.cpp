/*
 * Writes a recording as one HTML page while it is still running. begin() builds the burst cutter
 * and the K-line or Modbus decoder, then puts out the page head and leaves a data script element
 * open. bytes() and idle() drive both, and their callbacks put one JSON line for a burst or a
 * decoder event into that element. end() flushes them, closes the element and adds the summary
 * text and the page's script. begin() has to come first, since the other calls use the optionals
 * it fills.
 */
#include "html/html_writer.h"

#include <cstdio>

#include "html/html_page.h"
#include "kline/frames_writer.h"
#include "kline/kwp_names.h"
#include "writers/time_text.h"

namespace taprec {

namespace {

// Text as HTML takes it inside an element or a quoted attribute.
std::string escaped(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<':
                s += "&lt;";
                break;
            case '>':
                s += "&gt;";
                break;
            case '&':
                s += "&amp;";
                break;
            case '"':
                s += "&quot;";
                break;
            default:
                s += c;
        }
    }
    return s;
}

// A JSON string that may stand inside a script element: no '<' ends it.
std::string json(std::string_view text) {
    std::string s = "\"";
    for (const char c : text) {
        // char may be signed: without the cast a UTF-8 byte from 0x80 up would be negative, pass
        // the test below 0x20 and be escaped as a control character.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (u < 0x20 || c == '<') {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", u);
            s += e;
        } else {
            s += c;
        }
    }
    return s + '"';
}

// Nanoseconds to the nearest microsecond, halves away from zero. The remainder has the sign of t,
// so at most one of the two comparisons adjusts q: 1500 gives 1 + 1 = 2, -1500 gives -1 - 1 = -2,
// 1499 stays 1.
long long micros(Nanos t) {
    const Nanos q = t / 1000, r = t % 1000;
    return q + (r >= 500) - (r <= -500);
}

std::string number(long long v) { return std::to_string(v); }

// A measured time as the page takes it: [name, microseconds, past its
// limit, milliseconds as the frames line writes them].
std::string measure(const char* name, Nanos value, bool past) {
    // Both figures come from the nanoseconds, not one from the other: 62300000 past its limit
    // under the name P2 gives ["P2",62300,1,"62.3"].
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f",
                  static_cast<double>(value) / 1e6);
    return std::string("[") + json(name) + "," + number(micros(value)) + "," +
           (past ? "1" : "0") + ",\"" + shown + "\"]";
}

// What colours a frame's block: its checksum, a negative response, a cut.
const char* verdictOf(const kwp::Event& e) {
    switch (e.kind) {
        case kwp::EventKind::frame:
            // The checksum is tested before the service id: with a bad sum the id itself may be
            // wrong, so such a frame is "cs" even when it reads as a negative response.
            if (!e.frame.checksumOk) return "cs";
            return e.frame.sid == kwp::kNegativeResponse ? "neg" : "ok";
        case kwp::EventKind::cut:
            return "cut";
        case kwp::EventKind::unframed:
            return "un";
        default:
            return "info";
    }
}

// Two digits a byte and no separator, so byte k stands at characters 2k and 2k + 1: 0x1A gives
// index 1 and index 10, "1A".
std::string hexOf(std::span<const Byte> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const Byte& b : bytes) {
        hex += kHex[b.value >> 4];
        hex += kHex[b.value & 15];
    }
    return hex;
}

// One record of a row: the fields every protocol's frame has.
struct Row {
    // Times are kept in nanoseconds here; rowRecord() rounds them to microseconds.
    int port = 1;
    Nanos first = 0, last = 0;
    const char* verdict = "info";
    std::string label, service, code, line;
    std::string gap, inside;  // measure()s or empty
};

std::string rowRecord(const Row& r) {
    std::string s =
        "{\"p\":" + number(r.port) + ",\"a\":" + number(micros(r.first)) +
        ",\"z\":" + number(micros(r.last)) + ",\"v\":\"" + r.verdict + "\"";
    // An empty field leaves its key out, which keeps the record short. gap and inside are already
    // JSON arrays from measure(), so they go in as they are; through json() they would turn into
    // strings.
    if (!r.label.empty()) s += ",\"l\":" + json(r.label);
    if (!r.service.empty()) s += ",\"s\":" + json(r.service);
    if (!r.code.empty()) s += ",\"c\":" + json(r.code);
    if (!r.gap.empty()) s += ",\"g\":" + r.gap;
    if (!r.inside.empty()) s += ",\"ig\":" + r.inside;
    // A time past a limit in force is marked "!" on its line: the page
    // marks it on the timeline too.
    if (r.line.find('!') != std::string::npos) s += ",\"m\":1";
    return s + ",\"t\":" + json(r.line) + "}\n";
}

}  // namespace

// Runs as the K-line decoder's callback. It makes the event's row, puts it out after the record of
// an unanswered request if there is one, and counts the event in the summary that end() prints.
void HtmlWriter::klineEvent(const kwp::Event& e) {
    Row r;
    r.port = e.port;
    r.first = e.at;
    r.last = e.at;
    // An event without bytes keeps its own time as its end, so the row has no length.
    for (const Byte& b : e.bytes) r.last = std::max(r.last, b.time);
    r.verdict = verdictOf(e);
    r.line = eventLine(e);
    const kwp::Frame& f = e.frame;
    if ((e.kind == kwp::EventKind::frame || e.kind == kwp::EventKind::cut) &&
        f.sid >= 0) {
        // The block's label: the service, "+" for a positive answer, "-"
        // and its code for a negative one; the filter's service is the
        // request's, so that a request and its answers go together.
        const auto sid = static_cast<std::uint8_t>(f.sid);
        // data[1] is the rejected service and data[2] the response code; a cut frame may have lost
        // them, hence the size test.
        if (sid == kwp::kNegativeResponse && f.data.size() >= 3) {
            r.service = kwp::serviceName(f.data[1]);
            r.code = kwp::responseCodeName(f.data[2]);
            r.label = r.service + " - " + r.code;
        } else if (kwp::roleOf(sid) == kwp::Role::response) {
            // A positive response's id is the request's plus 0x40, so 0xC1 - 0x40 = 0x81 files the
            // answer under its request's service.
            r.service = kwp::serviceName(static_cast<std::uint8_t>(sid - 0x40));
            r.label = kwp::serviceName(sid) + " +";
        } else {
            r.service = kwp::serviceName(sid);
            r.label = r.service;
        }
    }
    // The other kinds, such as limits and inits, get no gaps in their row.
    if (e.kind == kwp::EventKind::frame || e.kind == kwp::EventKind::cut ||
        e.kind == kwp::EventKind::unframed) {
        if (f.gapBefore.measured())
            r.gap = measure(kwp::limit(f.gapBefore.which).name,
                            f.gapBefore.value, f.gapBefore.exceeded());
        // Inside: the gap that broke its limit, else the longest.
        const kwp::Measure& in =
            f.shortestGap.exceeded() && !f.longestGap.exceeded() ? f.shortestGap
                                                                 : f.longestGap;
        // When both gaps broke their limits the longest is the one shown.
        if (in.measured())
            r.inside =
                measure(kwp::limit(in.which).name, in.value, in.exceeded());
        // Negative means none. The request's record goes out ahead of the row of the frame that
        // revealed it; a request still open when the recording stops is left to end().
        if (f.unansweredBefore >= 0)
            out_.put("{\"u\":" + number(micros(f.unansweredBefore)) + "}\n");
    }
    out_.put(rowRecord(r));
    summary_.add(e);
}

// Runs as the Modbus decoder's callback: a timeout becomes a row for the wait, any other event a
// row for its frame.
void HtmlWriter::modbusEvent(const modbus::Event& e) {
    const modbus::Frame& f = e.frame;
    Row r;
    r.port = f.port;
    r.line = modbus::eventLine(e);
    const int fn = f.function();
    if (fn >= 0) {
        // The top bit marks an exception. Masking it files 0x83 under function 3, together with
        // its request.
        r.service = modbus::functionName(fn & 0x7F);
        if (r.service.empty()) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", fn & 0x7F);
            r.service = code;
        }
    }
    if (e.kind == modbus::EventKind::timeout) {
        // The wait itself: from the request's end for as long as it
        // waited.
        r.first = f.last;
        // The row covers the wait, from the request's last time on, while the "u" record below
        // carries the request's first time.
        r.last = f.last + e.waited;
        r.verdict = "tmo";
        r.label = r.service;
        out_.put("{\"u\":" + number(micros(f.at)) + "}\n");
        out_.put(rowRecord(r));
        modbusSummary_.add(e);
        return;
    }
    r.first = f.at;
    r.last = f.last;
    // An exception's code is its third byte, after address and function, so a shorter frame cannot
    // be read as one.
    const bool exception = fn >= 0 && (fn & 0x80) && f.bytes.size() >= 3;
    // The order matters: a runt is "cut" whatever its CRC says, and a bad CRC hides an exception.
    // The label below still names the exception code in such a frame.
    r.verdict = f.runt ? "cut" : !f.crcOk ? "cs" : exception ? "neg" : "ok";
    if (exception) {
        r.code = modbus::exceptionName(f.bytes[2]);
        if (r.code.empty()) r.code = std::to_string(f.bytes[2]);
        r.label = r.service + " - " + r.code;
    } else {
        r.label = r.service + (e.role == modbus::Role::answer ? " +" : "");
    }
    // A negative response time means none was measured. A time equal to the timeout is not past
    // it.
    if (e.role == modbus::Role::answer && e.responseTime >= 0)
        r.gap = measure("resp", e.responseTime,
                        e.responseTime > modbus_->timeout());
    // A single byte has no silence inside it.
    if (f.bytes.size() > 1)
        r.inside = measure("t1.5", f.longestInside, f.silenceTooLong);
    out_.put(rowRecord(r));
    modbusSummary_.add(e);
}

void HtmlWriter::begin(const RecordingInfo& info) {
    const bool kline = protocol_ == Protocol::kline;
    if (kline) {
        // The callbacks capture this, so the writer must stay at one address once begin() has run.
        decoder_.emplace(info.line.byteTime(),
                         [this](const kwp::Event& e) { klineEvent(e); });
        // The feed is built on decoder_, which therefore has to be filled first.
        feed_.emplace(*decoder_, info.line.byteTime());
    } else
        modbus_.emplace(info.line, info.timeout, info.onePort(),
                        [this](const modbus::Event& e) { modbusEvent(e); });
    bursts_.emplace(
        info.line,
        [this](const Burst& b) {
            // Each byte's time, the first whole and each next one as the
            // time since the one before: a burst's bytes are close, so
            // the page stays near the recording's own size.
            std::string t = "[";
            long long before = 0;
            for (std::size_t k = 0; k < b.bytes.size(); ++k) {
                // Differences are taken between rounded times, so adding them up gives each
                // rounded time back without drift: 10400, 20800 and 31200 ns round to 10, 21 and
                // 31 and are written [10,11,10].
                const long long at = micros(b.bytes[k].time);
                if (k) t += ',';
                t += number(k ? at - before : at);
                before = at;
            }
            out_.put("{\"b\":" + number(b.port) + ",\"x\":\"" + hexOf(b.bytes) +
                     "\",\"t\":" + t + "]}\n");
        },
        info.gap > 0 ? info.gap : BurstCutter::liveGapOf(info.line));
    // The byte time goes out in microseconds with its fraction: 1041667 ns is written 1041.667.
    char byteTime[32];
    std::snprintf(byteTime, sizeof byteTime, "%.3f",
                  static_cast<double>(info.line.byteTime()) / 1000.0);
    const std::string head =
        "taprec: " + wallClock(info.wallStart) + " &mdash; COM1 (R) " +
        escaped(info.device[0]) +
        (info.onePort() ? std::string()
                        : ", COM2 (T) " + escaped(info.device[1])) +
        ", " + lineText(info.line);
    // The first line of the data block describes the recording. Browsers do not run a script of
    // this type, so it can stay open and take records until end().
    out_.put(std::string(html::kHead) + "<div id=\"h\"><span>" + head +
             "</span></div>\n<script type=\"application/x-taprec\" "
             "id=\"data\">\n{\"proto\":\"" +
             (kline ? "kline" : "modbus") + "\",\"bt\":" + byteTime +
             ",\"one\":" + (info.onePort() ? "1" : "0") + "}\n");
    out_.commit();
}

void HtmlWriter::bytes(std::span<const Byte> read) {
    // Only a K-line begin() fills decoder_, so it tells the protocols apart here, in idle() and in
    // end().
    if (decoder_) {
        // As the frames have them (frames_writer.h).
        feed_->add(read);
    } else {
        for (const Byte& b : read) modbus_->add(b);
    }
    bursts_->add(read);
    out_.commit();
}

void HtmlWriter::idle(Nanos now) {
    if (decoder_) {
        // The decoder hears of the silence only when the feed holds no byte back; otherwise it
        // would be told a time later than a byte it has yet to get. The time is rounded as the
        // feed rounds the bytes.
        if (feed_->idle(now)) decoder_->idle(micros(now) * 1000);
    } else
        modbus_->idle(now);
    bursts_->idle(now);
    out_.commit();
}

void HtmlWriter::end(Nanos now) {
    std::vector<std::string> lines;
    if (decoder_) {
        // The feed's held byte must reach the decoder before the decoder is closed.
        feed_->end();
        decoder_->end(micros(now) * 1000);
        // No later frame can report this request, so its record and its place in the summary come
        // from here, before the lines are made.
        const kwp::Unanswered last = decoder_->unansweredAtEnd();
        if (last.at >= 0) out_.put("{\"u\":" + number(micros(last.at)) + "}\n");
        summary_.lastUnanswered(last);
        lines = summary_.lines();
    } else {
        modbus_->end(now);
        lines = modbusSummary_.lines();
    }
    // The cutter's last burst is a data record, so it has to be out before the script element
    // closes.
    bursts_->finish();
    std::string s = "</script>\n<pre id=\"s\">";
    for (const std::string& l : lines) s += escaped(l) + "\n";
    // The script stands after the data and the summary, so both are in the document when it runs.
    out_.put(s + "</pre>\n" + html::kScript + "</body></html>\n");
    out_.commit();
}

// The writer keeps a reference to out, which has to outlive it.
std::unique_ptr<Writer> makeHtmlWriter(Output& out) {
    return std::make_unique<HtmlWriter>(out, HtmlWriter::Protocol::kline);
}

std::unique_ptr<Writer> makeModbusHtmlWriter(Output& out) {
    return std::make_unique<HtmlWriter>(out, HtmlWriter::Protocol::modbus);
}

}  // namespace taprec

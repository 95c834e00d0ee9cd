/*
 * Adds up the events of a decoded K-line recording and turns the totals into '#' text lines.
 * Summary::add() sorts each event into counters, and frames with a known role also feed the Times
 * histograms, one per side and timing. lastUnanswered() hands in the one request that no later
 * frame can report, so it has to come before lines() if it is to be counted. lines() only reads
 * the totals and can be called at any point; maps keyed by number put services, codes and
 * addresses in ascending order.
 */
#include "kline/kwp_summary.h"

#include <cstdio>

#include "writers/time_text.h"

namespace taprec::kwp {

namespace {

constexpr Nanos kTenth = kMilli / 10;

// The mask keeps the text to two digits, which with the closing NUL fit the four bytes of the
// buffer.
std::string hex(unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

// Takes a whole number of tenths as Times keeps them: 253 gives "25.3".
std::string tenthsText(Nanos tenths) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", static_cast<double>(tenths) / 10.0);
    return b;
}

std::string count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string addressName(int address) {
    switch (address) {
        case 0xF1:
            return "tester";
        case 0x33:
            return "functional OBD";
        default:
            return {};
    }
}

// Gaps that were not measured are left out altogether, so count is the number of real values and
// always equals the sum over the tenths map.
void Summary::Times::add(const Measure& m) {
    if (!m.measured()) return;
    // Adding half a tenth before the division rounds to the nearest tenth: 25.34 ms lands in 253,
    // 25.35 ms in 254. Only distinct tenths take memory.
    ++tenths[(m.value + kTenth / 2) / kTenth];
    ++count;
    if (m.exceeded()) ++past;
    if (m.estimated) ++estimated;
}

void Summary::add(const Event& e) {
    const Frame& f = e.frame;
    switch (e.kind) {
        case EventKind::frame:
        case EventKind::cut: {
            ++frames_[e.port == 2 ? 1 : 0];
            // A cut frame counts as cut only, never as a bad checksum too, so the two totals do
            // not overlap.
            if (e.kind == EventKind::cut)
                ++cut_;
            else if (!f.checksumOk)
                ++bad_;
            // A negative address means the frame carries none. Target and source are counted
            // alike, so one frame can add two sightings.
            if (f.target >= 0) ++addresses_[f.target];
            if (f.source >= 0) ++addresses_[f.source];
            const bool unit = f.role == Role::response;
            // Without a known role the gaps cannot be put down to either side, so such a frame
            // gives no times. Damaged and cut frames with a role still do.
            if (f.role != Role::unknown) {
                (unit ? unitP1_ : testerP4_).add(f.longestGap);
                if (f.gapBefore.measured()) {
                    // The decoder has already decided which limit the gap falls under; whatever is
                    // neither P3 nor P2ext goes to the unit's P2.
                    Times& t = f.gapBefore.which == Timing::P3      ? testerP3_
                               : f.gapBefore.which == Timing::P2ext ? unitP2ext_
                                                                    : unitP2_;
                    t.add(f.gapBefore);
                }
            }
            // From here on the data bytes are trusted to mean something, so cut frames, bad
            // checksums and empty data stop at this point and touch no service count.
            const bool good = e.kind == EventKind::frame && f.checksumOk;
            if (!good || f.data.empty()) break;
            if (f.role == Role::request) {
                ++requests_;
                ++services_[f.data[0]].requests;
                if (f.retryOf >= 0) ++retries_;
                if (f.unansweredBefore >= 0) ++unanswered_;
            } else if (f.data[0] == kNegativeResponse) {
                // "Response pending" is no refusal: counted apart.
                const bool pending =
                    f.data.size() >= 3 && f.data[2] == kResponsePending;
                // A negative response holds its own id, the refused service and the code. With
                // only two bytes the service is still counted as negative, but there is no code to
                // count.
                if (f.data.size() >= 2)
                    ++(pending ? services_[f.data[1]].pending
                               : services_[f.data[1]].negative);
                if (f.data.size() >= 3) ++codes_[f.data[2]];
            } else {
                // A positive answer carries the service id with bit 0x40 set; clearing it files
                // the answer under its request, so 0x50 joins 0x10.
                ++services_[f.data[0] & ~0x40].positive;
            }
            break;
        }
        case EventKind::unframed:
            unframed_ += e.bytes.size();
            // rest_ is a part of unframed_, not an addition to it; lines() shows it in brackets
            // for that reason.
            if (e.restOf >= 0) rest_ += e.bytes.size();
            break;
        case EventKind::lineBreak:
            ++breaks_;
            break;
        case EventKind::fastInit:
        case EventKind::slowInit:
            ++inits_;
            break;
        case EventKind::limits:
            limits_ = e.limits;
            limitsCause_ = e.limitsCause;
            break;
    }
}

void Summary::lastUnanswered(const Unanswered& u) { last_ = u; }

std::vector<std::string> Summary::lines() const {
    std::vector<std::string> out;
    std::string s =
        "# summary: " + count(frames_[0] + frames_[1], "frame", "frames") +
        " (R " + std::to_string(frames_[0]) + ", T " +
        std::to_string(frames_[1]) + "), " +
        count(bad_, "bad checksum", "bad checksums") + ", " +
        count(cut_, "cut frame", "cut frames") + ", " +
        count(unframed_, "unframed byte", "unframed bytes");
    if (rest_) s += " (" + std::to_string(rest_) + " the rest of cut frames)";
    s += ", " + count(breaks_, "break", "breaks") + ", " +
         count(inits_, "init", "inits");
    out.push_back(s);
    // unanswered_ grows only when a later request reports the one before it. The last request has
    // no successor, so it is added here when last_.at shows there is one.
    s = "# requests: " + std::to_string(requests_) + ", " +
        count(retries_, "retry", "retries") + ", " +
        std::to_string(unanswered_ + (last_.at >= 0 ? 1 : 0)) + " unanswered";
    if (last_.at >= 0) {
        const std::string name =
            serviceName(static_cast<std::uint8_t>(last_.sid));
        s += " (the last, " + (name.empty() ? "?" : name) + " at " +
             seconds(last_.at) + ", past " + limit(last_.waited.which).name +
             " max " + std::to_string(last_.waited.max / kMilli) + " ms)";
    }
    out.push_back(s);
    for (const auto& [sid, n] : services_) {
        const std::string name = serviceName(static_cast<std::uint8_t>(sid));
        out.push_back(
            "# service " + (name.empty() ? "?" : name) + " (" +
            hex(static_cast<unsigned>(sid)) +
            "): " + count(n.requests, "request", "requests") + ", " +
            std::to_string(n.positive) + " positive, " +
            std::to_string(n.negative) + " negative" +
            (n.pending ? ", " + std::to_string(n.pending) + " response pending"
                       : ""));
    }
    for (const auto& [code, n] : codes_) {
        const std::string name =
            responseCodeName(static_cast<std::uint8_t>(code));
        out.push_back(
            "# negative response code " + (name.empty() ? "?" : name) + " (" +
            hex(static_cast<unsigned>(code)) + "): " + std::to_string(n));
    }
    // The lambda reuses s by reference, so the line built before it must already have been pushed
    // to out.
    auto times = [&](const char* side, Timing which, const Times& t) {
        const TimingLimit& l = limit(which);
        s = std::string("# ") + side + " " + l.name + ": " +
            std::to_string(t.count) + " measured";
        // With nothing measured the map is empty, and begin() and rbegin() must not be read.
        if (t.count) {
            // The median: the middle one, or the lower of the two middle.
            const std::uint64_t mid = (t.count + 1) / 2;
            std::uint64_t seen = 0;
            Nanos median = 0;
            // Keys ascend, so the running total reaches mid in the median's bucket. With 250 once,
            // 251 twice and 260 once, mid is 2 and seen goes 1, 3: the median is 25.1 ms.
            for (const auto& [v, n] : t.tenths) {
                seen += n;
                if (seen >= mid) {
                    median = v;
                    break;
                }
            }
            s += ", min/median/max " + tenthsText(t.tenths.begin()->first) +
                 "/" + tenthsText(median) + "/" +
                 tenthsText(t.tenths.rbegin()->first) + " ms, " +
                 std::to_string(t.past) + " past the limits in force";
            if (t.estimated)
                s += ", " + std::to_string(t.estimated) +
                     " estimated from a backlog (~)";
        }
        out.push_back(s);
    };
    times("unit", Timing::P1, unitP1_);
    times("unit", Timing::P2, unitP2_);
    times("unit", Timing::P2ext, unitP2ext_);
    times("tester", Timing::P3, testerP3_);
    times("tester", Timing::P4, testerP4_);
    s = "# addresses:";
    for (const auto& [a, n] : addresses_) {
        s += " " + hex(static_cast<unsigned>(a));
        const std::string name = addressName(a);
        if (!name.empty()) s += " (" + name + ")";
        s += ",";
    }
    if (addresses_.empty()) s += " none";
    // Each address leaves a comma behind it; the last one is dropped, while " none" has no comma
    // to drop.
    if (s.back() == ',') s.pop_back();
    out.push_back(s);
    s = "# limits in force at the end, " + limitsCause_ + ":";
    for (const TimingLimit& l : limits_.rows)
        s += std::string(" ") + l.name + " " + std::to_string(l.min / kMilli) +
             "-" + std::to_string(l.max / kMilli);
    out.push_back(s + " ms");
    return out;
}

}  // namespace taprec::kwp

#include "support/frames_text.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "linesim.h"

namespace frames_text {

namespace {

bool hexByte(const std::string& s, std::uint8_t& out) {
    if (s.size() != 2) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 16);
    // The end check refuses a half-read pair: "5G" stops after the 5.
    if (end != s.c_str() + 2) return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

// The hex bytes of a text, blank-separated.
bool hexList(const std::string& text, std::vector<std::uint8_t>& out) {
    std::istringstream in(text);
    std::string b;
    std::uint8_t v = 0;
    while (in >> b) {
        if (!hexByte(b, v)) return false;
        out.push_back(v);
    }
    return true;
}

// "80 phys F1>10 lenbyte 23 cs 5A ok ... [5A 9B ...]": a frame's bytes;
// a cut frame's have no checksum.
bool readFrame(std::istringstream& in, const std::string& text, bool cut,
               Line& out) {
    std::string fmt, mode, word;
    std::uint8_t f = 0;
    if (!(in >> fmt >> mode) || !hexByte(fmt, f)) return false;
    out.bytes.push_back(f);
    if (mode != "none") {
        std::string addr;
        std::uint8_t src = 0, tgt = 0;
        if (!(in >> addr) || addr.size() != 5 || addr[2] != '>' ||
            !hexByte(addr.substr(0, 2), src) || !hexByte(addr.substr(3), tgt))
            return false;
        out.bytes.push_back(tgt);
        out.bytes.push_back(src);
    }
    if (mode != "carb") {
        unsigned length = 0;
        if (!(in >> word >> length)) return false;
        if (word == "lenbyte")
            out.bytes.push_back(static_cast<std::uint8_t>(length));
        else if (word != "len")
            return false;
    }
    std::string cs, verdict;
    std::uint8_t sum = 0;
    std::size_t cutCount = 0;
    if (!cut) {
        if (!(in >> word >> cs >> verdict) || word != "cs" || !hexByte(cs, sum))
            return false;
        out.checksumOk = verdict == "ok";
    } else if (!(in >> cutCount)) {
        // "3 of 6 bytes": how many of its bytes came.
        return false;
    }
    // The data bytes in brackets, none where only the header came (a frame
    // cut right after it) or the frame has no data.
    const auto open = text.rfind('[');
    const auto close = text.rfind(']');
    if (open != std::string::npos &&
        (close == std::string::npos || close < open ||
         !hexList(text.substr(open + 1, close - open - 1), out.bytes)))
        return false;
    if (open == std::string::npos && close != std::string::npos) return false;
    if (cut && out.bytes.size() != cutCount) return false;
    // The frame's own words end at its data, or without data where what it
    // answers begins: "(answers R 1.2, P2 30.0)" is not its gap.
    const std::size_t words =
        open != std::string::npos ? open : text.find(" (");
    // The longest gap inside: "P1 0.7" or "P4 6.0 min 0.0".
    std::istringstream inner(text.substr(0, words));
    std::string before;
    while (inner >> word) {
        if (before == "P1" || before == "P4") {
            out.innerMs = std::strtod(word.c_str(), nullptr);
            break;
        }
        before = word;
    }
    // The gap since the last frame: "P2 30.0", "P2* 812.5" or "P3 57.0".
    std::istringstream rest(text.substr(0, words));
    std::string prev;
    while (rest >> word) {
        if (word == "overlap") {
            out.gapName = word;
            break;
        }
        if (prev == "P2" || prev == "P2*" || prev == "P3") {
            out.gapName = prev;
            out.gapMs = std::strtod(word.c_str(), nullptr);
            break;
        }
        prev = word;
    }
    if (!cut) out.bytes.push_back(sum);
    return true;
}

}  // namespace

bool parseFramesLine(const std::string& text, Line& out) {
    out = Line{};
    std::istringstream in(text);
    std::string tag;
    if (!(in >> out.time >> tag >> out.kind) || tag.size() != 1) return false;
    out.tag = tag[0];
    if (out.tag != 'R' && out.tag != 'T') return false;
    if (out.kind == "frame" || out.kind == "cut")
        return readFrame(in, text, out.kind == "cut", out);
    if (out.kind == "unframed") {
        const auto colon = text.find(": ");
        if (colon == std::string::npos) return false;
        // The rest of a cut frame: ", rest of the unit's frame at 3.836429
        // after P1 23.9 >20!" is the silence since the cut piece.
        const auto rest = text.find(", rest of the ");
        const auto after = text.find(" after ", rest);
        if (rest != std::string::npos && after != std::string::npos &&
            after < colon) {
            std::istringstream gap(text.substr(after + 7, colon - after - 7));
            if (!(gap >> out.gapName >> out.gapMs)) return false;
        }
        return hexList(text.substr(colon + 2), out.bytes);
    }
    if (out.kind == "break") {
        // "break  line held low (read as N zero bytes)"
        const auto as = text.find("read as ");
        if (as == std::string::npos) return false;
        out.bytes.assign(std::strtoul(text.c_str() + as + 8, nullptr, 10), 0);
        return true;
    }
    return out.kind == "init" || out.kind == "limits";
}

std::vector<Scheduled> scheduledFrames(unsigned rounds) {
    std::vector<Scheduled> out;
    for (unsigned r = 0; r < rounds; ++r)
        for (const linesim::Burst& b : linesim::klineRound(10400, r))
            out.push_back(
                {b.com, b.bytes, static_cast<double>(b.gap.count()) / 1e6});
    return out;
}

// Each port's scheduled frames are joined into one byte string, and its lines must use that up
// from the front. A recording that stops early is no fault, nor is a fitting line of another kind
// than "frame".
Match matchToSchedule(const std::vector<Line>& lines,
                      const std::vector<Scheduled>& schedule,
                      const std::vector<bool>& excused) {
    Match m;
    m.index.assign(lines.size(), -1);
    m.excused.assign(lines.size(), false);
    m.owner.assign(lines.size(), -1);
    auto isExcused = [&](std::size_t k) {
        // Places past the end of `excused` count as not excused, so the default empty list excuses
        // nothing.
        return k < excused.size() && excused[k];
    };
    for (const int port : {1, 2}) {
        const char tag = port == 1 ? 'R' : 'T';
        // The port's scheduled bytes, where each of its frames starts, and
        // which frame each byte belongs to.
        std::vector<std::uint8_t> want;
        std::vector<std::size_t> owner;
        std::vector<std::pair<std::size_t, long>> starts;
        for (std::size_t k = 0; k < schedule.size(); ++k) {
            if (schedule[k].port != port) continue;
            // With this port's frames at places 0 and 2, of 5 and 4 bytes, starts holds (0, 0) and
            // (5, 2), and owner holds five 0s and then four 2s.
            starts.emplace_back(want.size(), static_cast<long>(k));
            want.insert(want.end(), schedule[k].bytes.begin(),
                        schedule[k].bytes.end());
            owner.insert(owner.end(), schedule[k].bytes.size(), k);
        }
        std::size_t at = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            if (l.tag != tag) continue;
            const auto& b = l.bytes;
            // The size test comes first, as it keeps the comparison inside `want`. After a
            // mismatch the cursor no longer means anything, so the matching ends here, and lines
            // not yet reached keep -1.
            if (at + b.size() > want.size() ||
                !std::equal(b.begin(), b.end(), want.begin() + at)) {
                if (m.fault.empty())
                    m.fault = std::string(1, tag) + " byte " +
                              std::to_string(at) + ": not what was played";
                return m;
            }
            // A line without bytes may come when the cursor is already at the end of `owner`,
            // where there is nothing to look up.
            if (!b.empty()) m.owner[i] = static_cast<long>(owner[at]);
            // A line that runs over several scheduled frames is excused as soon as one of them is.
            for (std::size_t k = at; k < at + b.size(); ++k)
                if (isExcused(owner[k])) m.excused[i] = true;
            if (l.kind == "frame" && !m.excused[i]) {
                long place = -1;
                // Fitting bytes are not enough for a frame line: it must begin where a scheduled
                // frame begins and equal it whole. Two scheduled frames run together into one line
                // pass the byte test above but fail here.
                for (const auto& [offset, k] : starts)
                    if (offset == at &&
                        schedule[static_cast<std::size_t>(k)].bytes == b)
                        place = k;
                if (place < 0 && m.fault.empty())
                    m.fault = std::string(1, tag) + " byte " +
                              std::to_string(at) + ": a frame not as played";
                m.index[i] = place;
            }
            at += b.size();
        }
    }
    return m;
}

// `sent` must hold each port's bytes in the order of the schedule, from its first frame on, since
// bytes are given to frames by counting alone.
std::vector<linesim::Nanos> writerPauses(
    const std::vector<Scheduled>& schedule,
    const std::vector<linesim::Arrival>& sent, linesim::Nanos byteTime) {
    std::vector<linesim::Nanos> longest(schedule.size(), linesim::Nanos(-1));
    for (const int port : {1, 2}) {
        // The port's bytes as sent, in order, against its frames in order.
        std::vector<linesim::Clock::time_point> at;
        for (const linesim::Arrival& a : sent)
            if (a.com == port) at.push_back(a.at);
        std::size_t next = 0;
        for (std::size_t k = 0; k < schedule.size(); ++k) {
            if (schedule[k].port != port) continue;
            const std::size_t end = next + schedule[k].bytes.size();
            // Once a frame is short of bytes, it and the port's later frames keep -1.
            if (end > at.size()) break;
            longest[k] = linesim::Nanos(0);
            // Starting at the second byte leaves out the silence before the frame. Stamps at 0, 1
            // and 4 ms with a byte time of 1 ms leave pauses of 0 and 2 ms, so 2 ms is kept. The
            // starting 0 stands for a one-byte frame and keeps early stamps from giving a negative
            // pause.
            for (std::size_t j = next + 1; j < end; ++j)
                longest[k] = std::max(longest[k], at[j] - at[j - 1] - byteTime);
            next = end;
        }
    }
    return longest;
}

}  // namespace frames_text

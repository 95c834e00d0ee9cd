#include "kline/kwp_decoder.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

namespace taprec::kwp {

namespace {

// A CARB header gives no length; such a message holds up to 7 data bytes
// (as on ISO 9141-2), so its frame is at most 3 + 7 + 1 bytes.
constexpr std::size_t kCarbHeader = 3;
constexpr std::size_t kCarbMaxSize = kCarbHeader + 7 + 1;
constexpr std::size_t kCarbMinSize = kCarbHeader + 1 + 1;

// How long a slow init's next piece may be in coming before its earlier
// pieces are shown for what they are: W1 max, more than any W4 a tester
// or unit takes in practice.
constexpr Nanos kSlowInitWait = 300 * kMilli;
// How long before StartCommunication a break counts as its wake-up: the
// 25 ms low and the 25 ms high after it, with room for where in the low
// the port reported it.
constexpr Nanos kWakeUpBefore = 100 * kMilli;
// How soon after the silence that cut a frame its port's next bytes are
// taken for the frame's rest: within the default P3 minimum, before which
// no tester may start anew.
constexpr Nanos kRestWithin = 55 * kMilli;

// Testers' addresses (off-board test equipment, 0xF0-0xFD): a header
// naming one is a KWP message even before its service id came.
bool testerAddress(int a) { return a >= 0xF0 && a <= 0xFD; }

enum class Status { needMore, invalid, complete };

// What the bytes from `j` make as the start of a frame.
struct Candidate {
    Status status = Status::needMore;
    std::size_t size = 0;    // complete: the frame's bytes
    std::size_t needed = 0;  // needMore: bytes of the run it waits for
    std::size_t headerSize = 0;
    Addressing addressing = Addressing::none;
};

Candidate readCandidate(std::span<const Byte> run, std::size_t j,
                        bool runEnded) {
    Candidate c;
    const std::size_t have = run.size() - j;
    const std::uint8_t fmt = run[j].value;
    c.addressing = static_cast<Addressing>(fmt >> 6);
    if (c.addressing == Addressing::carb) {
        c.headerSize = kCarbHeader;
        // Its end is the line's silence, or the longest such a frame gets.
        if (have >= kCarbMaxSize) {
            c.status = Status::complete;
            c.size = kCarbMaxSize;
        } else if (runEnded && have >= kCarbMinSize) {
            c.status = Status::complete;
            c.size = have;
        } else {
            c.needed = j + kCarbMaxSize;
        }
        return c;
    }
    const bool lengthByte = (fmt & 0x3F) == 0;
    c.headerSize =
        1 + (c.addressing == Addressing::none ? 0 : 2) + (lengthByte ? 1 : 0);
    if (have < c.headerSize) {
        c.needed = j + c.headerSize;
        return c;
    }
    const unsigned length =
        lengthByte ? run[j + c.headerSize - 1].value : (fmt & 0x3Fu);
    if (length == 0) {  // a message holds its service id at least
        c.status = Status::invalid;
        return c;
    }
    c.size = c.headerSize + length + 1;
    if (have < c.size) {
        c.needed = j + c.size;
        return c;
    }
    c.status = Status::complete;
    return c;
}

// Sums of the run's bytes up to each index, so any candidate's checksum
// is one subtraction.
std::vector<unsigned> prefixSums(std::span<const Byte> run) {
    std::vector<unsigned> s(run.size() + 1, 0);
    for (std::size_t k = 0; k < run.size(); ++k) s[k + 1] = s[k] + run[k].value;
    return s;
}

bool checksumGood(std::span<const Byte> run, const std::vector<unsigned>& sums,
                  std::size_t j, std::size_t size) {
    const unsigned sum = sums[j + size - 1] - sums[j];
    return (sum & 0xFF) == run[j + size - 1].value;
}

// A good frame starting inside [1, limit): the first one, once every
// candidate before it is settled.
struct Inside {
    bool found = false;
    std::size_t at = 0;
    std::size_t waitFor = 0;  // nonzero: come back when the run is this long
};

Inside searchInside(std::span<const Byte> run, std::size_t limit,
                    bool runEnded) {
    const std::vector<unsigned> sums = prefixSums(run);
    std::size_t waitFor = std::numeric_limits<std::size_t>::max();
    for (std::size_t j = 1; j < limit && j < run.size(); ++j) {
        const Candidate c = readCandidate(run, j, runEnded);
        if (c.status == Status::complete &&
            checksumGood(run, sums, j, c.size)) {
            if (waitFor == std::numeric_limits<std::size_t>::max())
                return {true, j, 0};
            break;
        }
        if (c.status == Status::needMore && !runEnded)
            waitFor = std::min(waitFor, c.needed);
    }
    if (waitFor == std::numeric_limits<std::size_t>::max()) return {};
    return {false, 0, waitFor};
}

Frame describe(std::span<const Byte> bytes, const Candidate& c, bool cut) {
    Frame f;
    f.format = bytes[0].value;
    f.addressing = c.addressing;
    f.headerSize = c.headerSize;
    const std::size_t n = bytes.size();
    if (f.addressing != Addressing::none && n >= 3) {
        f.target = bytes[1].value;
        f.source = bytes[2].value;
    }
    if (f.addressing != Addressing::carb) {
        f.lengthByte = (f.format & 0x3F) == 0;
        if (!f.lengthByte)
            f.length = f.format & 0x3Fu;
        else if (n >= c.headerSize)
            f.length = bytes[c.headerSize - 1].value;
    }
    const std::size_t dataEnd = cut ? n : n - 1;
    for (std::size_t k = c.headerSize; k < dataEnd; ++k)
        f.data.push_back(bytes[k].value);
    if (!f.data.empty()) {
        f.sid = f.data[0];
        f.role = roleOf(f.data[0]);
    }
    if (cut) {
        f.expectedSize =
            f.addressing == Addressing::carb ? 0 : c.headerSize + f.length + 1;
    } else {
        unsigned sum = 0;
        for (std::size_t k = 0; k + 1 < n; ++k) sum += bytes[k].value;
        f.sum = static_cast<std::uint8_t>(sum & 0xFF);
        f.checksum = bytes[n - 1].value;
        f.checksumOk = f.sum == f.checksum;
    }
    return f;
}

// A time against its limit, judged as it is shown: to a tenth of a
// millisecond, finer than which a serial read's stamps do not go, so a
// mark never sits beside a figure that keeps the limit.
Measure measure(Timing which, Nanos value, const Limits& limits) {
    constexpr Nanos kTenth = kMilli / 10;
    Measure m;
    m.which = which;
    m.value = std::max<Nanos>(0, value);
    const Nanos shown = (m.value + kTenth / 2) / kTenth * kTenth;
    const TimingLimit& l = limits.of(which);
    m.min = l.min;
    m.max = l.max;
    m.tooShort = shown < l.min;
    m.tooLong = shown > l.max;
    return m;
}

}  // namespace

struct Decoder::Impl {
    // What the line carried before a byte came: the last byte of either
    // port, and the other port's last byte.
    struct Seen {
        Nanos before = -1;
        int beforePort = 0;
        std::uint8_t beforeValue = 0;
        bool beforeEstimated = false;
        bool estimated = false;  // this byte's own time
        Nanos otherLast = -1;
    };

    // The last request, until the next one: what answers it, and whether
    // its time for an answer has run out.
    struct Request {
        bool open = false;
        int port = 0;
        Nanos at = 0;
        Nanos end = 0;
        bool endEstimated = false;
        std::vector<std::uint8_t> data;
        int target = -1;
        int answers = 0;        // responses that named it
        bool positive = false;  // one of them positive
        Nanos from = 0;         // P2 (P2*) runs from here
        bool fromEstimated = false;
        bool pending = false;  // the last answer was "response pending"
        Nanos deadline = 0;
    };

    struct Port {
        int number = 1;
        // The current run's bytes not yet in an event (with what the line
        // carried before each, `seen`), and the unframed ones before them
        // that wait to be handed on together.
        std::vector<Byte> pending;
        std::vector<Seen> seen;
        std::vector<Byte> unframed;
        // A frame of this port cut by a silence: the bytes its header
        // still asks for, its first byte's time, its side, and its (or
        // its rest's) last byte; `restRun` while the open run is its rest.
        std::size_t restLeft = 0;
        Nanos restOf = -1;
        Role restRole = Role::unknown;
        Nanos restEnd = -1;
        bool restRun = false;
        std::size_t runBytes = 0;
        Nanos last = -1;
        Nanos lastFrameEnd = -1;
        Nanos lastBreak = -1;
        Role lastRole = Role::unknown;
        std::size_t waitFor = 0;
        bool open() const { return runBytes > 0; }
    };

    // The pieces of a slow init seen so far, held until it is whole.
    struct SlowInit {
        int stage = 0;  // 0 none, 1 sync and key bytes, 2 tester's inverse
        int unitPort = 0;
        std::vector<Byte> sync;
        Byte testerInverse;
        Nanos lastPiece = 0;
    };

    struct FastInit {
        bool armed = false;
        int port = 0;
        Nanos at = 0;
        Nanos wakeUp = -1;
    };

    Nanos byteTime;
    Sink sink;
    Port ports[2];
    SlowInit slow;
    FastInit fast;
    bool responsePending = false;  // the unit's last answer was 7F xx 78
    Limits limits = Limits::normal();
    // The last AccessTimingParameters request, until it is answered.
    std::vector<std::uint8_t> timingRequest;
    // The last byte the line carried, of either port.
    Nanos lineLast = -1;
    int lineLastPort = 0;
    std::uint8_t lineLastValue = 0;
    bool lineLastEstimated = false;
    Request request;
    Unanswered leftAtEnd;

    Impl(Nanos bt, Sink s) : byteTime(bt), sink(std::move(s)) {
        ports[0].number = 1;
        ports[1].number = 2;
    }

    Nanos silence(Nanos before, Nanos after) const {
        return after - byteTime - before;
    }

    void emit(Event&& e) {
        if (slow.stage > 0) flushSlowInit();
        sink(e);
    }

    // --- cutting one port's run ---------------------------------------

    void flushUnframed(Port& p) {
        if (p.unframed.empty()) return;
        Event e;
        e.kind = EventKind::unframed;
        e.port = p.number;
        e.at = p.unframed.front().time;
        e.bytes = std::move(p.unframed);
        p.unframed.clear();
        emit(std::move(e));
    }

    void toUnframed(Port& p, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            p.unframed.push_back(p.pending[k]);
            if (p.unframed.size() >= kUnframedChunk) flushUnframed(p);
        }
        take(p, count);
    }

    void take(Port& p, std::size_t count) {
        p.pending.erase(p.pending.begin(),
                        p.pending.begin() + static_cast<long>(count));
        p.seen.erase(
            p.seen.begin(),
            p.seen.begin() + static_cast<long>(std::min(count, p.seen.size())));
    }

    Seen seenAt(const Port& p, std::size_t k) const {
        return k < p.seen.size() ? p.seen[k] : Seen{};
    }

    // The bytes from the run's start that are the rest of the frame this
    // port's last silence cut, shown as unframed of that frame's side, in
    // pieces of kUnframedChunk.
    void emitRest(Port& p, std::size_t count) {
        flushUnframed(p);
        const Seen first = seenAt(p, 0);
        std::size_t done = 0;
        while (done < count) {
            const std::size_t n = std::min(kUnframedChunk, count - done);
            Event e;
            e.kind = EventKind::unframed;
            e.port = p.number;
            e.bytes.assign(p.pending.begin(),
                           p.pending.begin() + static_cast<long>(n));
            e.at = e.bytes.front().time;
            e.restOf = p.restOf;
            Frame& f = e.frame;
            f.role = p.restRole;
            const Timing inner =
                p.restRole == Role::request ? Timing::P4 : Timing::P1;
            innerGaps(e, inner,
                      std::vector<Seen>(
                          p.seen.begin(),
                          p.seen.begin() +
                              static_cast<long>(std::min(n, p.seen.size()))));
            if (done == 0 && first.before >= 0)
                f.gapBefore =
                    measure(inner, silence(first.before, e.at), limits);
            take(p, n);
            done += n;
            p.restEnd = e.bytes.back().time;
            emit(std::move(e));
        }
        p.restLeft -= std::min(p.restLeft, count);
    }

    // `seen`: what came with each of the event's bytes (as many), or
    // empty where that is not known.
    void innerGaps(Event& e, Timing inner, const std::vector<Seen>& seen) {
        Frame& f = e.frame;
        Nanos longest = -1, shortest = -1;
        bool longEst = false, shortEst = false;
        for (std::size_t k = 1; k < e.bytes.size(); ++k) {
            const Nanos g = std::max<Nanos>(
                0, silence(e.bytes[k - 1].time, e.bytes[k].time));
            const bool est =
                k < seen.size() && (seen[k - 1].estimated || seen[k].estimated);
            if (g > longest) longest = g, longEst = est;
            if (shortest < 0 || g < shortest) shortest = g, shortEst = est;
        }
        if (longest >= 0) {
            f.longestGap = measure(inner, longest, limits);
            f.longestGap.tooShort = false;
            f.longestGap.estimated = longEst;
            f.shortestGap = measure(inner, shortest, limits);
            f.shortestGap.tooLong = false;
            f.shortestGap.estimated = shortEst;
        }
    }

    void emitFrame(Port& p, std::size_t count, const Candidate& c, bool cut,
                   bool atEnd) {
        flushUnframed(p);
        Event e;
        e.kind = cut ? EventKind::cut : EventKind::frame;
        e.port = p.number;
        e.bytes.assign(p.pending.begin(),
                       p.pending.begin() + static_cast<long>(count));
        const std::vector<Seen> seen(
            p.seen.begin(),
            p.seen.begin() + static_cast<long>(std::min(count, p.seen.size())));
        const Seen first = seenAt(p, 0), last = seenAt(p, count - 1);
        take(p, count);
        e.at = e.bytes.front().time;
        e.frame = describe(e.bytes, c, cut);
        e.frame.cutByEnd = cut && atEnd;
        time(p, e, seen, first, last);
        const bool good = !cut && e.frame.checksumOk;
        if (e.frame.sid >= 0 && e.frame.role == Role::response)
            followResponse(p, e, first, good);
        else if (good && e.frame.role == Role::request)
            followRequest(p, e, first, last);
        const Frame& f = e.frame;
        if (cut && !atEnd && f.expectedSize > e.bytes.size()) {
            p.restLeft = f.expectedSize - e.bytes.size();
            p.restOf = e.at;
            p.restRole = f.role != Role::unknown ? f.role : p.lastRole;
            p.restEnd = e.bytes.back().time;
        }
        if (good) watchFastInit(p, e);
        const Limits before = limits;
        std::string cause;
        if (good) cause = followTiming(f);
        // A unit that said "response pending" has P2* for its next answer;
        // any other answer, or a new request, ends that.
        if (good)
            responsePending = f.role == Role::response && f.data.size() >= 3 &&
                              f.data[0] == kNegativeResponse &&
                              f.data[2] == kResponsePending;
        const bool answered = fast.armed && good && p.number != fast.port &&
                              f.sid == (kStartCommunication | 0x40);
        if (!(good && f.sid == kStartCommunication)) fast.armed = answered;
        const int port = e.port;
        const Nanos at = e.at;
        emit(std::move(e));
        if (answered) {
            fast.armed = false;
            Event init;
            init.kind = EventKind::fastInit;
            init.port = fast.port;
            init.at = fast.at;
            init.init.wakeUp = fast.wakeUp;
            init.init.unit = f.source;
            if (f.data.size() >= 3) {
                init.init.kb1 = f.data[1];
                init.init.kb2 = f.data[2];
                cause = keyBytesTiming(f.data[1]);
            }
            emit(std::move(init));
        }
        if (!cause.empty()) limitsChanged(before, port, at, cause);
    }

    // What the key bytes put in force.
    std::string keyBytesTiming(std::uint8_t kb1) {
        const bool ext = extendedTiming(kb1);
        limits = ext ? Limits::extended() : Limits::normal();
        return ext ? "extended (key bytes)" : "normal (key bytes)";
    }

    // An AccessTimingParameters request is kept until its answer; a
    // positive answer puts in force what it sets (03: the request's five
    // bytes), what it reads as active (02: the answer's) or the defaults
    // (01).  Reading the unit's possible limits (00) sets nothing.
    std::string followTiming(const Frame& f) {
        if (f.data.empty()) return {};
        if (f.data[0] == kAccessTimingParameters) {
            timingRequest = f.data;
            return {};
        }
        if (f.data[0] == kNegativeResponse && f.data.size() >= 2 &&
            f.data[1] == kAccessTimingParameters) {
            timingRequest.clear();
            return {};
        }
        if (f.data[0] != (kAccessTimingParameters | 0x40) || f.data.size() < 2)
            return {};
        const std::vector<std::uint8_t> req = std::move(timingRequest);
        timingRequest.clear();
        const std::uint8_t tpi = f.data[1];
        auto from = [](const std::vector<std::uint8_t>& v) {
            return Limits::fromAccessTiming(v[2], v[3], v[4], v[5], v[6]);
        };
        if (tpi == 0x01) {
            limits = Limits::normal();
            return "defaults (AccessTimingParameters)";
        }
        if (tpi == 0x02 && f.data.size() >= 7) {
            limits = from(f.data);
            return "active as read (AccessTimingParameters)";
        }
        if (tpi == 0x03 && req.size() >= 7 && req[1] == 0x03) {
            limits = from(req);
            return "set (AccessTimingParameters)";
        }
        return {};
    }

    void limitsChanged(const Limits& before, int port, Nanos at,
                       const std::string& cause) {
        if (limits == before) return;
        Event e;
        e.kind = EventKind::limits;
        e.port = port;
        e.at = at;
        e.limits = limits;
        e.limitsCause = cause;
        emit(std::move(e));
    }

    void watchFastInit(Port& p, const Event& e) {
        if (e.frame.sid != kStartCommunication) return;
        fast.armed = true;
        fast.port = p.number;
        fast.at = e.at;
        fast.wakeUp = p.lastBreak >= 0 && e.at - p.lastBreak <= kWakeUpBefore
                          ? p.lastBreak
                          : -1;
    }

    // The frame's inner gaps and its gap since the previous frame ended,
    // against the limits its role (read from its service id) keeps.
    // The frame's inner gaps and the gap since the line's last byte
    // before it, against the limits its role (read from its service id,
    // or before that from which address is a tester's) keeps.  The line
    // after a break is the wake-up's, not a gap between messages.
    void time(Port& p, Event& e, const std::vector<Seen>& seen,
              const Seen& first, const Seen& last) {
        Frame& f = e.frame;
        if (f.role == Role::unknown) {
            if (testerAddress(f.target))
                f.role = Role::response;
            else if (testerAddress(f.source))
                f.role = Role::request;
        }
        Role role = f.role != Role::unknown ? f.role : p.lastRole;
        if (f.role != Role::unknown) p.lastRole = f.role;
        const Timing inner = role == Role::request ? Timing::P4 : Timing::P1;
        if (role != Role::unknown) innerGaps(e, inner, seen);
        const bool afterBreak = first.beforePort == p.number &&
                                first.beforeValue == 0 &&
                                p.lastBreak == first.before;
        if (first.before >= 0 && role != Role::unknown && !afterBreak) {
            if (last.otherLast >= e.at) {
                f.overlap = true;
            } else {
                const Timing gap = role == Role::request ? Timing::P3
                                   : responsePending     ? Timing::P2ext
                                                         : Timing::P2;
                f.gapBefore = measure(gap, silence(first.before, e.at), limits);
                f.gapBefore.estimated =
                    first.beforeEstimated || first.estimated;
            }
        }
        p.lastFrameEnd = e.bytes.back().time;
    }

    // --- requests and their answers -----------------------------------

    static int answeredSid(const Frame& f) {
        if (f.data.empty()) return -1;
        if (f.data[0] == kNegativeResponse)
            return f.data.size() >= 2 ? f.data[1] : -1;
        return f.data[0] & ~0x40;
    }

    // How long the open request has waited for an answer by `now`.
    Measure waited(Nanos now) const {
        const Request& r = request;
        Measure m = measure(r.pending ? Timing::P2ext : Timing::P2,
                            now - r.from, limits);
        m.tooShort = false;
        m.estimated = r.fromEstimated;
        return m;
    }

    // A good request opens the wait for its answer; the one before it,
    // unanswered, is marked on it.  A cut one is not waited on.
    void followRequest(const Port& p, Event& e, const Seen& first,
                       const Seen& last) {
        Frame& f = e.frame;
        Request& r = request;
        if (r.open && r.answers == 0) {
            f.unansweredBefore = r.at;
            f.unansweredSid = r.data.empty() ? -1 : r.data[0];
            f.unansweredFor = waited(e.at - byteTime);
            f.unansweredFor.estimated |= first.estimated;
        }
        if (r.open && !r.positive && r.data == f.data && r.target == f.target)
            f.retryOf = r.at;
        r = Request{};
        r.open = true;
        r.port = p.number;
        r.at = e.at;
        r.end = e.bytes.back().time;
        r.endEstimated = last.estimated;
        r.data = f.data;
        r.target = f.target;
        r.from = r.end;
        r.fromEstimated = r.endEstimated;
        r.deadline = r.end + limits.of(Timing::P2).max;
    }

    void followResponse(const Port& p, Event& e, const Seen& first, bool good) {
        Frame& f = e.frame;
        Request& r = request;
        if (!r.open || p.number == r.port || r.data.empty() ||
            answeredSid(f) != r.data[0])
            return;
        f.answers = r.at;
        f.answersSid = r.data[0];
        f.answerTime = measure(r.pending ? Timing::P2ext : Timing::P2,
                               silence(r.from, e.at), limits);
        f.answerTime.estimated = r.fromEstimated || first.estimated;
        // A cut answer is an answer, if no positive one.
        ++r.answers;
        if (!good) return;
        const bool pending = f.data.size() >= 3 &&
                             f.data[0] == kNegativeResponse &&
                             f.data[2] == kResponsePending;
        if (pending) {
            // Still to be answered: P2* from this answer's end.
            r.answers = 0;
            r.pending = true;
            r.from = e.bytes.back().time;
            r.fromEstimated = false;
            r.deadline = r.from + limits.of(Timing::P2ext).max;
            return;
        }
        r.pending = false;
        if (f.data[0] != kNegativeResponse) r.positive = true;
    }

    // Hands on what this port's bytes settle.  With `runEnded` every byte
    // is settled.
    void cut(Port& p, bool runEnded, bool atEnd) {
        while (!p.pending.empty()) {
            if (!runEnded && p.pending.size() < p.waitFor) return;
            p.waitFor = 0;
            const Candidate c = readCandidate(p.pending, 0, runEnded);
            if (p.restRun) {
                // A good frame where the rest would start is that frame;
                // else the rest is as long as the cut frame's header said.
                const bool frameHere =
                    c.status == Status::complete &&
                    checksumGood(p.pending,
                                 prefixSums(std::span<const Byte>(
                                     p.pending.data(), c.size)),
                                 0, c.size);
                if (!frameHere) {
                    if (!runEnded && (c.status == Status::needMore ||
                                      p.pending.size() < p.restLeft))
                        return;
                    emitRest(p, std::min(p.restLeft, p.pending.size()));
                }
                p.restRun = false;
                if (!frameHere && p.restLeft == 0) p.restEnd = -1;
                if (!frameHere) continue;
                p.restLeft = 0;
            }
            if (c.status == Status::invalid) {
                toUnframed(p, 1);
                continue;
            }
            if (c.status == Status::needMore && !runEnded) return;
            const bool complete = c.status == Status::complete;
            if (complete) {
                const std::vector<unsigned> sums =
                    prefixSums(std::span<const Byte>(p.pending.data(), c.size));
                if (checksumGood(p.pending, sums, 0, c.size)) {
                    emitFrame(p, c.size, c, false, atEnd);
                    continue;
                }
            }
            // A bad checksum or a cut: is there a good frame inside it?
            const std::size_t limit = complete ? c.size : p.pending.size();
            const Inside in = searchInside(p.pending, limit, runEnded);
            if (in.found) {
                toUnframed(p, in.at);
                continue;
            }
            if (in.waitFor) {
                p.waitFor = in.waitFor;
                return;
            }
            if (complete) {
                emitFrame(p, c.size, c, false, atEnd);
            } else if (cutFrame(p.pending, c)) {
                emitFrame(p, p.pending.size(), c, true, atEnd);
            } else {
                toUnframed(p, p.pending.size());
            }
        }
    }

    // Its header and a service id came, or a whole header that names a
    // tester and nothing after it yet: a frame, cut short.  Anything else
    // cut short is as likely noise.
    static bool cutFrame(const std::vector<Byte>& run, const Candidate& c) {
        if (run.size() > c.headerSize)
            return !serviceName(run[c.headerSize].value).empty();
        if (run.size() < c.headerSize || c.addressing == Addressing::none ||
            c.addressing == Addressing::carb)
            return false;
        const bool lengthByte = (run[0].value & 0x3F) == 0;
        if (lengthByte && run[c.headerSize - 1].value == 0) return false;
        return testerAddress(run[1].value) || testerAddress(run[2].value);
    }

    void closeRun(Port& p, bool atEnd) {
        if (!p.open()) return;
        if (p.runBytes == p.pending.size() + p.unframed.size()) {
            // Nothing of the run handed on yet: it may be a break or a
            // piece of a slow init as a whole.
            std::vector<Byte> run = p.unframed;
            run.insert(run.end(), p.pending.begin(), p.pending.end());
            if (!p.restRun && wholeRun(p, run)) {
                p.pending.clear();
                p.seen.clear();
                p.unframed.clear();
                p.runBytes = 0;
                p.waitFor = 0;
                return;
            }
        }
        cut(p, true, atEnd);
        flushUnframed(p);
        p.runBytes = 0;
        p.waitFor = 0;
        p.restRun = false;
    }

    // Close every run whose silence up to `now` is past kFrameCut, the
    // earliest first.
    void closeQuiet(Nanos now, bool atEnd) {
        Port* order[2] = {&ports[0], &ports[1]};
        if (order[1]->last < order[0]->last) std::swap(order[0], order[1]);
        for (Port* p : order)
            if (p->open() && (atEnd || silence(p->last, now) > kFrameCut))
                closeRun(*p, atEnd);
    }

    // --- runs that are breaks or pieces of a slow init -----------------

    bool wholeRun(Port& p, const std::vector<Byte>& run) {
        const bool zeros = std::all_of(
            run.begin(), run.end(), [](const Byte& b) { return b.value == 0; });
        if (zeros) {
            Event e;
            e.kind = EventKind::lineBreak;
            e.port = p.number;
            e.at = run.front().time;
            e.bytes = run;
            p.lastBreak = run.back().time;
            emit(std::move(e));
            return true;
        }
        const bool inTime = run.front().time - slow.lastPiece <= kSlowInitWait;
        if (slow.stage == 1 && p.number != slow.unitPort && run.size() == 1 &&
            inTime) {
            slow.stage = 2;
            slow.testerInverse = run[0];
            slow.lastPiece = run[0].time;
            return true;
        }
        if (slow.stage == 2 && p.number == slow.unitPort && run.size() == 1 &&
            inTime) {
            finishSlowInit(run[0]);
            return true;
        }
        if (slow.stage > 0) flushSlowInit();
        if (run.size() == 3 && run[0].value == 0x55) {
            slow.stage = 1;
            slow.unitPort = p.number;
            slow.sync = run;
            slow.lastPiece = run.back().time;
            return true;
        }
        return false;
    }

    void finishSlowInit(const Byte& inverseAddress) {
        Event e;
        e.kind = EventKind::slowInit;
        e.port = slow.unitPort;
        e.at = slow.sync[0].time;
        e.bytes = slow.sync;
        e.bytes.push_back(slow.testerInverse);
        e.bytes.push_back(inverseAddress);
        Init& i = e.init;
        i.kb1 = slow.sync[1].value;
        i.kb2 = slow.sync[2].value;
        i.testerInverseOk =
            slow.testerInverse.value == static_cast<std::uint8_t>(~i.kb2);
        i.address = static_cast<std::uint8_t>(~inverseAddress.value);
        const Byte* b = e.bytes.data();
        i.times = {measure(Timing::W2, silence(b[0].time, b[1].time), limits),
                   measure(Timing::W3, silence(b[1].time, b[2].time), limits),
                   measure(Timing::W4, silence(b[2].time, b[3].time), limits),
                   measure(Timing::W4, silence(b[3].time, b[4].time), limits)};
        Port& unit = ports[slow.unitPort - 1];
        unit.lastFrameEnd = inverseAddress.time;
        const int port = e.port;
        const Nanos at = e.at;
        const Limits before = limits;
        const std::string cause = keyBytesTiming(i.kb1);
        slow = SlowInit{};
        emit(std::move(e));
        limitsChanged(before, port, at, cause);
    }

    // The held pieces were no slow init after all: cut them as any run.
    void flushSlowInit() {
        SlowInit held = std::move(slow);
        slow = SlowInit{};
        std::vector<std::pair<int, std::vector<Byte>>> runs;
        runs.emplace_back(held.unitPort, std::move(held.sync));
        if (held.stage == 2)
            runs.emplace_back(3 - held.unitPort,
                              std::vector<Byte>{held.testerInverse});
        for (auto& [number, run] : runs) {
            // A port of its own, so the live port's run is left alone.
            Port piece;
            piece.number = number;
            Port& live = ports[number - 1];
            piece.lastFrameEnd = live.lastFrameEnd;
            piece.lastRole = live.lastRole;
            piece.pending = std::move(run);
            piece.runBytes = piece.pending.size();
            cut(piece, true, false);
            flushUnframed(piece);
            live.lastFrameEnd = std::max(live.lastFrameEnd, piece.lastFrameEnd);
            live.lastRole = piece.lastRole;
        }
    }

    // --- the decoder's calls ------------------------------------------

    void add(const Byte& b, bool estimated) {
        Port& p = ports[b.port == 2 ? 1 : 0];
        Port& other = ports[b.port == 2 ? 0 : 1];
        closeQuiet(b.time, false);
        if (!p.open() && p.restLeft > 0) {
            // A new run: the rest of the frame the last silence cut, if it
            // comes soon and the other port has said nothing since.
            p.restRun = other.last <= p.restEnd &&
                        silence(p.restEnd, b.time) <= kRestWithin;
            if (!p.restRun) p.restLeft = 0;
        }
        p.pending.push_back(b);
        p.pending.back().port = static_cast<std::uint8_t>(p.number);
        p.seen.push_back({lineLast, lineLastPort, lineLastValue,
                          lineLastEstimated, estimated, other.last});
        p.last = b.time;
        if (b.time >= lineLast) {
            lineLast = b.time;
            lineLastPort = p.number;
            lineLastValue = b.value;
            lineLastEstimated = estimated;
        }
        ++p.runBytes;
        cut(p, false, false);
    }

    void idle(Nanos now) {
        closeQuiet(now, false);
        if (slow.stage > 0 && now - slow.lastPiece > kSlowInitWait) {
            // A piece that has come but whose run is still open may be
            // the one awaited.
            for (const Port& p : ports)
                if (p.open() &&
                    p.pending.size() + p.unframed.size() == p.runBytes &&
                    !p.pending.empty() &&
                    p.pending.front().time - slow.lastPiece <= kSlowInitWait)
                    return;
            flushSlowInit();
        }
    }

    void end(Nanos now) {
        closeQuiet(now, true);
        if (slow.stage > 0) flushSlowInit();
        const Request& r = request;
        if (r.open && r.answers == 0 && now > r.deadline) {
            leftAtEnd.at = r.at;
            leftAtEnd.sid = r.data.empty() ? -1 : r.data[0];
            leftAtEnd.waited = waited(now);
        }
    }
};

Decoder::Decoder(Nanos byteTime, Sink sink)
    : impl_(std::make_unique<Impl>(byteTime, std::move(sink))) {}

Decoder::~Decoder() = default;

void Decoder::add(const Byte& b, bool estimated) { impl_->add(b, estimated); }
void Decoder::idle(Nanos now) { impl_->idle(now); }
void Decoder::end(Nanos now) { impl_->end(now); }
Unanswered Decoder::unansweredAtEnd() const { return impl_->leftAtEnd; }

std::vector<Event> decodeAll(const std::vector<Byte>& bytes, Nanos byteTime) {
    std::vector<Event> out;
    Decoder d(byteTime, [&](const Event& e) { out.push_back(e); });
    for (const Byte& b : bytes) d.add(b);
    d.end(bytes.empty() ? 0 : bytes.back().time);
    return out;
}

}  // namespace taprec::kwp

/*
 * Reads a csv or pcapng recording back as runs of timed bytes, each run from one port.
 * RecordingSource::open() picks the reader by the file's first four bytes and loads the start
 * time, devices and line settings; the caller then calls next() until it returns false, and asks
 * fault() and warning() how the reading ended. The csv reader joins rows into runs, while the
 * pcapng reader turns each packet with bytes into one run. Both refuse a time earlier than the one
 * before it, and both mark put-back bytes by the line's byte time, so other line settings have to
 * be in place before the first next(). The two comment builders near the end write text that the
 * pcapng reader parses.
 */
#include "record/recording_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "recording_csv.h"
#include "writers/csv_writer.h"
#include "writers/pcapng_blocks.h"
#include "writers/time_text.h"

namespace taprec {

namespace {

// byteGapsComment() writes this head and packet() looks for it. If it changes, packets in existing
// files lose their byte times and fall back to bytes one byte time apart.
constexpr std::string_view kGapsHead = "taprec byte gaps (ns): ";
constexpr std::string_view kStartHead = "taprec start ";
// A run is handed on in pieces no longer than a port's read takes.
constexpr std::size_t kMostRun = 4096;
// A block past this is no block taprec writes (its packets are at most
// 64 KiB, with their byte gaps beside them): refused before it is read in.
constexpr std::uint32_t kMostBlock = 16u << 20;
// Only this much of a details file is read; text beyond it is ignored.
constexpr std::size_t kMostDetails = 64 * 1024;

std::string causeOf(int e) { return std::strerror(e); }

// "2026-12-22T12:30:54.306575Z", as wallClock() writes it.
bool parseWallClock(std::string_view text, timespec& out) {
    tm t{};
    long micros = 0;
    char z = 0;
    const std::string s(text);
    // Eight conversions are needed, the last being the Z, so text that stops early fails. Whatever
    // follows the Z is not looked at.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6ld%c", &t.tm_year,
                    &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec,
                    &micros, &z) != 8 ||
        z != 'Z' || micros < 0)
        return false;
    // tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11. timegm() takes
    // the fields as UTC, so the machine's time zone has no effect.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    const time_t secs = timegm(&t);
    // -1 is also the second before the epoch, so that one time is refused along with real
    // failures.
    if (secs == static_cast<time_t>(-1)) return false;
    out.tv_sec = secs;
    out.tv_nsec = micros * 1000;
    return true;
}

// "10400 8N1", as lineText() writes it.
bool parseLineText(std::string_view text, LineFormat& line) {
    long baud = 0;
    int data = 0, stop = 0;
    char parity = 0;
    const std::string s(text);
    char extra = 0;
    // Exactly four conversions must succeed: "10400 8N1" gives four, while any character after the
    // stop bits fills `extra`, makes five and is refused.
    if (std::sscanf(s.c_str(), "%ld %1d%c%1d%c", &baud, &data, &parity, &stop,
                    &extra) != 4 ||
        baud < 1 || baud > 4'000'000 || data < 5 || data > 8 || stop < 1 ||
        stop > 2)
        return false;
    const char p = static_cast<char>(std::tolower(parity));
    if (std::string_view("noems").find(p) == std::string_view::npos)
        return false;
    // Assigned only once every check has passed, so text that fails leaves the caller's settings
    // as they were.
    line = {baud, p, data, stop};
    return true;
}

// Told on times to the microsecond, as a csv has them, so that a pcapng
// and its csv read the same bytes as put back.
void markPutBack(const std::vector<Byte>& run, Nanos byteTime,
                 std::vector<bool>& putBack) {
    // Rounds to the nearest microsecond, halves away from zero. Division truncates towards zero,
    // so the remainder carries the sign: 1500 gives 2000 and -1500 gives -2000.
    const auto micro = [](Nanos t) {
        const Nanos q = t / 1000, r = t % 1000;
        return (q + (r >= 500) - (r <= -500)) * 1000;
    };
    putBack.assign(run.size(), false);
    // A byte counts as put back when the next one follows within a byte time plus 1 us, the slack
    // covering the rounding of both stamps. With a byte time of 961538 ns, rounded stamps 962000
    // ns apart are marked and 963000 ns apart are not. The run's last byte has no successor and
    // stays false.
    for (std::size_t k = 0; k + 1 < run.size(); ++k)
        putBack[k] =
            micro(run[k + 1].time) - micro(run[k].time) <= byteTime + 1000;
}

// Joins neighbouring rows of one port into a run. A run's end shows only in the row after it, so
// that row waits in pending_ for the following next().
class CsvSource final : public RecordingSource {
public:
    CsvSource(std::unique_ptr<recording::CsvReader> reader, std::string path)
        : reader_(std::move(reader)), path_(std::move(path)) {}
    const char* kind() const override { return "csv"; }

    bool next(std::vector<Byte>& run, std::vector<bool>& putBack) override {
        run.clear();
        putBack.clear();
        if (done_) return false;
        if (!havePending_) {
            if (!fetch(pending_)) return false;
            havePending_ = true;
        }
        for (;;) {
            run.push_back({pending_.time,
                           static_cast<std::uint8_t>(pending_.port),
                           pending_.byte});
            havePending_ = false;
            if (run.size() >= kMostRun) break;
            // At the file's end or at a fault the bytes already gathered are still returned; done_
            // then makes the next call return false.
            if (!fetch(pending_)) break;
            havePending_ = true;
            // The other port's row stays in pending_ with havePending_ set, so it opens the next
            // run and is not lost.
            if (pending_.port != run.back().port) break;
        }
        markPutBack(run, info_.line.byteTime(), putBack);
        return true;
    }

private:
    // Reads one row and enforces time order. On false, done_ is set for good, and the reader's
    // fault or its note of a cut file has been copied unless one was already held.
    bool fetch(recording::Row& row) {
        if (done_ || !reader_->next(row)) {
            done_ = true;
            if (fault_.empty()) fault_ = reader_->fault();
            if (warning_.empty()) warning_ = reader_->cut();
            return false;
        }
        // Equal times pass; only a step back is a fault. last_ starts at INT64_MIN, so the first
        // row may have any time.
        if (row.time < last_) {
            done_ = true;
            fault_ = path_ + ": line " + std::to_string(reader_->line()) +
                     ": time " + seconds(row.time) + " before the row above (" +
                     seconds(last_) + ")";
            return false;
        }
        last_ = row.time;
        return true;
    }

    std::unique_ptr<recording::CsvReader> reader_;
    std::string path_;
    recording::Row pending_;
    bool havePending_ = false;
    bool done_ = false;
    Nanos last_ = INT64_MIN;
};

std::uint16_t le16(const std::string& s, std::size_t at) {
    // The casts to unsigned char matter where char is signed: a byte of 0x80 or more would
    // otherwise extend its sign over the high bits. The caller makes sure that both bytes exist.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      static_cast<unsigned char>(s[at + 1])
                                          << 8);
}

std::uint32_t le32(const std::string& s, std::size_t at) {
    // The low half comes first: bytes 78 56 34 12 give 0x12345678.
    return static_cast<std::uint32_t>(le16(s, at)) |
           static_cast<std::uint32_t>(le16(s, at + 2)) << 16;
}

// A block's options: code and value, in order.  False when they run past
// the block.
template <class Take>
bool eachOption(const std::string& body, std::size_t at, Take take) {
    // Each option is a 2-byte code, a 2-byte length and a value; code 0 ends the list.
    while (at + 4 <= body.size()) {
        const std::uint16_t code = le16(body, at);
        const std::uint16_t n = le16(body, at + 2);
        if (code == 0) return true;
        if (at + 4 + n > body.size()) return false;
        take(code, body.substr(at + 4, n));
        // Values are padded to 4 bytes but the length is not: a 5-byte value moves on by 4 + 8 =
        // 12.
        at += 4 + ((n + 3u) & ~3u);
    }
    // A list with no end mark is fine if it stops exactly at the body's end, which also covers a
    // block without options. Stray bytes, missing padding or a start beyond the body give false.
    return at == body.size();
}

// Walks the file block by block. start() must succeed before next() is called, since it reads the
// interfaces that packets refer to by index. The object owns fd_ and closes it when destroyed.
class PcapngSource final : public RecordingSource {
public:
    PcapngSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PcapngSource() override { ::close(fd_); }
    const char* kind() const override { return "pcapng"; }

    // The section header and the interfaces before the first packet.
    bool start(std::string& why) {
        // A file that ends inside its first block leaves a warning but no fault, so the general
        // message is used then.
        if (!readBlock() || type_ != pcapng::kSectionHeader) {
            why = fault_.empty() ? path_ + ": not a pcapng file" : fault_;
            return false;
        }
        if (body_.size() < 16 || le32(body_, 0) != pcapng::kByteOrderMagic) {
            why = at() + (body_.size() >= 4 && le32(body_, 0) == 0x4D3C2B1A
                              ? "a big-endian section; taprec reads the "
                                "little-endian files it writes"
                              : "no byte-order magic in the section header");
            return false;
        }
        // Only the major version is compared; the minor version and the section length after it
        // are passed over.
        if (le16(body_, 4) != 1) {
            why = at() + "section version " + std::to_string(le16(body_, 4)) +
                  ", not 1";
            return false;
        }
        std::string comment;
        bool nanos = false;
        if (!eachOption(body_, 16, [&](std::uint16_t code, std::string v) {
                if (code != 1) return;
                // Two kinds of comment are told apart by their head: the exact start in
                // nanoseconds, and the first other comment, which is searched below for the wall
                // clock and the line. Their order does not matter, as both are used only after the
                // loop.
                if (v.rfind(kStartHead, 0) == 0) {
                    char* end = nullptr;
                    const std::string n = v.substr(kStartHead.size());
                    const long long ns = std::strtoll(n.c_str(), &end, 10);
                    // The whole rest of the text must be a number; with nothing after the head,
                    // strtoll() would stop at once and look like a clean 0.
                    if (end && *end == '\0' && !n.empty()) {
                        startNs_ = ns;
                        nanos = true;
                    }
                } else if (comment.empty()) {
                    comment = v;
                }
            })) {
            why = at() + "its options run past its end";
            return false;
        }
        // "taprec recording started WALL; R: COM1 DEV, T: COM2 DEV; LINE"
        if (const auto s = comment.find("started "); s != std::string::npos) {
            // 8 is the length of "started " and 27 that of the time text up to its Z.
            timespec wall{};
            if (parseWallClock(comment.substr(s + 8, 27), wall)) {
                info_.wallStart = wall;
                if (!nanos)
                    startNs_ =
                        static_cast<Nanos>(wall.tv_sec) * kNanosPerSecond +
                        wall.tv_nsec;
                haveStart_ = true;
            }
        }
        // The wall clock text stops at microseconds. The nanosecond comment replaces it when
        // present, so that packet times less startNs_ give back the recorded offsets.
        if (nanos) {
            info_.wallStart.tv_sec = startNs_ / kNanosPerSecond;
            info_.wallStart.tv_nsec = startNs_ % kNanosPerSecond;
            haveStart_ = true;
        }
        // The line is the part after the last "; ", as the devices are set off by "; " too. If it
        // does not parse, info_.line keeps its default and lineKnown_ is false.
        if (const auto s = comment.rfind("; "); s != std::string::npos)
            lineKnown_ = parseLineText(comment.substr(s + 2), info_.line);
        // The interfaces come before the packets that name them.
        while (readBlock()) {
            // This block is already in type_ and body_; pending_ tells next() to take it before
            // reading another, or the first packet would be dropped.
            if (type_ != pcapng::kInterfaceDescription) {
                pending_ = true;
                break;
            }
            if (!interface()) {
                why = fault_;
                return false;
            }
        }
        // readBlock() also returns false at a plain end of file, so a recording without packets
        // still starts well.
        if (!fault_.empty()) {
            why = fault_;
            return false;
        }
        return true;
    }

    // Use `run` only when this returns true: after a fault in the middle of a packet it may still
    // hold the bytes before the fault.
    bool next(std::vector<Byte>& run, std::vector<bool>& putBack) override {
        run.clear();
        putBack.clear();
        while (!done_) {
            if (!pending_ && !readBlock()) break;
            pending_ = false;
            if (type_ == pcapng::kInterfaceDescription) {
                if (!interface()) break;
            } else if (type_ == pcapng::kSectionHeader) {
                fail("a second section; taprec writes one");
            } else if (type_ == pcapng::kEnhancedPacket) {
                // False has two meanings here: an empty packet, after which the loop goes on, or a
                // fault, where fail() has set done_ and the loop ends.
                if (packet(run, putBack)) return true;
            }
            // Other blocks (names, statistics, a reader's own) say nothing
            // of the line's bytes.
        }
        done_ = true;
        if (!gapsSeen_ && packets_ > 0 && warning_.empty())
            warning_ = path_ +
                       ": its packets carry no byte times (written before "
                       "taprec kept them): each packet's bytes are put one "
                       "byte time apart";
        return false;
    }

private:
    // The position in interfaces_ is the number packets use to name their interface. tsresol is a
    // power of ten: 6, the default, means stamps in microseconds.
    struct Interface {
        int port = 1;
        int tsresol = 6;
    };

    std::string at() const {
        return path_ + ": block " + std::to_string(blockNo_) + " at byte " +
               std::to_string(blockAt_) + ": ";
    }
    // The first cause is kept, and done_ stops all further reading.
    void fail(const std::string& cause) {
        if (fault_.empty()) fault_ = at() + cause;
        done_ = true;
    }

    // At least `n` bytes at pos_, unless the file ends first.
    bool fill(std::size_t n) {
        // Dropping the used bytes moves the unread ones to the front, so an offset into buffer_
        // taken before a fill() is stale after it; callers work from pos_ again.
        if (pos_ > 0 && buffer_.size() - pos_ < n) {
            buffer_.erase(0, pos_);
            pos_ = 0;
        }
        char chunk[65536];
        while (buffer_.size() - pos_ < n && !eof_) {
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                fault_ = path_ + ": cannot read: " + causeOf(errno);
                done_ = true;
                return false;
            }
            if (got == 0) eof_ = true;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
        // False with fault_ empty means that the file ended first. Callers rely on this to tell a
        // cut recording, which is a warning, from a failed read.
        return buffer_.size() - pos_ >= n;
    }

    // The next block into type_ and body_ (without its type, lengths).
    bool readBlock() {
        if (done_) return false;
        blockAt_ = offset_;
        ++blockNo_;
        if (!fill(8)) {
            if (!fault_.empty()) return false;
            // One to seven bytes left over are a header cut short; none at all is the normal end
            // and is passed in silence.
            if (buffer_.size() > pos_)
                warning_ = at() + "cut short (" +
                           std::to_string(buffer_.size() - pos_) +
                           " bytes of a block header), left out";
            done_ = true;
            return false;
        }
        type_ = le32(buffer_, pos_);
        const std::uint32_t length = le32(buffer_, pos_ + 4);
        // The length counts the whole block, so 12 is an empty body between a type and two
        // lengths. It is checked before fill(), which would otherwise buffer whatever size the
        // file claims.
        if (length < 12 || length % 4 != 0 || length > kMostBlock) {
            fail("a block length of " + std::to_string(length) +
                 (type_ == pcapng::kSectionHeader && blockNo_ == 1
                      ? ""
                      : " (a pcapng block is 12 bytes or more, in 4-byte "
                        "steps)"));
            if (blockNo_ == 1) fault_ = path_ + ": not a pcapng file";
            return false;
        }
        // A last block that is incomplete, as when recording stopped during a write, costs only
        // itself: the blocks before it have been handed on, and this is a warning.
        if (!fill(length)) {
            if (!fault_.empty()) return false;
            warning_ = at() + "cut short (" +
                       std::to_string(buffer_.size() - pos_) + " of " +
                       std::to_string(length) + " bytes), left out";
            done_ = true;
            return false;
        }
        // The length stands at both ends of a block; a mismatch means that the walk can no longer
        // trust where the next block begins.
        if (le32(buffer_, pos_ + length - 4) != length) {
            fail("its lengths differ (" + std::to_string(length) +
                 " at its start, " +
                 std::to_string(le32(buffer_, pos_ + length - 4)) +
                 " at its end)");
            return false;
        }
        // The body is copied out, so it outlives a later shift of buffer_. A block of 32 bytes has
        // a body of 20, starting 8 bytes in.
        body_.assign(buffer_, pos_ + 8, length - 12);
        pos_ += length;
        offset_ += length;
        return true;
    }

    bool interface() {
        if (body_.size() < 8) {
            fail("an interface description too short");
            return false;
        }
        const std::uint16_t link = le16(body_, 0);
        if (link != pcapng::kLinkTypeUser0) {
            fail("interface " + std::to_string(interfaces_.size()) +
                 " has link type " + std::to_string(link) +
                 ", not a serial line's bytes as taprec writes them (" +
                 std::to_string(pcapng::kLinkTypeUser0) + ")");
            return false;
        }
        Interface i;
        // Without a known name the first interface is COM1 and the next COM2; a name of COM1 or
        // COM2 below overrides the position.
        i.port = interfaces_.empty() ? 1 : 2;
        std::string name, description, resolution;
        if (!eachOption(body_, 8, [&](std::uint16_t code, std::string v) {
                if (code == 2) name = v;
                if (code == 3) description = v;
                if (code == 9) resolution = v;
            })) {
            fail("its options run past its end");
            return false;
        }
        if (name == "COM1") i.port = 1;
        if (name == "COM2") i.port = 2;
        if (!resolution.empty()) {
            const auto r = static_cast<unsigned char>(resolution[0]);
            // A set top bit means a power of two, which packet() does not convert. The limit of 18
            // keeps its divisor at 10^9 or less.
            if (r & 0x80 || r > 18) {
                fail("a time resolution taprec does not write (" +
                     std::to_string(r) + ")");
                return false;
            }
            i.tsresol = r;
        }
        if (interfaces_.size() >= 2) {
            fail("a third interface; taprec writes one a port");
            return false;
        }
        // With only COM1 described, device[1] stays empty. That is how onePort() knows a recording
        // of one port, which replay() refuses for formats that need both.
        info_.device[i.port - 1] = description;
        interfaces_.push_back(i);
        return true;
    }

    bool packet(std::vector<Byte>& run, std::vector<bool>& putBack) {
        if (body_.size() < 20) {
            fail("a packet too short");
            return false;
        }
        const std::uint32_t id = le32(body_, 0);
        if (id >= interfaces_.size()) {
            fail("a packet on interface " + std::to_string(id) +
                 ", which no block above describes");
            return false;
        }
        const Interface& i = interfaces_[id];
        // The stamp is stored as two 32-bit halves, the high one first.
        const std::uint64_t ts =
            static_cast<std::uint64_t>(le32(body_, 4)) << 32 | le32(body_, 8);
        const std::uint32_t captured = le32(body_, 12);
        const std::uint32_t original = le32(body_, 16);
        // The body holds at least 20 bytes here, so the subtraction cannot wrap.
        if (captured > body_.size() - 20) {
            fail("a packet of " + std::to_string(captured) +
                 " bytes in a block of " + std::to_string(body_.size()));
            return false;
        }
        if (captured < original) {
            fail("a packet cut to " + std::to_string(captured) + " of its " +
                 std::to_string(original) + " bytes");
            return false;
        }
        std::string gaps;
        // The options follow the data padded to 4 bytes: 5 captured bytes put them at offset 28.
        if (!eachOption(body_, 20 + ((captured + 3u) & ~3u),
                        [&](std::uint16_t code, std::string v) {
                            if (code == 1 && v.rfind(kGapsHead, 0) == 0)
                                gaps = v.substr(kGapsHead.size());
                        })) {
            fail("its options run past its end");
            return false;
        }
        // No fault is set, so next() skips an empty packet and reads on.
        if (captured == 0) return false;
        // Units of 10^-tsresol s since the epoch, as nanoseconds.
        Nanos ns = 0;
        if (i.tsresol <= 9) {
            Nanos scale = 1;
            for (int k = i.tsresol; k < 9; ++k) scale *= 10;
            // Checked before multiplying, which could overflow. At tsresol 6 the scale is 1000, so
            // one tick becomes 1000 ns.
            if (ts > static_cast<std::uint64_t>(INT64_MAX / scale)) {
                fail("a time stamp past what taprec reads");
                return false;
            }
            ns = static_cast<Nanos>(ts) * scale;
        } else {
            std::uint64_t scale = 1;
            for (int k = 9; k < i.tsresol; ++k) scale *= 10;
            // Finer stamps are divided and lose what is below a nanosecond. The divisor is at
            // least 10, so even the largest stamp fits in Nanos.
            ns = static_cast<Nanos>(ts / scale);
        }
        if (!haveStart_) {
            // No start told: the first packet's is as good as any.
            startNs_ = ns;
            info_.wallStart.tv_sec = ns / kNanosPerSecond;
            info_.wallStart.tv_nsec = ns % kNanosPerSecond;
            haveStart_ = true;
        }
        // The packet's stamp is the time of its first byte; the later bytes add up from it. Gaps
        // of "960000 970000" put three bytes at t, t + 960000 and t + 1930000.
        Nanos t = ns - startNs_;
        const Nanos byteTime = info_.line.byteTime();
        std::size_t given = 0;
        const char* g = gaps.c_str();
        for (std::uint32_t k = 0; k < captured; ++k) {
            if (k > 0) {
                if (!gaps.empty()) {
                    char* end = nullptr;
                    errno = 0;
                    const long long gap = std::strtoll(g, &end, 10);
                    // Too few numbers also end here: strtoll() finds none and leaves `end` at `g`.
                    // Refusing negative gaps keeps time from running back inside a packet.
                    if (end == g || gap < 0 || errno != 0 ||
                        (*end != ' ' && *end != '\0')) {
                        fail("its byte gaps are not numbers of nanoseconds");
                        return false;
                    }
                    g = end;
                    ++given;
                    t += gap;
                } else {
                    t += byteTime;
                }
            }
            // last_ is shared by both interfaces, so time may not go back across the ports either.
            // Equal times are accepted.
            if (t < last_) {
                fail("a byte at " + seconds(t) + " s, before the one above (" +
                     seconds(last_) + " s)");
                return false;
            }
            last_ = t;
            run.push_back({t, static_cast<std::uint8_t>(i.port),
                           static_cast<std::uint8_t>(body_[20 + k])});
        }
        if (!gaps.empty()) {
            while (*g == ' ') ++g;
            // Catches numbers left over after the last byte; n bytes have n - 1 gaps.
            if (*g != '\0' || given + 1 != captured) {
                fail("its byte gaps do not match its " +
                     std::to_string(captured) + " bytes");
                return false;
            }
            gapsSeen_ = true;
        }
        ++packets_;
        markPutBack(run, byteTime, putBack);
        return true;
    }

    int fd_;
    std::string path_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::uint64_t offset_ = 0;  // of the block at pos_
    bool eof_ = false;
    bool done_ = false;
    bool pending_ = false;  // body_ holds a block next() has not taken
    std::uint32_t type_ = 0;
    std::string body_;
    std::uint64_t blockNo_ = 0;
    std::uint64_t blockAt_ = 0;
    std::vector<Interface> interfaces_;
    // Nanoseconds since the epoch, taken off each packet's stamp to give times since the start.
    Nanos startNs_ = 0;
    bool haveStart_ = false;
    bool gapsSeen_ = false;
    std::uint64_t packets_ = 0;
    Nanos last_ = INT64_MIN;
};

// The details of a csv: its FILE.info, else its own leading `#` lines.
void csvDetailsOf(const std::string& path, RecordingInfo& info,
                  bool& lineKnown) {
    // The first file whose line settings parse ends the search. Fields taken from FILE.info
    // without such a line stay, unless the csv's own head names them again.
    for (const std::string& name : {csvDetailsPath(path), path}) {
        // O_NONBLOCK keeps a FIFO of this name from holding up the open; the S_ISREG test below
        // then leaves it unread.
        const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        std::string text;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            text.resize(kMostDetails);
            const ssize_t n = ::read(fd, text.data(), text.size());
            text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        ::close(fd);
        if (name == path) {
            // Only the comment lines at its head.
            std::size_t end = 0;
            while (end < text.size() && text[end] == '#') {
                const auto nl = text.find('\n', end);
                end = nl == std::string::npos ? text.size() : nl + 1;
            }
            text.resize(end);
        }
        if (readCsvDetails(text, info)) {
            lineKnown = true;
            return;
        }
    }
}

}  // namespace

// True only if line settings were found; the start and the devices are filled in either way. A
// start or line that does not parse leaves its old value.
bool readCsvDetails(const std::string& text, RecordingInfo& info) {
    bool line = false;
    std::size_t at = 0;
    while (at < text.size()) {
        auto nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string_view l(text.data() + at, nl - at);
        at = nl + 1;
        // A carriage return left on the text would count as the extra character that
        // parseLineText() refuses.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        auto after = [&l](std::string_view head, std::string_view& rest) {
            if (l.substr(0, head.size()) != head) return false;
            rest = l.substr(head.size());
            return true;
        };
        std::string_view rest;
        if (after("# started ", rest)) {
            parseWallClock(rest, info.wallStart);
        } else if (after("# COM1 (R) ", rest)) {
            info.device[0] = rest;
        } else if (after("# COM2 (T) ", rest)) {
            info.device[1] = rest;
        } else if (after("# line ", rest)) {
            // The parse stands first so that it runs each time: a later good line replaces an
            // earlier one, and a later bad one does not undo it.
            line = parseLineText(rest, info.line) || line;
        }
    }
    return line;
}

// Gives the gaps between neighbouring bytes that packet() adds up again: times 0, 960000 and
// 1930000 become "960000 970000" after the head. Fewer than two bytes have no gap, hence no text.
std::string byteGapsComment(const std::vector<Byte>& bytes) {
    if (bytes.size() < 2) return "";
    std::string s(kGapsHead);
    for (std::size_t k = 1; k < bytes.size(); ++k) {
        if (k > 1) s += ' ';
        s += std::to_string(bytes[k].time - bytes[k - 1].time);
    }
    return s;
}

// Carries the start in whole nanoseconds, which start() prefers to the wall clock text.
std::string startComment(Nanos wallStart) {
    return std::string(kStartHead) + std::to_string(wallStart);
}

std::unique_ptr<RecordingSource> RecordingSource::open(const std::string& path,
                                                       std::string& why) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the check below could
    // refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": " + causeOf(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The message is built before close(), which may change errno. If fstat() failed, st is
        // still zeroed and does not pass for a folder.
        why = path + ": " + (S_ISDIR(st.st_mode) ? "a folder" : causeOf(errno));
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        // A recording is a file: a FIFO or a device would be read twice
        // (checked first, then played), or waited on for ever.
        why = path + ": not a regular file";
        ::close(fd);
        return nullptr;
    }
    char head[4] = {};
    // pread() leaves the file position at 0, so the pcapng reader still sees the file from its
    // first byte.
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    std::uint32_t type = 0;
    if (n == 4) std::memcpy(&type, head, 4);
    if (n == 4 && type == pcapng::kSectionHeader) {
        // The descriptor now belongs to the source, whose destructor closes it even when start()
        // fails.
        auto p = std::make_unique<PcapngSource>(fd, path);
        if (!p->start(why)) return nullptr;
        return p;
    }
    ::close(fd);
    // The csv reader is given the path, not the descriptor, which has been closed by now.
    auto reader = recording::CsvReader::open(path, why);
    if (!reader) {
        why += " (taprec reads its csv and pcapng recordings)";
        return nullptr;
    }
    auto c = std::make_unique<CsvSource>(std::move(reader), path);
    // Loaded before the first next(), which needs the line's byte time to mark the bytes put back.
    csvDetailsOf(path, c->info_, c->lineKnown_);
    return c;
}

}  // namespace taprec

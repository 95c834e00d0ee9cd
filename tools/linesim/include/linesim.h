// linesim: a virtual two-port serial line for the demo, the tests and the
// benchmarks.  It knows nothing of the run-time engine: a program under test
// opens DIR/com1 and DIR/com2 like any serial port.
//
// Contract:
//  - Line::open() makes two pseudo-terminal pairs, puts both port (slave)
//    ends in raw mode, links them as DIR/com1 and DIR/com2 and keeps the
//    line (master) ends.  A link already there is replaced only when it
//    points into /dev/pts at a pty that is gone (a run killed with
//    SIGKILL left it), and then with a line on stderr; a link to a live
//    pty, or anything that is not a link, fails the open.  It also keeps
//    the port ends open, so that a
//    program closing and reopening a port never hangs up the line.  On
//    failure it returns null with `why` naming the path and the cause, and
//    leaves nothing behind.  The destructor removes the two links (only if
//    they still point at our devices) and closes every end.
//  - Line::write() puts every byte on the line or fails: when the line's
//    buffer is full (nobody reads the port) it waits in poll(), never spins,
//    never drops a byte.  It returns false only when the stop signal fired
//    first or the device failed (`why` then says which).
//  - Line::read() returns what a program wrote to the port: waits at most
//    `timeout` for the first byte, returns the count read (0 after the
//    time-out), -1 on error.
//  - Stop is a one-shot signal that wakes every wait of a player at once.
//  - Player plays a scenario on its own thread until stop() (or the
//    destructor).  A burst's bytes are written one at a time, each at its
//    slot on a monotonic schedule, so pacing does not drift.  If the line
//    fails, the player ends and `onFailure` (if set) runs on its thread.
//  - playPaced() plays bursts on the caller's thread byte by byte and
//    keeps when each byte went (see below).
//  - A replay of a csv recording (taprec's) plays it once: each byte at
//    its recorded time from the moment the replay starts, on one monotonic
//    schedule (a late byte never delays the ones after it), R bytes on
//    COM1 and T bytes on COM2, in the file's order.  The file is read
//    twice, streamed both times: checked whole by makeScenario(), so a
//    bad row is told before anything is played, then played.  With
//    `startFd` set the replay waits for a line (or the end) on it first.
//    When the last byte has gone `onPlayed` runs on the player's thread
//    and the line stays open until stop().
//  - parseCapture() reads the capture text the monitor saves: entries of
//    four characters, a tag "R" or "T", two hex digits, a blank, joined with
//    nothing between them; one line end after the last entry is tolerated.
//    Nothing else is: the first fault gives its offset and cause.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture_text.h"
#include "recording_csv.h"

namespace linesim {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

// One-shot stop signal (an eventfd), pollable beside a line end.
class Stop {
public:
    Stop();
    ~Stop();
    Stop(const Stop&) = delete;
    Stop& operator=(const Stop&) = delete;

    void fire();
    bool fired() const { return fired_.load(); }
    int fd() const { return fd_; }
    // Sleeps until `deadline`; false when the signal fired first.
    bool sleepUntil(Clock::time_point deadline) const;
    // Waits for the signal, however long it takes.
    void wait() const;

private:
    int fd_ = -1;
    std::atomic<bool> fired_{false};
};

class Line {
public:
    static std::unique_ptr<Line> open(const std::string& dir, std::string& why);
    // The same with the links named DIR/NAME1 and DIR/NAME2 (com 1 and 2).
    static std::unique_ptr<Line> open(const std::string& dir, std::string& why,
                                      const std::string& name1,
                                      const std::string& name2);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // com is 1 or 2.
    const std::string& path(int com) const { return end(com).link; }
    const std::string& device(int com) const { return end(com).device; }

    bool write(int com, std::span<const std::uint8_t> bytes, const Stop* stop,
               std::string& why);
    long read(int com, std::span<std::uint8_t> buf,
              std::chrono::milliseconds timeout);

    int lineFd(int com) const { return end(com).master; }
    // The port end the line keeps open itself (see open()).
    int portFd(int com) const { return end(com).slave; }

private:
    struct End {
        int master = -1;
        int slave = -1;
        std::string device;
        std::string link;
        bool linked = false;
    };
    Line() = default;
    const End& end(int com) const { return ends_[com == 2 ? 1 : 0]; }
    End& end(int com) { return ends_[com == 2 ? 1 : 0]; }
    End ends_[2];
};

// A run of bytes on one line.  `gap` is the silence before its first byte,
// counted from the end of the previous byte; each byte then takes `perByte`
// on the line, and `pause` more of silence before the next of its bytes
// (a K-line tester's P4), none after the last.
struct Burst {
    int com = 1;
    std::vector<std::uint8_t> bytes;
    Nanos gap{0};
    Nanos perByte{0};
    Nanos pause{0};
};

// Time one byte takes on the line: 10 bits (start, 8 data, stop).
Nanos byteTime(unsigned baud);

// One tagged byte of a capture, read by the capture-text library.
using Record = capture::Entry;
using ParseFault = capture::Fault;
// True and `out` filled, or false with `fault` set.
inline bool parseCapture(std::string_view text, std::vector<Record>& out,
                         ParseFault& fault) {
    return capture::parse(text, out, fault);
}
// Reads and parses a file; on failure `why` is "FILE: offset N: cause" or
// "FILE: cause".
bool loadCapture(const std::string& file, std::vector<Record>& out,
                 std::string& why);

// Scenario builders.  A round is one pass of a repeating scenario; `round`
// counts from 0.
// kline: a tester's requests on COM1, the control unit's answers on COM2
// (ISO 14230 frames, tester 0xF1, unit 0x10, additive checksum); an answer
// starts 28-45 ms after its request (P2 is 25-50), the next request 60-100
// ms after the answer (P3 55 and up); the tester leaves kTesterP4 between its
// bytes (P4 is 5-20 ms), the unit sends its bytes back to back (P1 is 0-20 ms).
// Round 0 opens with the fast-init idle time (350 ms, as the wake-up pattern
// carries no bytes) and StartCommunication.
inline constexpr Nanos kTesterP4{std::chrono::milliseconds(8)};
std::vector<Burst> klineRound(unsigned baud, unsigned round);
// replay: R records on COM1, T records on COM2, in the file's order; every
// round after the first starts after a one-second pause.
std::vector<Burst> replayRound(std::span<const Record> records, unsigned baud,
                               unsigned round);

// Paced exchanges, for holding a capture against the order the line
// carried its bytes in.
// exchange(): a request of `requestBytes` on COM1 (0x00, 0x01, ...) and,
// `gap` after its last byte has gone, a reply of `replyBytes` on COM2
// (0x80, 0x81, ...), both at `baud`.  Either may be empty (a one-way burst).
std::vector<Burst> exchange(unsigned baud, std::size_t requestBytes, Nanos gap,
                            std::size_t replyBytes);

// One byte as the line carried it: its port, its value, when it reached the
// port end.  `unsure` is how much earlier than `at` it may have got there
// (zero where the player did not watch the port end).
struct Arrival {
    int com;
    std::uint8_t byte;
    Clock::time_point at;
    Nanos unsure{0};
    Clock::time_point written{};  // when its write began, where watched
};
// What a paced player takes as a byte's moment of arrival.
//  - written: the moment its write returned.
//  - seen: the moment the port end had it.  A pseudo-terminal hands what is
//    written to its port through a kernel worker, which may run late and
//    then hand over several bytes at once; a player that waits for each
//    byte to reach the port end before it writes the next puts one byte at
//    a time on the port, as a UART does, and knows when it came.  `unsure`
//    is then how long the player may have taken to notice: its own wait
//    for a CPU meanwhile, or all of the write when the byte was there
//    before the player looked.  The kernel gives no sign of a byte the
//    port's reader took the moment it came; `taken` (per port, COM1
//    first), where the reader counts the bytes it took of each port and
//    the player is its port's only writer, tells that it came.  A byte
//    known to have come but not when, or with no sign within 20 ms, has
//    `at` when its write began and `unsure` Nanos::max().
enum class Stamp { written, seen };
// Plays `bursts` on the calling thread from `start`, every byte written on
// its own at its slot on one monotonic schedule, and appends each byte's
// arrival (see Stamp).  A writer held up by more than a byte time starts
// its schedule afresh from then: it never makes up for lost time with
// bytes faster than the rate.  Two threads playing one line's COM1 and
// COM2 make full-duplex traffic.  False with `why` when stopped or when
// the line fails.
bool playPaced(Line& line, std::span<const Burst> bursts,
               Clock::time_point start, const Stop& stop,
               std::vector<Arrival>& arrivals, std::string& why,
               Stamp stamp = Stamp::written,
               const std::atomic<std::size_t>* taken = nullptr);

// How long the calling thread has waited for a CPU while it could run, from
// the scheduler's statistics of the thread that made it; zero where the
// kernel keeps none.  A look costs one pread() (about 2 us).
class RunDelay {
public:
    RunDelay();
    ~RunDelay();
    RunDelay(const RunDelay&) = delete;
    RunDelay& operator=(const RunDelay&) = delete;
    Nanos total() const;

private:
    int fd_ = -1;
};
// Both lists merged by moment of arrival (a tie keeps `a` first).
std::vector<Arrival> inArrivalOrder(std::vector<Arrival> a,
                                    std::vector<Arrival> b);

enum class Kind { kline, flood, silent, replay, recording };

struct Scenario {
    Kind kind = Kind::kline;
    unsigned baud = 10400;
    std::vector<Record> records;  // replay of a capture only
    // A csv recording, checked and back at its first row.
    std::shared_ptr<recording::CsvReader> recording;
    std::uint64_t recorded[2] = {0, 0};  // its bytes on COM1, COM2
    std::string cut;   // a recording whose last line was cut: the warning
    int startFd = -1;  // recording: wait for a line on it
};
// "kline", "flood", "silent", "replay" (needs `file`: a csv recording or a
// duotap capture, told apart by the first line); false with `why`.
bool makeScenario(std::string_view name, const std::string& file, unsigned baud,
                  Scenario& out, std::string& why);
// Opens a csv recording and reads it through once: true with the reader
// back at the first row and the bytes per port counted, or false with
// `why` ("FILE: line N: cause"): a bad row, or a time before the start or
// before the row above it (the rows are played in the file's order).  A
// last line cut short is left out, `cut` saying which.
bool loadRecording(const std::string& file, Scenario& out, std::string& why);
// Whether the file's first line says it is a csv recording (false too when
// it cannot be read: loading it then tells why).
bool isRecordingFile(const std::string& file);

class Player {
public:
    Player(Line& line, Scenario scenario, std::function<void()> onFailure = {},
           std::function<void()> onPlayed = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void stop();  // idempotent; returns when the thread has ended
    // Why the player ended early; empty while it runs or after a clean stop.
    std::string error() const;
    std::uint64_t written(int com) const { return written_[com == 2]; }

private:
    void run();
    void playBursts();
    void playFlood();
    void playRecording();
    bool waitForStart();
    void fail(std::string why);

    Line& line_;
    Scenario scenario_;
    std::function<void()> onFailure_;
    std::function<void()> onPlayed_;
    Stop stop_;
    mutable std::mutex mutex_;
    std::string error_;
    std::atomic<std::uint64_t> written_[2] = {0, 0};
    std::thread thread_;
};

}  // namespace linesim

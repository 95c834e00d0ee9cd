// What watches a capture on one open port: the settings the open made
// are held (a change another program makes is put back, and the bytes it
// may have touched are noted), the driver's error counts are taken at the
// start, and another program that opens the device meanwhile is seen.
// The port that owns the line tells the user; this only gathers facts.
//
// Contract:
//  - opened(fd, held, dev) starts watching an open port: `fd` is its
//    descriptor (not owned; valid until closed()), `held` the settings the
//    open applied, `dev` an fstat of the device, whose other openers are
//    looked for from then on (opener_watch.h, shared by the ports through
//    the slot given at construction).  closed() stops all of it and drops
//    a capture untold; the destructor closes.  Before opened() and after
//    closed() every call does nothing and gives nothing.
//  - hold(s) makes `s` the settings to hold from now on (a handshake or a
//    rate the port itself changed); held() gives them.
//  - start() starts a capture: the held settings put back if another
//    program changed them (true then), the error counts taken, the bytes
//    counted from 0, and what the openers' watch saw so far forgotten.
//  - took(n) counts the n bytes read() handed out of the capture.
//  - look(ahead) is the look a capture's read makes, at most once every
//    lookEvery() (20 ms; zero: every call): settings another program
//    changed are put back at once and the bytes they may have touched
//    noted, from the first that came in after the last look that found
//    them right to the last that had come in by now (read, `ahead` read
//    ahead, or waiting in the driver).  Outside a capture it does nothing.
//  - finish(ahead) ends the capture with one last look and gives what it
//    saw (nothing when no capture runs): the part another program's
//    settings may have touched, the first other opener seen since the
//    start, and the counts at the start and now (each nothing where the
//    driver keeps none).
//  - openedMeanwhile() names the first other opener seen since opened()
//    or the last start(), capture or not.
//  - Nothing here reads or writes the line's bytes; only look() and
//    finish() make driver calls (a few ioctl()s), and look() only when
//    its time has come.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "serial/adapter.h"
#include "serial/opener_watch.h"
#include "serial/termios2.h"

namespace rte::serial {

// The bytes of a capture that came in while another program's settings
// held: the first and last (counted from 1; last < first when none did)
// and when, in seconds into the capture.
struct ChangedPart {
    std::uint64_t first = 0, last = 0;
    double from = 0, to = 0;
};

// What a capture's watch saw, at its end.
struct CaptureEnd {
    std::optional<ChangedPart> changed;
    std::optional<std::string> openedBy;  // "cat (pid 77)"
    std::optional<LineCounts> countsAtStart, countsAtEnd;
};

class CaptureWatch {
public:
    using Clock = std::chrono::steady_clock;

    CaptureWatch(OpenerWatch& openers, int slot)
        : openers_(openers), slot_(slot) {}
    ~CaptureWatch() { closed(); }
    CaptureWatch(const CaptureWatch&) = delete;
    CaptureWatch& operator=(const CaptureWatch&) = delete;

    void opened(int fd, const termios2::LineState& held,
                const struct stat& dev);
    void closed();

    void hold(const termios2::LineState& s) { held_ = s; }
    const termios2::LineState& held() const { return held_; }

    bool start();
    bool capturing() const { return capturing_; }
    void took(std::size_t n) { taken_ += n; }
    void look(std::size_t ahead) {
        if (capturing_) lookNow(ahead, false);
    }
    std::optional<CaptureEnd> finish(std::size_t ahead);
    std::optional<std::string> openedMeanwhile();

    void lookEvery(Clock::duration d) { every_ = d; }
    Clock::duration lookEvery() const { return every_; }

private:
    void lookNow(std::size_t ahead, bool atEnd);

    OpenerWatch& openers_;
    const int slot_;
    int fd_ = -1;
    termios2::LineState held_;
    Clock::duration every_ = std::chrono::milliseconds(20);

    bool capturing_ = false;
    std::optional<LineCounts> countsAtStart_;
    // Bytes read() gave since the capture began, the last look and how
    // many bytes had come in by then, and the part another program's
    // change may have touched.
    std::uint64_t taken_ = 0;
    Clock::time_point start_{}, lastLook_{};
    std::uint64_t inByLook_ = 0;
    std::optional<ChangedPart> changed_;
};

}  // namespace rte::serial

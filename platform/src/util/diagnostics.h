// Diagnostics: the one path by which the platform tells of a failure the
// user should know about (a port that cannot be opened, a file that cannot
// be saved, a bad resource file, a script error).  The engine owns one
// sink; every module reports to it, never to stderr itself.
//
// Contract:
//  - A Report says which failure (its code, see result.h; kOk for a notice
//    after something that succeeded, e.g. a save whose folder could not
//    be flushed), what it is
//    about (`where`: a Place, a port by its number or one of the
//    platform's own parts; `subject`: the device or the
//    file, with `line` in it where one applies), the errno behind it (0
//    when none) and the cause in words.  A reader that wants its own words
//    (a window's message in Catalan) takes code, place, subject and err;
//    `cause` is the English text for stderr.  Places are compared as
//    values, never by their names.
//  - Place::name() is how stderr names a place: "COM1", "I/O ports",
//    "RTE_TRACE", "standard output", "error" (the script); "" for none.
//  - text() is the one line told: `WHERE: SUBJECT[:LINE]: CAUSE`, empty
//    parts left out with their ": ".
//  - report() first calls every listener (in the order they were added),
//    then writes text() with a newline to the sink's stream in one write()
//    (stderr unless setStream() chose another descriptor, or -1 for none),
//    after flushing stdout so that the transcript and the line keep their
//    order.  Bytes below 0x20 and 0x7f are written escaped (\n, \r, \t,
//    \xNN, util/printable.h; a NUL too): a file or device name can neither
//    end the line early, start a line of its own nor send the terminal a
//    control sequence.  A stream
//    that cannot be written is ignored: a report never stops the run.
//  - recent() keeps the last kKept reports, oldest first, so a caller can
//    ask what the latest failure about a device was after the fact.
//  - Listeners must not report from inside a notification.  The sink is
//    used from the engine's thread only.
//  - A module built without an engine (tests, benchmarks) is handed a null
//    sink: tell() then writes the line to stderr as a default sink would.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace rte {

// What a report is about: a port (by its number) or a part of the
// platform; none for a file or device alone.
struct Place {
    enum class Kind { none, port, ioPorts, trace, standardOutput, script };
    Kind kind = Kind::none;
    int port = 0;  // Kind::port: the COM number as the caller gave it

    static constexpr Place com(int n) { return {Kind::port, n}; }
    static constexpr Place of(Kind k) { return {k, 0}; }
    std::string name() const;
    bool operator==(const Place&) const = default;
};

struct Report {
    Code code = kOk;
    Place where{};          // the port or the part of the platform
    std::string subject{};  // the device or file named
    int line = 0;           // a line in subject; 0 when none applies
    int err = 0;            // errno behind the failure; 0 when none
    std::string cause{};    // in words, English

    std::string text() const;
};

class Diagnostics {
public:
    using Listener = std::function<void(const Report&)>;
    static constexpr std::size_t kKept = 16;

    Diagnostics() = default;
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    void report(Report r);

    // -1: no line is written (the listeners still hear every report).
    void setStream(int fd) { fd_ = fd; }
    // Returns an id for unlisten().
    int listen(Listener listener);
    void unlisten(int id);

    const std::deque<Report>& recent() const { return recent_; }

    // The line as report() writes it, newline included.
    static std::string escapedLine(const Report& r);

private:
    int fd_ = 2;  // stderr
    int nextId_ = 1;
    std::vector<std::pair<int, Listener>> listeners_;
    std::deque<Report> recent_;
};

// Reports to `sink`, or to stderr as a default sink would when it is null.
void tell(Diagnostics* sink, Report r);

// tell() of `SUBJECT: WHAT: CAUSE` (`SUBJECT: CAUSE` without `what`), the
// cause being errnoText(err); returns `code`.
int tellFailure(Diagnostics* sink, Code code, const std::string& subject,
                int err, std::string_view what = {});

// strerror(err) as a string, for building causes.
std::string_view errnoText(int err);

}  // namespace rte

// The call trace: one line per call the program makes into the engine,
// `Name(arg, ...) = result`, appended to the file named by RTE_TRACE; a
// failed call adds its code's short name, `ComRd(1, &, 1) = -1 (not_open)`.
//
// Contract:
//  - Off (no file) costs one branch per call: callers test enabled() before
//    building anything.
//  - Integers print in decimal, strings in double quotes with C escapes,
//    pointers and buffers as `&`, I/O-port addresses and values in hex.
//  - Each line is written with one write() so lines never interleave, and
//    it reaches the file before the call returns (a crash keeps the trace).
//  - open() takes only a regular file (created when missing) and never
//    waits: a FIFO, a device or a folder is refused with `why` saying so.
//  - A line that cannot be written turns the trace off, with one line on
//    stderr naming the file and the cause; the run goes on.
//  - One run writes at most limit() bytes to the trace (kDefaultLimit:
//    a silent capture traces about 27 KB a second, 40 minutes of it): a
//    line that would leave no room for a last line is not written, the
//    last line, starting "# trace stopped", says why in its place, and the
//    trace is off from then on, so that a trace left on never fills the
//    disk.  What the file held before the run does not count.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace rte {

class Diagnostics;

struct TracePtr {};  // prints as &
struct TraceHex8 {   // 0x83
    int v;
};
struct TraceHex16 {  // 0x000b (four digits)
    int v;
};
struct TraceHex {  // 0x3fb (as short as it goes)
    int v;
};

using TraceArg = std::variant<long long, double, std::string_view, TracePtr,
                              TraceHex8, TraceHex16, TraceHex>;

// Wraps a C string that may be null (prints as &).
TraceArg traceStr(const char* s);

class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Opens (appends to) `path`; false with `why` set when it cannot.
    bool open(const std::string& path, std::string& why);
    bool enabled() const { return fd_ >= 0; }
    // Where a trace that cannot be written is told (null: stderr).
    void setDiagnostics(Diagnostics* d) { diagnostics_ = d; }

    static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;
    // The most bytes this run writes, the last line included (tests).
    void setLimit(std::size_t bytes) { limit_ = bytes; }
    std::size_t limit() const { return limit_; }

    // A call without a result.
    void call(std::string_view name, std::initializer_list<TraceArg> args);
    // A call with a result; a non-empty `cause` (the short name of a
    // failure's code) follows it in brackets: `= -1 (not_open)`.
    void call(std::string_view name, std::initializer_list<TraceArg> args,
              TraceArg result, std::string_view cause = {});

private:
    // Formats one line (without the newline).
    static std::string format(std::string_view name,
                              std::initializer_list<TraceArg> args,
                              const TraceArg* result, std::string_view cause);
    void write(std::string line);
    int fd_ = -1;
    std::string path_;
    std::size_t limit_ = kDefaultLimit;
    std::size_t written_ = 0;  // by this run
    Diagnostics* diagnostics_ = nullptr;
};

}  // namespace rte

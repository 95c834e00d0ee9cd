#include "engine/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/diagnostics.h"
#include "util/write_all.h"

namespace rte {

namespace {

void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\x%02x", c);
                    out += b;
                } else {  // bytes >= 0x80 kept as they are
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void appendArg(std::string& out, const TraceArg& a) {
    char b[64];
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, long long>) {
                std::snprintf(b, sizeof b, "%lld", v);
                out += b;
            } else if constexpr (std::is_same_v<T, double>) {
                std::snprintf(b, sizeof b, "%g", v);
                out += b;
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                appendQuoted(out, v);
            } else if constexpr (std::is_same_v<T, TracePtr>) {
                out += '&';
            } else if constexpr (std::is_same_v<T, TraceHex8>) {
                std::snprintf(b, sizeof b, "0x%02x", v.v & 0xff);
                out += b;
            } else if constexpr (std::is_same_v<T, TraceHex16>) {
                std::snprintf(b, sizeof b, "0x%04x", v.v & 0xffff);
                out += b;
            } else {
                std::snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(v.v));
                out += b;
            }
        },
        a);
}

}  // namespace

TraceArg traceStr(const char* s) {
    if (!s) return TracePtr{};
    return std::string_view(s);
}

Trace::~Trace() {
    if (fd_ >= 0) ::close(fd_);
}

bool Trace::open(const std::string& path, std::string& why) {
    // Only a regular file: a FIFO would hold the start up until a reader
    // comes (or kill the run once it leaves), a terminal could become the
    // controlling one.  Looked at before the open, so that a FIFO is
    // never opened at all, and again on what was opened, so that nothing
    // swapped in between is taken either; O_NONBLOCK keeps even that
    // open from waiting.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = path + ": not a regular file";
        return false;
    }
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
        0644);
    if (fd < 0) {
        const int err = errno;
        why = path + ": ";
        why += err == ENXIO ? "not a regular file" : errnoText(err);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = path + ": not a regular file";
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    path_ = path;
    written_ = 0;
    return true;
}

std::string Trace::format(std::string_view name,
                          std::initializer_list<TraceArg> args,
                          const TraceArg* result, std::string_view cause) {
    std::string line(name);
    line += '(';
    bool first = true;
    for (const auto& a : args) {
        if (!first) line += ", ";
        first = false;
        appendArg(line, a);
    }
    line += ')';
    if (result) {
        line += " = ";
        appendArg(line, *result);
    }
    if (!cause.empty()) ((line += " (") += cause) += ')';
    return line;
}

void Trace::call(std::string_view name, std::initializer_list<TraceArg> args) {
    if (fd_ < 0) return;
    write(format(name, args, nullptr, {}));
}

void Trace::call(std::string_view name, std::initializer_list<TraceArg> args,
                 TraceArg result, std::string_view cause) {
    if (fd_ < 0) return;
    write(format(name, args, &result, cause));
}

void Trace::write(std::string line) {
    line += '\n';
    // Room kept for the last line, which is shorter.
    constexpr std::size_t kLastRoom = 160;
    if (written_ + line.size() + kLastRoom > limit_) {
        const std::string last = "# trace stopped: this run has written " +
                                 std::to_string(written_) + " bytes, and " +
                                 std::to_string(limit_) +
                                 " is the most it writes; later calls are "
                                 "not traced\n";
        // The last line goes where a line fits; with no room even for
        // that, the trace just ends.
        // Nothing more is written either way: a last line that fails
        // leaves the trace as it stood.
        if (written_ + last.size() <= limit_) (void)util::writeAll(fd_, last);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // A trace that cannot be written (a full disk, the size limit) must not
    // stop the run: it is turned off, and the user told once.
    if (util::writeAll(fd_, line)) {
        written_ += line.size();
        return;
    }
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    tell(diagnostics_,
         {.code = kFileError,
          .where = Place::of(Place::Kind::trace),
          .subject = path_,
          .err = err,
          .cause = "cannot be written (" + std::string(errnoText(err)) +
                   "); the trace is off"});
}

}  // namespace rte

/*
 * Turns a failure into one escaped line on a descriptor and into calls to the listeners. tell()
 * chooses the path: a sink's report(), or a direct write to stderr when the sink is null. Both end
 * in writeLine(), so the line has the same form either way. tellFailure() first words the cause
 * from an errno, then goes through tell().
 */
#include "util/diagnostics.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "util/printable.h"
#include "util/write_all.h"

namespace rte {

namespace {

void writeLine(int fd, const Report& r) {
    if (fd < 0) return;
    std::fflush(stdout);  // the transcript's lines first
    (void)util::writeAll(fd, Diagnostics::escapedLine(r));  // nothing left
}

}  // namespace

std::string Place::name() const {
    switch (kind) {
        case Kind::none:
            return {};
        case Kind::port:
            return "COM" + std::to_string(port);
        case Kind::ioPorts:
            return "I/O ports";
        case Kind::trace:
            return "RTE_TRACE";
        case Kind::standardOutput:
            return "standard output";
        case Kind::script:
            return "error";
    }
    return {};
}

std::string Report::text() const {
    std::string t;
    auto part = [&t](std::string_view p) {
        if (p.empty()) return;
        if (!t.empty()) t += ": ";
        t += p;
    };
    part(where.name());
    std::string s = subject;
    if (!s.empty() && line > 0) s += ":" + std::to_string(line);
    part(s);
    part(cause);
    return t;
}

std::string Diagnostics::escapedLine(const Report& r) {
    // The newline is added after the escaping, which would otherwise turn it into a visible "\n".
    return util::printable(r.text()) + '\n';
}

void Diagnostics::report(Report r) {
    // A copy: a listener may unlisten itself.
    const auto listeners = listeners_;
    // Listeners run before recent_ takes the report, so one that calls recent() does not find it
    // there yet.
    for (const auto& [id, l] : listeners) l(r);
    writeLine(fd_, r);
    recent_.push_back(std::move(r));
    if (recent_.size() > kKept) recent_.pop_front();
}

int Diagnostics::listen(Listener listener) {
    const int id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Diagnostics::unlisten(int id) {
    // An unknown id removes nothing.
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void tell(Diagnostics* sink, Report r) {
    if (sink)
        sink->report(std::move(r));
    else
        writeLine(STDERR_FILENO, r);
}

int tellFailure(Diagnostics* sink, Code code, const std::string& subject,
                int err, std::string_view what) {
    std::string cause(what);
    if (!cause.empty()) cause += ": ";
    cause += errnoText(err);
    tell(sink, {.code = code, .subject = subject, .err = err, .cause = cause});
    return code;
}

std::string_view errnoText(int err) {
    // glibc's descriptions are static strings ("Permission denied").
    const char* s = ::strerrordesc_np(err);
    return s ? std::string_view(s) : std::string_view("Unknown error");
}

}  // namespace rte

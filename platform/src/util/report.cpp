#include "util/report.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "util/printable.h"
#include "util/write_all.h"

namespace rte {

void reportLine(std::string_view line) {
    // Names in the line come from outside (a file name, a device path): a
    // control byte among them is shown escaped, so the line stays one line
    // and no crafted name can forge a second message.  A stray NUL ends it.
    std::string l = util::printable(line.substr(0, line.find('\0')));
    l += '\n';
    (void)util::writeAll(STDERR_FILENO, l);  // nothing left to report it to
}

void reportFailure(std::string_view subject, int err, std::string_view what) {
    std::string line(subject);
    line += ": ";
    if (!what.empty()) (line += what) += ": ";
    line += errnoText(err);
    reportLine(line);
}

std::string_view errnoText(int err) {
    // glibc's descriptions are static strings ("Permission denied").
    const char* s = ::strerrordesc_np(err);
    return s ? std::string_view(s) : std::string_view("Unknown error");
}

}  // namespace rte

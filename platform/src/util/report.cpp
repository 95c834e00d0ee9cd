#include "util/report.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "util/write_all.h"

namespace rte {

void reportLine(std::string_view line) {
    std::string l(line);
    l += '\n';
    (void)util::writeAll(STDERR_FILENO, l);  // nothing left to report it to
}

std::string_view errnoText(int err) {
    // glibc's descriptions are static strings ("Permission denied").
    const char* s = ::strerrordesc_np(err);
    return s ? std::string_view(s) : std::string_view("Unknown error");
}

}  // namespace rte

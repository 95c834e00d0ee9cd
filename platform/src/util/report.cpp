#include "util/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace rte {

void reportLine(std::string_view line) {
    std::string l(line);
    l += '\n';
    const char* p = l.data();
    std::size_t left = l.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string_view errnoText(int err) {
    // glibc's descriptions are static strings ("Permission denied").
    const char* s = ::strerrordesc_np(err);
    return s ? std::string_view(s) : std::string_view("Unknown error");
}

}  // namespace rte

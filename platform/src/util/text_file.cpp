#include "util/text_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "util/diagnostics.h"

namespace rte::util {

std::optional<std::string> readWhole(const std::string& path,
                                     std::string& cause) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        cause = errnoText(errno);
        return std::nullopt;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        cause = "cannot be read";
        return std::nullopt;
    }
    return std::move(all).str();
}

}  // namespace rte::util

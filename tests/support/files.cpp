/*
 * Moves whole files in and out of strings byte for byte, lists folders in sorted order, and ties a
 * scratch folder to an object's lifetime. TempDir's constructor makes the folder through make(),
 * and the path stays fixed until the destructor removes the tree. An empty path means no folder
 * was made, and the destructor then touches nothing.
 */
#include "support/files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rte::test {

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeWholeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> v;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty walk instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

TempDir::TempDir(const std::string& stem) : path(make(stem, why_)) {}

std::string TempDir::make(const std::string& stem, std::string& why) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    // mkdtemp() writes the unique name over the X's in place, so pattern itself becomes the path.
    if (!::mkdtemp(pattern.data())) {
        why = pattern + ": " + std::strerror(errno);
        return {};
    }
    return pattern;
}

TempDir::~TempDir() {
    if (path.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // A test may have left a folder or a file without permissions.  A link
    // is passed over: its target (a device, a program) is not ours.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    // The walk enters a folder on the step after visiting it, so the permissions given back here
    // are in force by then.
    for (const auto& e : fs::recursive_directory_iterator(path, ec))
        if (!e.is_symlink(ec))
            fs::permissions(e.path(), fs::perms::owner_all,
                            fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

}  // namespace rte::test

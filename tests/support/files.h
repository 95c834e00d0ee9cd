// Whole-file reads and writes and folder listings for tests that set up
// or inspect the files a program reads and writes.
//
// Contract:
//  - readWholeFile() returns the file's bytes as they are (any value,
//    no line-end translation); empty when it cannot be read.
//  - writeWholeFile() replaces the file with exactly `bytes` (creating it
//    with the default mode); false when it could not be written whole.
//  - filesIn() returns the names in a folder (no "." or ".."), sorted;
//    empty when the folder cannot be read.
//  - TempDir makes a fresh folder (mkdtemp, under TMPDIR or /tmp) named
//    after `stem`; `path` is empty (ok() false, why() says) when it could
//    not be made.  Its destructor gives back the owner's permissions a
//    test took away inside it and removes it with everything it holds, so
//    a test that stops at a failed assertion leaves nothing behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rte::test {

std::string readWholeFile(const std::string& path);
bool writeWholeFile(const std::string& path, std::string_view bytes);
std::vector<std::string> filesIn(const std::string& dir);

class TempDir {
public:
    explicit TempDir(const std::string& stem = "rte-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path.empty(); }
    const std::string& why() const { return why_; }
    std::string file(const std::string& name) const {
        return path + "/" + name;
    }

    const std::string path;

private:
    static std::string make(const std::string& stem, std::string& why);
    std::string why_;
};

}  // namespace rte::test

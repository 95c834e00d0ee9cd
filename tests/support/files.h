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
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rte::test {

std::string readWholeFile(const std::string& path);
bool writeWholeFile(const std::string& path, std::string_view bytes);
std::vector<std::string> filesIn(const std::string& dir);

}  // namespace rte::test

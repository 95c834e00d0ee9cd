/*
 * Makes a gtest name byte by byte: "COM1: 8N1" becomes "COM1__8N1".
 */
#include "support/test_names.h"

#include <cctype>

namespace rte::test {

std::string testName(std::string_view what) {
    std::string n(what);
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

}  // namespace rte::test

// The --version line every program of the project prints, kept apart from
// the engine so that a tool that does not link the platform (taprec's
// format library) says the same thing in the same form.
//
// Contract:
//  - versionText() is "PROGRAM VERSION\n", the version the build gives
//    (the project's; "0" in a build that gives none).
#pragma once

#include <string>
#include <string_view>

#ifndef RTE_VERSION
#define RTE_VERSION "0"
#endif

namespace rte {

inline std::string versionText(std::string_view program) {
    return std::string(program) + " " RTE_VERSION "\n";
}

}  // namespace rte

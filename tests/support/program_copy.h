// A built program (duotap, divport) placed in a fresh folder of its own,
// beside a resource file of the test's making: LoadPanel looks next to the
// executable first, so the copy runs with that file instead of the real one.
//
// Contract:
//  - The constructor makes the folder (mkdtemp) and links the executable
//    into it (a hard link, or a copy where linking is refused); ok() is
//    false, why() says why, when either step failed.  The real build is
//    never touched.
//  - writeResource() writes `bytes` as the folder's NAME (e.g.
//    "tapcore.uir") exactly as given, bytes of any value included; false
//    on failure.
//  - The destructor removes the folder, first giving back any permission
//    a test took away inside it.
//  - withEditableRings() returns a resource text whose every ring takes a
//    typed value as well as its items (`editable = true`), so that a script
//    can set a value that no item offers.  Text outside rings is kept.
#pragma once

#include <string>
#include <string_view>

#include "support/files.h"

namespace rte::test {

class ProgramCopy {
public:
    explicit ProgramCopy(const std::string& program);
    ~ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_.path; }
    const std::string& exe() const { return exe_; }
    std::string path(std::string_view name) const {
        return dir_.file(std::string(name));
    }

    bool writeResource(std::string_view name, std::string_view bytes) const;

private:
    TempDir dir_{"rte-copy"};
    std::string exe_, why_;
};

std::string withEditableRings(std::string_view resourceText);

}  // namespace rte::test

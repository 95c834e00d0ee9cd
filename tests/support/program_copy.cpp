/*
 * Places a program in a temporary folder, where a test can put its own resource file beside it,
 * and rewrites resource text so that rings take typed values. A step that fails while placing it
 * leaves its reason in why_, which ok() reads.
 */
#include "support/program_copy.h"

#include <filesystem>

#include "support/files.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace rte::test {

ProgramCopy::ProgramCopy(const std::string& program) {
    if (!dir_.ok()) {
        why_ = dir_.why();
        return;
    }
    const fs::path from = fs::path(binDir()) / program;
    exe_ = dir_.file(program);
    std::error_code ec;
    // A link shares the build's own file, so exe_ must not be written in place. Linking across
    // file systems fails, and a copy is made then.
    fs::create_hard_link(from, exe_, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(from, exe_, ec);
    }
    if (ec) why_ = "cannot place " + from.string() + ": " + ec.message();
}

ProgramCopy::~ProgramCopy() = default;

bool ProgramCopy::writeResource(std::string_view name,
                                std::string_view bytes) const {
    return writeWholeFile(path(name), bytes);
}

std::string withEditableRings(std::string_view text) {
    // Drop the rings' own `editable` lines, then give every ring one, right
    // after its kind: a key given twice would make the file malformed.
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline runs to the end of the text.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("editable", 0) == 0) continue;
        out += line;
        out += '\n';
        if (line == "kind = \"ring\"") out += "editable = true\n";
    }
    return out;
}

}  // namespace rte::test

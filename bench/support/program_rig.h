// Set-up shared by the benchmarks: a virtual line (linesim) in a folder of
// its own and, for the program benchmarks, a headless engine running the
// program's source compiled into the benchmark, its ports on that line.
//
// Contract:
//  - ProgramRig(tag) makes a fresh folder /tmp/<tag>-XXXXXX (mkdtemp) and
//    opens a line in it.  ready() is false, and why() says why, when
//    either fails; line() may only be used when ready().
//  - ProgramRig(tag, callbacks, uir) does the same, then creates a headless
//    engine for `callbacks` (trace off, transcript records dropped) with
//    COM1 and COM2 on the line, installs it as the process-wide engine,
//    loads panels 2 (main) and 1 (configuration) of `uir` and shows the
//    main one.  It never runs a program callback; mainPanel() and
//    configPanel() are the handles LoadPanel returned.
//  - The destructor uninstalls the engine it installed (ports it left open
//    close with it), closes the line and removes the folder.
//  - threadCpuSeconds() is the user + system time of the calling thread.
#pragma once

#include <linesim.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform.h"

namespace bench {

class ProgramRig {
public:
    explicit ProgramRig(std::string_view tag);
    ProgramRig(std::string_view tag, std::span<const CallbackEntry> callbacks,
               const char* uir);
    ~ProgramRig();
    ProgramRig(const ProgramRig&) = delete;
    ProgramRig& operator=(const ProgramRig&) = delete;

    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    linesim::Line& line() { return *line_; }
    const linesim::Line& line() const { return *line_; }
    int mainPanel() const { return main_; }
    int configPanel() const { return config_; }

private:
    bool openLine(std::string_view tag);
    std::string dir_;
    std::unique_ptr<linesim::Line> line_;
    std::string why_;
    bool ready_ = false;
    bool installed_ = false;
    int main_ = -1, config_ = -1;
};

double threadCpuSeconds();

}  // namespace bench

/*
 * Builds a virtual line in a temporary folder and, when asked, an engine on top of it, then takes
 * them down in reverse order. Each set-up step needs the one before it, and ready_ turns true only
 * at the end. After a failure the destructor still undoes the steps that were completed.
 */
#include "support/program_rig.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "ui/services.h"
#include "ui/transcript.h"

namespace bench {

ProgramRig::ProgramRig(std::string_view tag) { ready_ = openLine(tag); }

ProgramRig::ProgramRig(std::string_view tag,
                       std::span<const CallbackEntry> callbacks,
                       const char* uir) {
    if (!openLine(tag)) return;
    rte::EngineConfig c;
    c.uiMode = "headless";
    c.exeDir = RTE_BIN_DIR;
    c.dataDir = RTE_BIN_DIR;
    c.com[0] = line_->path(1);
    c.com[1] = line_->path(2);
    c.callbacks = callbacks;
    int argc = 0;
    auto e = rte::Engine::create(c, argc, nullptr, why_);
    if (!e) return;
    e->ui().transcript().setSink([](std::string_view) {});
    rte::setEngine(std::move(e));
    // Set before the panels load, so that a failed load still gets the engine uninstalled.
    installed_ = true;
    main_ = LoadPanel(0, uir, 2);
    config_ = LoadPanel(0, uir, 1);
    if (main_ < 0 || config_ < 0) {
        why_ = std::string(uir) + " not loaded";
        return;
    }
    DisplayPanel(main_);
    ready_ = true;
}

ProgramRig::~ProgramRig() {
    if (installed_) rte::setEngine(nullptr);
    line_.reset();
    // rmdir removes only an empty folder, so it has to follow the closing of the line.
    if (!dir_.empty()) ::rmdir(dir_.c_str());
}

bool ProgramRig::openLine(std::string_view tag) {
    std::string templ = "/tmp/" + std::string(tag) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable, terminated
    // copy.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        why_ = "mkdtemp failed";
        return false;
    }
    dir_ = name.data();
    line_ = linesim::Line::open(dir_, why_);
    return line_ != nullptr;
}

double threadCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    // Microseconds need no carry: 600000 user and 700000 system give 1300000 * 1e-6 = 1.3 s.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

}  // namespace bench

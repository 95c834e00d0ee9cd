#include "engine/engine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "config/com_devices.h"
#include "portio/port_io.h"
#include "serial/last_resort.h"
#include "serial/serial_ports.h"
#include "ui/backend.h"
#include "ui/services.h"
#include "util/signal_pipe.h"

// Where the resource files are installed, from the executable's folder:
// the whole tree can be installed under any prefix, or moved.
#ifndef RTE_DATA_FROM_BIN
#define RTE_DATA_FROM_BIN "../share/duotap"
#endif

namespace rte {

namespace {

// Where the process-wide engine is kept.  Made before the engine's first
// use, it is destroyed by the C run-time's exit, after everything made
// later (Qt's state among it): an engine still here then is one that
// endProgram() never ended, as the process ended by exit().
struct Slot {
    std::unique_ptr<Engine> engine;
    ~Slot() {
        if (engine) engine->leaveToProcessEnd();
    }
};

std::unique_ptr<Engine>& slot() {
    static Slot s;
    return s.engine;
}

std::string envOr(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::move(fallback);
}

std::string executableDir(char** argv) {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argv && argv[0]) p = std::filesystem::absolute(argv[0], ec);
    if (ec) return {};
    return p.parent_path().string();
}

}  // namespace

EngineConfig EngineConfig::fromEnvironment(char** argv,
                                           const CommandLine& line) {
    EngineConfig c;  // the defaults, kept where a variable is unset
    c.uiMode = envOr("RTE_UI", c.uiMode);
    c.script = envOr("RTE_SCRIPT", c.script);
    c.tracePath = envOr("RTE_TRACE", c.tracePath);
    c.program = line.program.empty() ? std::string("program") : line.program;
    c.settingsPath = Settings::path(c.program);
    c.readSettings();
    c.refused = chooseComDevices(line.com, c.saved, c.com);
    c.portioMode = envOr("RTE_PORTIO", c.portioMode);
    c.portioDevice = envOr("RTE_PORTIO_DEV", c.portioDevice);
    c.sysRoot = envOr("RTE_SYSROOT", c.sysRoot);
    if (c.refused.empty()) c.refused = setButEmpty({"RTE_PORTIO_DEV"});
    c.exeDir = executableDir(argv);
    if (!c.exeDir.empty())
        c.dataDir = (std::filesystem::path(c.exeDir) / RTE_DATA_FROM_BIN)
                        .lexically_normal()
                        .string();
    c.callbacks = ProgramCallbacks();
    return c;
}

bool EngineConfig::installed() const {
    // A build tree keeps the resource files beside the programs; an
    // installed tree keeps them in the data folder alone.
    std::error_code ec;
    namespace fs = std::filesystem;
    if (dataDir.empty() || !fs::is_directory(dataDir, ec)) return false;
    for (const auto& entry : fs::directory_iterator(dataDir, ec))
        if (entry.path().extension() == ".uir" &&
            fs::exists(fs::path(exeDir) / entry.path().filename(), ec))
            return false;
    return true;
}

Engine::Engine(EngineConfig config)
    : config_(std::move(config)),
      settings_(config_.saved),
      written_(config_.saved) {}

void Engine::saveSettings() {
    if (config_.settingsPath.empty() || settings_ == written_) return;
    if (settings_.save(config_.settingsPath, &diagnostics_)) {
        settings_.damaged = false;  // kept aside once; the file is good now
        written_ = settings_;
    }
}
Engine::~Engine() = default;

void EngineConfig::readSettings() {
    Diagnostics reading;
    reading.setStream(-1);
    saved = Settings::load(settingsPath, &reading);
    early.assign(reading.recent().begin(), reading.recent().end());
}

std::unique_ptr<Engine> Engine::create(EngineConfig config, int& argc,
                                       char** argv, std::string& why) {
    if (!config.refused.empty()) {
        for (const Report& r : config.early) tell(nullptr, r);
        why = config.refused;
        return nullptr;
    }
    std::unique_ptr<Engine> e(new Engine(std::move(config)));  // private ctor
    for (const Report& r : e->config_.early) e->diagnostics_.report(r);
    e->trace_.setDiagnostics(&e->diagnostics_);
    if (!e->config_.tracePath.empty() &&
        !e->trace_.open(e->config_.tracePath, why)) {
        why = "RTE_TRACE: " + why;
        return nullptr;
    }
    e->ports_ = std::make_unique<serial::Ports>(
        e->config_.com[0], e->config_.com[1], &e->diagnostics_);
    // A second quit signal ends the process where it stands: the lines are
    // given back first, as main's CloseCom would.
    e->ports_->keepForLastResort();
    e->ports_->setSysRoot(e->config_.sysRoot);
    util::SignalPipe::setLastResort(&serial::last_resort::giveBackAll);
    e->portio_ =
        portio::PortIo::create(e->config_.portioMode, e->config_.portioDevice,
                               *e->ports_, why, &e->diagnostics_);
    if (!e->portio_) return nullptr;
    e->ui_ = ui::Services::create(e->config_.uiConfig(), argc, argv, why,
                                  &e->diagnostics_);
    if (!e->ui_) return nullptr;
    e->ui_->setNoticeSource([ports = e->ports_.get(), io = e->portio_.get()] {
        std::vector<Notice> told = io->takeNotices();
        for (Notice& n : ports->takeNotices()) told.push_back(std::move(n));
        return told;
    });
    // The rate's hint tells what the chip of each port's adapter makes of
    // it: the device the port would open now, as its chooser holds it
    // (a port without an adapter has no chip).
    e->ui_->backend().setAdapterRates([raw = e.get()](long asked) {
        std::vector<ui::AdapterRate> out;
        for (int port = 1; port <= serial::Ports::kPortCount; ++port) {
            const auto chip = serial::chipOfDevice(raw->deviceFor(port),
                                                   raw->config().sysRoot);
            if (!chip) {
                out.push_back({port, {}, 0, 0, false, 0, false});
                continue;
            }
            const serial::ChipRate r = serial::rateOn(*chip, asked);
            out.push_back({port, chip->name, chip->lowest, chip->highest,
                           r.makes, r.made, r.near});
        }
        return out;
    });
    return e;
}

void Engine::leaveToProcessEnd() {
    if (ui_) ui_->backend().leaveToProcessEnd();
}

Engine* engine() { return slot().get(); }

std::unique_ptr<Engine> setEngine(std::unique_ptr<Engine> e) {
    std::swap(slot(), e);
    return e;
}

int endProgram(int status) {
    std::unique_ptr<Engine> e = setEngine(nullptr);
    if (!e) return status;  // InitRunTime failed, or was never called
    const bool failed = e->ui().runFailed();
    e.reset();
    return failed ? kFailedRunStatus : status;
}

}  // namespace rte

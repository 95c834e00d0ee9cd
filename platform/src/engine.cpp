#include "engine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "portio/port_io.h"
#include "serial/serial_ports.h"
#include "ui/services.h"

#ifndef RTE_DATA_DIR
#define RTE_DATA_DIR "/usr/local/share/duotap"
#endif

namespace rte {

namespace {

std::unique_ptr<Engine>& slot() {
    static std::unique_ptr<Engine> e;
    return e;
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

EngineConfig EngineConfig::fromEnvironment(char** argv) {
    EngineConfig c;  // the defaults, kept where a variable is unset
    c.uiMode = envOr("RTE_UI", c.uiMode);
    c.script = envOr("RTE_SCRIPT", c.script);
    c.tracePath = envOr("RTE_TRACE", c.tracePath);
    c.com[0] = envOr("RTE_COM1", c.com[0]);
    c.com[1] = envOr("RTE_COM2", c.com[1]);
    c.portioMode = envOr("RTE_PORTIO", c.portioMode);
    c.portioDevice = envOr("RTE_PORTIO_DEV", c.portioDevice);
    c.exeDir = executableDir(argv);
    c.dataDir = RTE_DATA_DIR;
    c.callbacks = ProgramCallbacks();
    return c;
}

Engine::Engine(EngineConfig config) : config_(std::move(config)) {}
Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::create(EngineConfig config, int& argc,
                                       char** argv, std::string& why) {
    std::unique_ptr<Engine> e(new Engine(std::move(config)));  // private ctor
    if (!e->config_.tracePath.empty() &&
        !e->trace_.open(e->config_.tracePath, why)) {
        why = "RTE_TRACE: " + why;
        return nullptr;
    }
    e->ports_ =
        std::make_unique<serial::Ports>(e->config_.com[0], e->config_.com[1]);
    e->portio_ = portio::PortIo::create(
        e->config_.portioMode, e->config_.portioDevice, *e->ports_, why);
    if (!e->portio_) return nullptr;
    e->ui_ = ui::Services::create(e->config_, argc, argv, why);
    if (!e->ui_) return nullptr;
    return e;
}

Engine* engine() { return slot().get(); }

std::unique_ptr<Engine> setEngine(std::unique_ptr<Engine> e) {
    std::swap(slot(), e);
    return e;
}

}  // namespace rte

#include "support/api_engine.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace rte::test {

ApiEngine::ApiEngine(ApiEngineOptions o) {
    char tmpl[] = "/tmp/api_engine.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        why_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    EngineConfig c;
    c.uiMode = "headless";
    c.tracePath = dir_ + "/trace.txt";
    c.exeDir = dir_;
    c.dataDir = dir_ + "/data";
    c.com[0] = o.com1.empty() ? dir_ + "/no-com1" : o.com1;
    c.com[1] = o.com2.empty() ? dir_ + "/no-com2" : o.com2;
    c.portioMode = o.portioMode;
    c.portioDevice =
        o.portioDevice.empty() ? dir_ + "/no-port" : o.portioDevice;
    int argc = 0;
    auto e = Engine::create(c, argc, nullptr, why_);
    if (!e) return;
    previous_ = setEngine(std::move(e));
    ok_ = true;
}

ApiEngine::~ApiEngine() {
    if (ok_) setEngine(std::move(previous_));
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::vector<std::string> ApiEngine::traceLines() const {
    std::ifstream in(dir_ + "/trace.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

void ApiEngine::clearTrace() {
    (void)::truncate((dir_ + "/trace.txt").c_str(), 0);
}

}  // namespace rte::test

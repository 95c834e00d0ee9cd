// An engine for tests of the API functions of platform.h: headless UI,
// the call trace in a file of its own folder, chosen COM devices and
// I/O-port backend.  It is the process-wide engine while the object lives.
//
// Contract:
//  - ok() is false (why() says) when the engine could not be made.
//  - traceLines() gives the trace written so far, one string a line;
//    clearTrace() empties it.
//  - The destructor puts back the engine that was there before and removes
//    the folder with everything in it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine.h"

namespace rte::test {

struct ApiEngineOptions {
    std::string com1, com2;  // "" : files that do not exist
    std::string portioMode = "emulate";
    std::string portioDevice;  // "" : a missing file in the folder
};

class ApiEngine {
public:
    explicit ApiEngine(ApiEngineOptions options = {});
    ApiEngine(std::string com1, std::string com2)
        : ApiEngine(ApiEngineOptions{std::move(com1), std::move(com2),
                                     "emulate", ""}) {}
    ~ApiEngine();
    ApiEngine(const ApiEngine&) = delete;
    ApiEngine& operator=(const ApiEngine&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_; }
    std::vector<std::string> traceLines() const;
    void clearTrace();

private:
    std::string dir_;
    std::string why_;
    bool ok_ = false;
    std::unique_ptr<Engine> previous_;
};

}  // namespace rte::test

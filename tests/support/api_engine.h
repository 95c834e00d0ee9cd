// The engine fixture: an engine of the test's own, built as a program's
// would be but on the headless UI (or the one asked for), with the call
// trace in a file of its own
// folder, chosen COM devices, I/O-port backend, resource folders, callbacks
// and script.  It is the process-wide engine while the object lives.
//
// Contract:
//  - ok() is false (why() says) when the folder or the engine could not
//    be made (a test asserts it first).
//  - By default the executable's folder is dir() (write resource files
//    there with file()), the data folder dir()/data, COM1/COM2 and the
//    I/O-port device missing files in the folder.  `script` is the text of
//    a script (written to dir()/script.txt and handed to the engine), ""
//    for none.
//  - transcript() holds every line the transcript wrote, reports() every
//    report the engine's diagnostics got (reportLines() their lines) and
//    scriptErrors() the lines of the script's errors, in order; none of
//    them goes to stdout or stderr.
//  - traceLines() gives the trace written so far, one string a line;
//    clearTrace() empties it.
//  - The destructor puts back the engine that was there before and removes
//    the folder with everything in it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/files.h"

namespace rte::ui {
class Services;
}

namespace rte::test {

struct ApiEngineOptions {
    std::string com1{}, com2{};  // "" : files that do not exist
    std::string portioMode = "emulate";
    std::string portioDevice{};  // "" : a missing file in the folder
    std::string exeDir{};        // "" : the folder itself
    std::string dataDir{};       // "" : FOLDER/data
    std::span<const CallbackEntry> callbacks{};
    std::string script{};  // script text; "" : no script
    std::string uiMode = "headless";
    // A settings file read as a program's start reads it ("": none).
    std::string settingsPath{};
    // A folder standing in for / where sysfs is read (RTE_SYSROOT).
    std::string sysRoot{};
};

class ApiEngine {
public:
    explicit ApiEngine(ApiEngineOptions options = {});
    ApiEngine(std::string com1, std::string com2)
        : ApiEngine(ApiEngineOptions{std::move(com1), std::move(com2)}) {}
    ~ApiEngine();
    ApiEngine(const ApiEngine&) = delete;
    ApiEngine& operator=(const ApiEngine&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_.path; }
    std::string file(const std::string& name) const { return dir_.file(name); }

    Engine& engine() const { return *engine_; }
    ui::Services& ui() const;

    const std::vector<std::string>& transcript() const { return transcript_; }
    const std::vector<std::string>& scriptErrors() const {
        return scriptErrors_;
    }
    const std::vector<Report>& reports() const { return reports_; }
    std::vector<std::string> reportLines() const;
    std::vector<std::string> traceLines() const;
    void clearTrace();

private:
    TempDir dir_{"api_engine"};
    std::string why_;
    bool ok_ = false;
    Engine* engine_ = nullptr;
    std::unique_ptr<Engine> previous_;
    std::vector<std::string> transcript_, scriptErrors_;
    std::vector<Report> reports_;
};

}  // namespace rte::test

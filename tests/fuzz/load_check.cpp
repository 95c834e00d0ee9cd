// The monitor's CARREGAR, run as the user would: the program's own source
// is compiled here inside a namespace of its own, on a real headless
// engine whose script answers the file dialog with a file holding the
// input and then operates CARREGAR.  The capture text box must then hold
// the file's text cut into 96-character lines (the last one shorter, none
// empty), and nothing of what it held before; a text with line ends ("\n",
// "\r\n") is cut at each of them too.  A file holding a zero byte is
// refused: the box keeps what it held.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fuzz/fuzz_checks.h"
#include "platform.h"
#include "ui/services.h"
#include "ui/transcript.h"

namespace fuzzload {
#include "../../monitor/tapcore.cpp"
}  // namespace fuzzload

namespace rte::fuzz {

namespace {

struct Folder {
    std::string dir, capture, script;
    Folder() {
        char tmpl[] = "/tmp/fuzz_load.XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        dir = tmpl;
        capture = dir + "/captura.txt";
        script = dir + "/load.script";
        std::ofstream(script) << "answer " << capture << "\ncommit CARREGAR\n";
    }
    ~Folder() {
        if (dir.empty()) return;
        ::unlink(capture.c_str());
        ::unlink(script.c_str());
        ::rmdir(dir.c_str());
    }
};

std::vector<std::string> boxLines(int panel) {
    int n = 0;
    std::vector<std::string> out;
    if (GetNumTextBoxLines(panel, 2, &n) < 0) return out;
    for (int k = 0; k < n; ++k) {
        int len = 0;
        GetTextBoxLineLength(panel, 2, k, &len);
        std::vector<char> b(static_cast<std::size_t>(len) + 1);
        GetTextBoxLine(panel, 2, k, b);
        out.emplace_back(b.data(), static_cast<std::size_t>(len));
    }
    return out;
}

std::string run(const Folder& f, Bytes data) {
    {
        std::ofstream out(f.capture, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        if (!out) return "cannot write " + f.capture;
    }
    EngineConfig c;
    c.uiMode = "headless";
    c.script = f.script;
    c.exeDir = RTE_SOURCE_DIR "/monitor";  // tapcore.uir
    c.dataDir = c.exeDir;
    c.com[0] = f.dir + "/no-com1";
    c.com[1] = f.dir + "/no-com2";
    c.portioDevice = f.dir + "/no-port";
    c.callbacks = fuzzload::ProgramCallbacks();
    int argc = 0;
    std::string why;
    auto e = Engine::create(c, argc, nullptr, why);
    if (!e) return "no engine: " + why;
    e->ui().transcript().setSink([](std::string_view) {});
    auto& services = e->ui();
    setEngine(std::move(e));

    fuzzload::mainpanel = LoadPanel(0, "tapcore.uir", 2);
    fuzzload::configpanel = LoadPanel(0, "tapcore.uir", 1);
    if (fuzzload::mainpanel <= 0 || fuzzload::configpanel <= 0)
        return "tapcore.uir does not load";
    GetProjectDir(fuzzload::projectdir);
    DisplayPanel(fuzzload::mainpanel);
    InsertTextBoxLine(fuzzload::mainpanel, 2, -1, "abans de carregar");
    RunUserInterface();
    if (services.scriptFailed()) return "the load script failed";
    const std::vector<std::string> lines = boxLines(fuzzload::mainpanel);

    const std::size_t len =
        std::find(data.begin(), data.end(), 0) - data.begin();
    if (len < data.size()) {
        if (lines != std::vector<std::string>{"abans de carregar"})
            return "a file with a zero at " + std::to_string(len) +
                   " changed the box";
        return {};
    }
    const std::string want(reinterpret_cast<const char*>(data.data()), len);
    if (want.find('\n') != std::string::npos) {
        if (lines != loadedLines(want))
            return "the lines are not the file's lines cut at 96";
        return {};
    }
    std::string joined;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::size_t n = lines[k].size();
        if (n == 0 || n > 96 || (n < 96 && k + 1 < lines.size()))
            return "line " + std::to_string(k) + " holds " + std::to_string(n) +
                   " characters";
        joined += lines[k];
    }
    if (lines.size() != (len + 95) / 96)
        return std::to_string(lines.size()) + " lines for " +
               std::to_string(len) + " characters";
    if (joined != want) return "the lines joined are not the file's text";
    return {};
}

}  // namespace

std::vector<std::string> loadedLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        std::size_t stop = end;
        if (ended && stop > at && text[stop - 1] == '\r') --stop;
        const std::string piece = text.substr(at, stop - at);
        if (piece.empty()) out.emplace_back();
        for (std::size_t k = 0; k < piece.size(); k += 96)
            out.push_back(piece.substr(k, 96));
        at = ended ? end + 1 : end;
    }
    return out;
}

std::string checkLoad(Bytes data) {
    static Folder folder;
    if (folder.dir.empty()) return "mkdtemp failed";
    std::string why = run(folder, data);
    setEngine(nullptr);
    return why;
}

}  // namespace rte::fuzz

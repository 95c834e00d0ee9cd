// The Qt text box under load: a capture file's worth of lines put into the
// model as the load command does (one InsertTextBoxLine a line), then shown
// by the window backend -- synced into the view and painted.  1 MB is
// 10,923 lines of 96 characters, 10 MB ten times that.
//
// Runs with QT_QPA_PLATFORM=offscreen unless the environment names a
// platform (under xvfb-run, for instance, set QT_QPA_PLATFORM=xcb).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ui/model.h"
#include "ui/qt/panel_window.h"
#include "ui/qt/qt_backend.h"
#include "ui/resource_file.h"

namespace {

using rte::ui::Model;
using rte::ui::qt::QtBackend;

struct Shown {
    Model model;
    std::unique_ptr<QtBackend> backend;
    int panel = -1;
    std::string why;

    Shown() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char arg0[] = "rte_bench";
        static char* argv[] = {arg0, nullptr};
        backend = QtBackend::create(argc, argv, why);
        if (!backend) return;
        backend->attach(model);
        rte::ui::ResourceError error;
        auto def = rte::ui::readPanel(std::string(RTE_BIN_DIR) + "/tapcore.uir",
                                      2, error);
        if (!def) {
            why = error.text();
            return;
        }
        panel = model.addPanel(std::move(*def), {});
        model.display(panel);
        QCoreApplication::processEvents();
    }
    ~Shown() { backend.reset(); }
};

// The lines of a capture of `bytes` bytes: full 96-character table lines.
std::vector<std::string> captureLines(std::size_t bytes) {
    static const char hex[] = "0123456789abcdef";
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes / 4 + (bytes % 4 != 0); ++i) {
        line += i % 2 ? 'T' : 'R';
        line += hex[(i * 7 >> 4) & 15];
        line += hex[(i * 7) & 15];
        line += ' ';
        if (line.size() == 96) lines.push_back(std::move(line)), line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void BM_QtTextBoxLoadShown(benchmark::State& state) {
    static Shown shown;
    if (shown.panel < 0) {
        state.SkipWithError(shown.why.c_str());
        return;
    }
    const auto lines =
        captureLines(static_cast<std::size_t>(state.range(0)) << 20);
    auto* view = shown.backend->window(shown.panel)->textView(2);
    for (auto _ : state) {
        // From an empty box, as after the clear command: not timed.
        state.PauseTiming();
        shown.model.resetText(shown.panel, 2);
        shown.backend->syncNow();
        view->viewport()->repaint();
        state.ResumeTiming();
        for (const auto& l : lines)
            shown.model.insertLine(shown.panel, 2, -1, l);
        shown.backend->syncNow();
        view->viewport()->repaint();  // painted before the clock stops
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    if (view->document()->blockCount() != static_cast<int>(lines.size()))
        state.SkipWithError("the view does not hold every line");
}
BENCHMARK(BM_QtTextBoxLoadShown)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The transcript of a run: what the user would have seen, one record a
// line, for scripted runs and runs without a display.
//
// Records, exactly:
//   panel P shown | panel P hidden          (P = resource number)
//   popup TITLE | MESSAGE
//   dialog TITLE -> PATH | dialog TITLE -> cancel
//   confirm TITLE | MESSAGE -> yes | confirm TITLE | MESSAGE -> no
//   stdio shown | stdio hidden
//   text P C: N lines   then each line as |LINE|
//   ctrl P C: value=V dimmed=D   (a device chooser: device=PATH dimmed=D)
//   title P: TITLE
//
// Every byte of a record is written as it is but control bytes (below 0x20,
// and 0x7f), which are written escaped as util/printable.h has it ("\t",
// "\x1b"): one record is one line, whatever text it carries.
//
// Contract:
//  - Panel records follow the model's visibility changes, whatever the
//    backend; the others are written by whoever shows the thing.
//  - Each record reaches the sink whole; the default sink writes it to
//    stdout and flushes.  A disabled transcript writes nothing.
//  - observe() adds a listener that sees every record line the transcript
//    writes, whatever the sink (the script's `wait` reads them there).
//  - When stdout refuses a record (a closed pipe, a full disk), one line on
//    stderr says so, no later record is tried, and lost() is true: the
//    run then ends with a failure status.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model.h"
#include "util/diagnostics.h"

namespace rte::ui {

class Transcript : public ModelObserver {
public:
    using Sink = std::function<void(std::string_view line)>;

    Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;
    void setEnabled(bool on) { enabled_ = on; }
    // Tests capture the records; the sink gets each line without '\n'.
    void setSink(Sink sink) { sink_ = std::move(sink); }
    void observe(Sink listener) { observers_.push_back(std::move(listener)); }
    // Where a stdout that refuses the records is told (null: stderr).
    void setDiagnostics(Diagnostics* d) { diagnostics_ = d; }

    void popup(std::string_view title, std::string_view message);
    void dialog(std::string_view title, const std::optional<std::string>& path);
    void confirm(std::string_view title, std::string_view message, bool yes);
    void stdio(bool shown);
    void control(const Panel& panel, const Control& control);
    void title(const Panel& panel);

    void panelVisibility(const Panel& panel) override;

    bool lost() const { return lost_; }

private:
    void emit(std::string_view line);
    void toStdout(std::string_view line);
    bool enabled_ = false;
    bool lost_ = false;
    Diagnostics* diagnostics_ = nullptr;
    Sink sink_;
    std::vector<Sink> observers_;
};

}  // namespace rte::ui

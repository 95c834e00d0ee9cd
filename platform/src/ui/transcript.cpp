#include "ui/transcript.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "util/diagnostics.h"
#include "util/printable.h"

namespace rte::ui {

// The sink holds this object's address, so a copied sink would still write through the original.
Transcript::Transcript()
    : sink_([this](std::string_view line) { toStdout(line); }) {}

void Transcript::toStdout(std::string_view line) {
    if (lost_) return;
    errno = 0;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    // A closed pipe (`duotap | head`) or a full disk: the records after
    // this one would be lost as well, so the user is told once and the
    // run's end says it failed.
    const int err = errno ? errno : EIO;
    lost_ = true;
    std::clearerr(stdout);
    tell(diagnostics_, {.code = kFileError,
                        .where = Place::of(Place::Kind::standardOutput),
                        .err = err,
                        .cause = "the transcript cannot be written (" +
                                 std::string(errnoText(err)) + ")"});
}

void Transcript::emit(std::string_view record) {
    if (!enabled_) return;
    // Records carry text from outside (a loaded file's lines, a file's
    // name): a control byte in it would end the record early, forge one of
    // its own or reach the terminal as a control sequence.
    const std::string line = util::printable(record);
    if (sink_) sink_(line);
    for (const Sink& o : observers_) o(line);
}

void Transcript::popup(std::string_view title, std::string_view message) {
    emit("popup " + std::string(title) + " | " + std::string(message));
}

void Transcript::dialog(std::string_view title,
                        const std::optional<std::string>& path) {
    emit("dialog " + std::string(title) + " -> " +
         (path ? *path : std::string("cancel")));
}

void Transcript::confirm(std::string_view title, std::string_view message,
                         bool yes) {
    emit("confirm " + std::string(title) + " | " + std::string(message) +
         (yes ? " -> yes" : " -> no"));
}

void Transcript::stdio(bool shown) {
    emit(shown ? "stdio shown" : "stdio hidden");
}

void Transcript::control(const Panel& panel, const Control& c) {
    const std::string where =
        std::to_string(panel.def.resource) + " " + std::to_string(c.def.id);
    if (c.def.kind == ControlKind::TextBox) {
        // Lines "a" and "" give three records: the header with "2 lines", then |a| and ||.
        emit("text " + where + ": " + std::to_string(c.lines.size()) +
             " lines");
        for (const std::string& l : c.lines) emit("|" + l + "|");
        return;
    }
    if (c.def.kind == ControlKind::Device) {
        emit("ctrl " + where + ": device=" + c.text +
             " dimmed=" + (c.dimmed ? "1" : "0"));
        return;
    }
    emit("ctrl " + where + ": value=" + std::to_string(c.value) +
         " dimmed=" + (c.dimmed ? "1" : "0"));
}

void Transcript::title(const Panel& panel) {
    emit("title " + std::to_string(panel.def.resource) + ": " + panel.title);
}

void Transcript::panelVisibility(const Panel& panel) {
    emit("panel " + std::to_string(panel.def.resource) +
         (panel.visible ? " shown" : " hidden"));
}

}  // namespace rte::ui

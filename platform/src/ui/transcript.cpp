#include "ui/transcript.h"

#include <cstdio>

namespace rte::ui {

Transcript::Transcript()
    : sink_([](std::string_view line) {
          std::fwrite(line.data(), 1, line.size(), stdout);
          std::fputc('\n', stdout);
          std::fflush(stdout);
      }) {}

void Transcript::emit(std::string_view line) {
    if (enabled_ && sink_) sink_(line);
}

void Transcript::popup(std::string_view title, std::string_view message) {
    emit("popup " + std::string(title) + " | " + std::string(message));
}

void Transcript::dialog(std::string_view title,
                        const std::optional<std::string>& path) {
    emit("dialog " + std::string(title) + " -> " +
         (path ? *path : std::string("cancel")));
}

void Transcript::stdio(bool shown) {
    emit(shown ? "stdio shown" : "stdio hidden");
}

void Transcript::control(const Panel& panel, const Control& c) {
    const std::string where =
        std::to_string(panel.def.resource) + " " + std::to_string(c.def.id);
    if (c.def.kind == ControlKind::TextBox) {
        emit("text " + where + ": " + std::to_string(c.lines.size()) +
             " lines");
        for (const std::string& l : c.lines) emit("|" + l + "|");
        return;
    }
    emit("ctrl " + where + ": value=" + std::to_string(c.value) +
         " dimmed=" + (c.dimmed ? "1" : "0"));
}

void Transcript::panelVisibility(const Panel& panel) {
    emit("panel " + std::to_string(panel.def.resource) +
         (panel.visible ? " shown" : " hidden"));
}

}  // namespace rte::ui

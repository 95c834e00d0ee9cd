// Reading resource files: TOML panels and their controls (format in
// docs/resource-files.md).
//
// Contract:
//  - The whole file is checked, whichever panel is asked for: a TOML syntax
//    error, an unknown key, a key that does not belong to the control's
//    kind, a value of the wrong type or out of range, an unknown kind, a
//    duplicate panel resource or control number, or a second panel marked
//    `main` make the file malformed.
//  - Which keys each kind takes, and where each key goes, are the tables
//    in resource_file.cpp: a new kind or key is a row there.
//  - On failure the result is empty and `error` says where (the line when
//    there is one) and why; error.text() is the one line to print.
//  - Callback names are read, not bound: binding them to the program's
//    callbacks is the caller's job (the line of each control is kept).
//  - Bounds: at most 1 MiB of file (refused unread), 64 panels, 1000
//    controls a panel, 1000 items a ring, sizes and positions 0 .. 8192
//    pixels; beyond a bound the file is malformed, named with the line
//    and the bound.  Reading is near-linear in the file's size.
//  - Nothing here touches the model, the backend or the working directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model.h"

namespace rte::ui {

struct ResourceError {
    enum class What { Unreadable, Malformed, NoPanel };
    What what = What::Malformed;
    std::string file;  // as it is named in the message
    int line = 0;      // 0 when no line applies
    std::string cause;
    // `FILE:LINE: CAUSE`, or `FILE: CAUSE` without a line.
    std::string text() const;
};

// Parses `text` (named `file` in messages): every panel, in file order.
std::optional<std::vector<PanelDef>> parseResourceFile(std::string_view text,
                                                       const std::string& file,
                                                       ResourceError& error);
// Reads the regular file at `path` and parses it as above.
std::optional<std::vector<PanelDef>> readResourceFile(const std::string& path,
                                                      ResourceError& error);
// Panel `resource` of a parsed file (NoPanel when it has none).
std::optional<PanelDef> pickPanel(const std::vector<PanelDef>& panels,
                                  const std::string& file, int resource,
                                  ResourceError& error);

// Parses `text` (named `file` in messages) and returns panel `resource`.
std::optional<PanelDef> parsePanel(std::string_view text,
                                   const std::string& file, int resource,
                                   ResourceError& error);

// Reads the file at `path` and parses it as above.
std::optional<PanelDef> readPanel(const std::string& path, int resource,
                                  ResourceError& error);

}  // namespace rte::ui

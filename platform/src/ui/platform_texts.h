// The platform's own words, as the user reads them (Catalan), in one place.
// What a program says -- its titles, captions, the stdio window's prompt
// over its panels -- comes from its resource file, never from here.
//
// Contract: plain UTF-8 constants; the backends show them as they are
// (kOnlyExtension takes the extension for its %1).
#pragma once

#include <string_view>

namespace rte::ui::texts {

// The stdio window: its title, and its prompt over a panel that gives none.
inline constexpr std::string_view kStdioTitle = "Entrada i sortida";
inline constexpr std::string_view kStdioPrompt = "Premeu una tecla";

// The title of the platform's own popups.
inline constexpr std::string_view kAttention = "Atenció!";
// After a file dialog whose choice does not fit the program's buffer.
inline constexpr std::string_view kPathTooLong = "El camí és massa llarg";
// A save dialog, before a file that is there is replaced.
inline constexpr std::string_view kReplaceFile =
    "L'arxiu ja existeix. El voleu substituir?";
// Before the cause, when the panels of a program cannot be loaded.
inline constexpr std::string_view kPanelsNotLoaded =
    "No s'han pogut carregar els panells: ";

// The buttons of a yes-or-no question.
inline constexpr std::string_view kYes = "Sí";
inline constexpr std::string_view kNo = "No";

// The file dialog: its accept button, the filter of every file, and the
// warning for a file of another extension when the extension is fixed.
inline constexpr std::string_view kAccept = "D'acord";
inline constexpr std::string_view kAllFiles = "Tots els fitxers";
inline constexpr std::string_view kOnlyExtension =
    "Només es poden triar fitxers .%1.";

// The find bar of a panel with text boxes.
inline constexpr std::string_view kFind = "Cerca:";
inline constexpr std::string_view kFindPrevious = "Anterior";
inline constexpr std::string_view kFindNext = "Següent";
inline constexpr std::string_view kFindClose = "Tanca";
inline constexpr std::string_view kNotFound = "No s'ha trobat";

}  // namespace rte::ui::texts

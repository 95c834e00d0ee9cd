// The types the programs and the platform's own modules share: a control
// callback, the program's table of callbacks, the event and attribute
// numbers, and Fmt's argument.  platform.h declares the operations on
// them; a module below the API (the UI model, the formatter) includes
// this header alone, so nothing beneath the API depends on the API.
//
// Contract: declarations only, no state and nothing to link.
#pragma once

#include <span>
#include <string_view>
#include <variant>

// ---- callbacks ----------------------------------------------------------
// panel, control, event, callback data, event data 1, event data 2
using CtrlCallbackPtr = int (*)(int, int, int, void*, int, int);

inline constexpr int EVENT_COMMIT = 1;
inline constexpr int ATTR_DIMMED = 500;

// The program's own callbacks, bound by name by LoadPanel.  Each program
// defines ProgramCallbacks() once, returning a static table built with
// RTE_CALLBACK_ENTRY(fn); a program that defines none binds nothing.
struct CallbackEntry {
    const char* name;
    CtrlCallbackPtr fn;
};
std::span<const CallbackEntry> ProgramCallbacks();

#define RTE_CALLBACK_ENTRY(fn) \
    CallbackEntry { #fn, fn }

// ---- formatting -----------------------------------------------------------
// One source of a Fmt call: an integer, a real or a string.
using FmtArg = std::variant<long long, double, std::string_view>;

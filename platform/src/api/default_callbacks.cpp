// Kept alone in its own object: a program that defines ProgramCallbacks()
// never pulls this one out of the static library.
#include "platform.h"

std::span<const CallbackEntry> ProgramCallbacks() { return {}; }

// The system's reasons for a failure in the words the window uses
// (Catalan), for the messages that name a device or a file and the cause.
//
// Contract: catalanCause() gives a few words for an errno ("permís
// denegat", "no existeix", "el disc és ple"); an errno without words of
// its own gives "error del sistema (ENAME)".  It prints nothing.  This is
// the one errno table of the window's messages: the serial ports' causes
// take their words from it too.
#pragma once

#include <string>

namespace rte::ui {

std::string catalanCause(int err);

}  // namespace rte::ui

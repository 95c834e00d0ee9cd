// A report of the diagnostics in the words of the window (Catalan), for
// the status line a window backend shows it in.
//
// Contract:
//  - reportText() builds one sentence from the report's code, where,
//    subject, line and errno, never from its English cause: what failed
//    (by the code), the thing it is about ("COM1 (/dev/ttyUSB0)", "l'arxiu
//    /tmp/a.txt (línia 3)", "l'accés als ports d'E/S (/dev/port)"), and
//    the cause (ui/catalan_cause.h for an errno, else the code's own
//    words): "No s'ha pogut obrir COM1 (/dev/ttyUSB0): permís denegat".
//    The words are the platform's table (ui/platform_texts.h).
//  - Control bytes of a name are escaped as on stderr (util/printable.h),
//    so a name can neither break the line nor hide part of it.
//  - shownInWindow() is false for a notice after something that succeeded
//    (code kOk): the window tells only failures.
//  - lostPortText() is the sentence for a port lost after it opened, from
//    the serial layer's facts (the device, a hang-up, the errno): "No
//    s'ha pogut llegir COM1 (/dev/ttyUSB0): la línia s'ha penjat (port
//    tancat)"; a device gone (ENODEV, ENXIO) says so, any other errno
//    its words, none the driver's refusal.
//  - notOpenText() tells that a port whose open failed is not open, before
//    the open's sentence: "COM1 no està obert. No s'ha pogut obrir COM1
//    (/dev/ttyUSB0): no existeix".
//  - None of them prints anything.
#pragma once

#include <string>

#include "util/diagnostics.h"

namespace rte::ui {

std::string reportText(const Report& r);
bool shownInWindow(const Report& r);
std::string lostPortText(int port, const std::string& device, bool hungUp,
                         int err);
std::string notOpenText(int port, const std::string& openFailure);

}  // namespace rte::ui

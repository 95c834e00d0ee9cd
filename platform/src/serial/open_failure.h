// Why a port could not be opened, said once for stderr (English, with a
// hint where one helps) and once for the window (Catalan), from one
// classification: the errno table below is the only one.
//
// Contract:
//  - causeOf() sorts an errno from the open sequence into the causes a
//    user can act on; anything else is Other.
//  - hint() is what the stderr line adds to the system's words ("" when
//    nothing helps); windowText() the whole sentence for the window:
//    "No s'ha pogut obrir COM1 (/dev/ttyUSB0): permís denegat; l'usuari ha
//    de ser del grup dialout".  Neither prints anything.
#pragma once

#include <string>
#include <string_view>

namespace rte::serial {

enum class OpenCause {
    None,         // the last open succeeded (or none was made)
    NoDevice,     // no device named for the port
    BadSetting,   // a setting the port open does not take (0 baud)
    Denied,       // no permission on the device
    Missing,      // no such device
    Busy,         // another program holds it
    SameDevice,   // the other port has it open (refused: "COM1")
    NotSerial,    // not a terminal at all
    Unsupported,  // the device refuses the settings
    Other,
};

struct OpenFailure {
    OpenCause cause = OpenCause::None;
    std::string device;
    std::string refused;  // Unsupported, BadSetting: what ("250000 bauds")
    int err = 0;          // errno behind it; 0 when none
};

OpenCause causeOf(int err);
std::string_view hint(OpenCause cause);
std::string windowText(int port, const OpenFailure& failure);

}  // namespace rte::serial

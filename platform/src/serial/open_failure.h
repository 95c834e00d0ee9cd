// Why a port could not be opened: the errno of a failed call sorted into
// the causes a user can act on, and the hint stderr adds to the system's
// words.  The facts themselves are util/port_facts.h's; the window words
// them (ui/port_text.h).
//
// Contract:
//  - causeOf() sorts an errno from the open sequence into the causes a
//    user can act on; anything else is Other.
//  - hint() is what the stderr line adds to the system's words ("" when
//    nothing helps).  Neither prints anything.
#pragma once

#include <string_view>

#include "util/port_facts.h"

namespace rte::serial {

using rte::OpenCause;
using rte::OpenFailure;

OpenCause causeOf(int err);
std::string_view hint(OpenCause cause);

}  // namespace rte::serial

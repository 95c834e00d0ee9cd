// The devices behind COM1 and COM2, chosen the one way every program of
// the house chooses them (the panels' engine and the recorder alike).
//
// Contract:
//  - chooseComDevices() sets com[i] to the first of: given[i] (a device
//    named on the command line), RTE_COM1 / RTE_COM2 when set and not
//    empty, saved.com[i] when not empty, and com[i] as passed in (the
//    default).  It reads the environment and nothing else.
//  - A variable that would be used (no device given for its port) set but
//    empty names hardware by mistake (`RTE_COM1=` in a script): the
//    result is then why, naming the variable, and the caller must not
//    start; "" otherwise.  COM1's variable is looked at first.
#pragma once

#include <initializer_list>
#include <string>

#include "config/settings.h"

namespace rte {

std::string chooseComDevices(const std::string (&given)[2],
                             const Settings& saved, std::string (&com)[2]);

// "NAME is set but empty: name a device or unset it" for the first of
// `names` set but empty in the environment, else "".
std::string setButEmpty(std::initializer_list<const char*> names);

}  // namespace rte

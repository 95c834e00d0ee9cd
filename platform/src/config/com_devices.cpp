#include "config/com_devices.h"

#include <cstdlib>

namespace rte {

std::string setButEmpty(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && !*v)
            return std::string(name) +
                   " is set but empty: name a device or unset it";
    }
    return {};
}

std::string chooseComDevices(const std::string (&given)[2],
                             const Settings& saved, std::string (&com)[2]) {
    const char* variable[] = {"RTE_COM1", "RTE_COM2"};
    for (int i = 0; i < 2; ++i) {
        if (!saved.com[i].empty()) com[i] = saved.com[i];
        const char* v = std::getenv(variable[i]);
        if (v && *v) com[i] = v;
        if (!given[i].empty()) com[i] = given[i];
    }
    // A device named on the command line beats the variable, empty or not.
    for (int i = 0; i < 2; ++i)
        if (given[i].empty())
            if (std::string why = setButEmpty({variable[i]}); !why.empty())
                return why;
    return {};
}

}  // namespace rte

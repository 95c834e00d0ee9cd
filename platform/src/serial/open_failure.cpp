#include "serial/open_failure.h"

#include <cerrno>
#include <cstring>

namespace rte::serial {

OpenCause causeOf(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return OpenCause::Denied;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return OpenCause::Missing;
        case EBUSY:
        case EWOULDBLOCK:  // a lock held by another program
            return OpenCause::Busy;
        case ENOTTY:
            return OpenCause::NotSerial;
        case EINVAL:
        case EOPNOTSUPP:
            return OpenCause::Unsupported;
        default:
            return OpenCause::Other;
    }
}

std::string_view hint(OpenCause cause) {
    switch (cause) {
        case OpenCause::Denied:
            return " (is the user in group dialout?)";
        case OpenCause::Busy:
            return " (in use by another program?)";
        default:
            return "";
    }
}

std::string windowText(int port, const OpenFailure& f) {
    std::string s = "No s'ha pogut obrir COM" + std::to_string(port);
    if (!f.device.empty()) s += " (" + f.device + ")";
    s += ": ";
    switch (f.cause) {
        case OpenCause::None:
            return {};
        case OpenCause::NoDevice:
            return s + "no s'ha indicat cap dispositiu";
        case OpenCause::BadSetting:
            return s + "valor no vàlid" +
                   (f.refused.empty() ? "" : " (" + f.refused + ")");
        case OpenCause::Denied:
            return s + "permís denegat; l'usuari ha de ser del grup dialout";
        case OpenCause::Missing:
            return s + "no existeix";
        case OpenCause::Busy:
            return s + "l'usa un altre programa";
        case OpenCause::SameDevice:
            return s + "és el mateix dispositiu que " + f.refused;
        case OpenCause::NotSerial:
            return s + "no és un port sèrie";
        case OpenCause::Unsupported:
            return s + "el dispositiu no admet " +
                   (f.refused.empty() ? std::string("aquesta configuració")
                                      : f.refused);
        case OpenCause::Other:
            break;
    }
    const char* name = f.err ? ::strerrorname_np(f.err) : nullptr;
    return s + "error del sistema" +
           (name ? std::string(" (") + name + ")" : "");
}

}  // namespace rte::serial

/*
 * Turns the errno of a failed open into a cause, and the cause into words for the user. causeOf()
 * comes first: its result goes straight to hint(), or inside an OpenFailure to windowText(). No
 * state is kept between calls.
 */
#include "serial/open_failure.h"

#include <cerrno>

#include "util/catalan_cause.h"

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
    // With port 1, device "/dev/ttyUSB0", BadSetting and refused "0 bauds" this builds "No s'ha
    // pogut obrir COM1 (/dev/ttyUSB0): valor no vàlid (0 bauds)".
    std::string s = "No s'ha pogut obrir COM" + std::to_string(port);
    if (!f.device.empty()) s += " (" + f.device + ")";
    s += ": ";
    switch (f.cause) {
        case OpenCause::None:
            // No failure gives an empty string; the prefix already built is dropped.
            return {};
        case OpenCause::NoDevice:
            return s + "no s'ha indicat cap dispositiu";
        case OpenCause::BadSetting:
            return s + "valor no vàlid" +
                   (f.refused.empty() ? "" : " (" + f.refused + ")");
        case OpenCause::Denied:
            // The fixed EACCES, not f.err, makes EPERM and EROFS read the same as EACCES here.
            return s + util::catalanCause(EACCES) +
                   "; l'usuari ha de ser del grup dialout";
        case OpenCause::Missing:
            return s + util::catalanCause(ENOENT);
        case OpenCause::Busy:
            return s + util::catalanCause(EBUSY);
        case OpenCause::SameDevice:
            return s + "és el mateix dispositiu que " + f.refused;
        case OpenCause::NotSerial:
            return s + util::catalanCause(ENOTTY);
        case OpenCause::Unsupported:
            return s + "el dispositiu no admet " +
                   (f.refused.empty() ? std::string("aquesta configuració")
                                      : f.refused);
        case OpenCause::Other:
            break;
    }
    // Only Other gets here: with no cause to name, the errno itself picks the words.
    return s + util::catalanCause(f.err);
}

}  // namespace rte::serial

/*
 * Maps an errno to a short Catalan phrase through one switch, where codes that mean the same to
 * the user share a phrase. A code without a case leaves the switch and gets a general phrase, with
 * its symbolic name when there is one.
 */
#include "ui/catalan_cause.h"

#include <cerrno>
#include <cstring>

namespace rte::ui {

std::string catalanCause(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return "permís denegat";
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return "no existeix";
        case ENOTDIR:
            return "una carpeta del camí no existeix";
        case EBUSY:
        // On Linux EWOULDBLOCK and EAGAIN are the same number, so a separate EAGAIN case would not
        // compile.
        case EWOULDBLOCK:
            return "l'usa un altre programa";
        case ENOTTY:
            return "no és un port sèrie";
        case EISDIR:
            return "és una carpeta";
        case ESPIPE:  // what the file calls give for a FIFO or a device
            return "no és un fitxer normal";
        case ENOSPC:
            return "el disc és ple";
        case EFBIG:  // past the file-size limit
            return "l'arxiu és massa gran";
        case EDQUOT:
            return "s'ha exhaurit la quota de disc";
        case EROFS:
            return "el disc només es pot llegir";
        case ENAMETOOLONG:
            return "el nom és massa llarg";
        case ELOOP:
            return "massa enllaços simbòlics";
        case EIO:
            return "error d'entrada i sortida";
        default:
            break;
    }
    // Zero is no error and is not looked up; the GNU call returns null for a number it does not
    // know. EINVAL thus ends as "error del sistema (EINVAL)", while 0 or an unknown number gives
    // the phrase alone.
    const char* name = err ? ::strerrorname_np(err) : nullptr;
    return std::string("error del sistema") +
           (name ? std::string(" (") + name + ")" : std::string());
}

}  // namespace rte::ui

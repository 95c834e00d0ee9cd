/*
 * Two stateless lookups, chained as hint(causeOf(err)) to turn a failed open()'s errno into a
 * suffix for its message.
 */
#include "serial/open_failure.h"

#include <cerrno>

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
        // Equals EAGAIN on Linux, so adding that as another case would not compile.
        case EWOULDBLOCK:  // a lock held by another program
            return OpenCause::Busy;
        case ENOTTY:
            return OpenCause::NotSerial;
        case EINVAL:
        case EOPNOTSUPP:
            return OpenCause::Unsupported;
        // EIO lands here; open()'s refuse() then turns Other into Unsupported.
        default:
            return OpenCause::Other;
    }
}

std::string_view hint(OpenCause cause) {
    switch (cause) {
        case OpenCause::Denied:
            // The leading space matters: callers append this directly to the errno text.
            return " (is the user in group dialout?)";
        case OpenCause::Busy:
            return " (in use by another program?)";
        default:
            return "";
    }
}

}  // namespace rte::serial

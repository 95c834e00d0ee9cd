#include "output.h"

#include <unistd.h>

#include <cerrno>

namespace taprec {

void Output::put(std::string_view text) {
    if (failed()) return;
    pending_.append(text);
    if (pending_.size() >= kCommitAt) commit();
}

void Output::put(std::span<const unsigned char> bytes) {
    put(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                         bytes.size()));
}

void Output::commit() {
    std::size_t done = 0;
    while (!failed() && done < pending_.size()) {
        const ssize_t n =
            ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            written_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A descriptor that takes nothing would loop for ever.
            error_ = n < 0 ? errno : EIO;
        }
    }
    pending_.clear();
}

}  // namespace taprec

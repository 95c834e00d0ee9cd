/*
 * Gathers text in pending_ and moves it from the front to the descriptor; whole_ marks how far an
 * ending batch may write, and error_ stops everything after the first failure.
 */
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
    if (batches_ > 0 && pending_.size() < kCommitAt) {
        // Text put after this mark stays in the buffer when the batch ends, so half a burst is not
        // written then.
        whole_ = pending_.size();
        return;
    }
    writeOut(pending_.size());
}

void Output::endBatch() {
    if (--batches_ == 0 && whole_ > 0) writeOut(whole_);
}

void Output::writeOut(std::size_t n) {
    std::size_t done = 0;
    while (!failed() && done < n) {
        const ssize_t w = ::write(fd_, pending_.data() + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            written_ += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            // A descriptor that takes nothing would loop for ever.
            error_ = w < 0 ? errno : EIO;
        }
    }
    // After a failure the rest can no longer go out, so its memory is released.
    if (failed()) {
        pending_.clear();
    } else {
        pending_.erase(0, n);
    }
    whole_ = 0;
}

}  // namespace taprec

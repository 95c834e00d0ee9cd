/*
 * Buffers what the format writers put and moves it to a descriptor. Commits, ending batches and an
 * overfull buffer all lead to writeOut(), which loops until its bytes are out or error_ is set.
 * whole_ marks how much of pending_ was committed but not yet written, and goes back to 0 with
 * each write because the buffer's start moves.
 */
#include "writers/output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace taprec {

Output::Unit Output::unitOf(std::string_view format) {
    if (format == "txt") return Unit::entry;
    if (format == "pcapng" || format == "modbus-pcapng") return Unit::block;
    return Unit::line;
}

std::size_t Output::wholeRecords(Unit unit, std::string_view text) {
    switch (unit) {
        case Unit::line:
        case Unit::entry: {
            // The terminator counts as part of its record: "R41 T7" as entries gives 4.
            const auto end = text.rfind(unit == Unit::line ? '\n' : ' ');
            return end == std::string_view::npos ? 0 : end + 1;
        }
        case Unit::block: {
            // Each block's total length is its second 32-bit word, in the
            // writer's (the machine's) byte order.
            std::size_t at = 0;
            // `at` grows only by lengths that fit, so the subtraction cannot wrap. With blocks of
            // 28 and 40 bytes and 50 bytes of text, the result is 28.
            while (text.size() - at >= 8) {
                std::uint32_t length = 0;
                std::memcpy(&length, text.data() + at + 4, sizeof length);
                if (length < 12 || length % 4 != 0 || length > text.size() - at)
                    break;
                at += length;
            }
            return at;
        }
    }
    return 0;
}

Output::Output(int fd, Unit unit) : fd_(fd), unit_(unit) {
    struct stat st {};
    regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int fl = ::fcntl(fd, F_GETFL);
    waitFirst_ = !regular_ && fl >= 0 && !(fl & O_NONBLOCK);
    // `st` starts zeroed, so after a failed fstat() neither type matches and most_ stays 0.
    if (waitFirst_ && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        most_ = PIPE_BUF;
}

void Output::put(std::string_view text) {
    if (failed()) return;
    pending_.append(text);
    if (pending_.size() >= kCommitAt) {
        // Only whole records go out, unless one record alone is that big.
        writeOut(whole_ > 0 ? whole_ : pending_.size());
    }
}

void Output::put(std::span<const unsigned char> bytes) {
    put(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                         bytes.size()));
}

void Output::commit() {
    whole_ = pending_.size();
    if (batches_ > 0 && pending_.size() < kCommitAt) return;
    writeOut(pending_.size());
}

void Output::endBatch() {
    // Inner batches only count down. Bytes put after the last commit stay in the buffer.
    if (--batches_ == 0 && whole_ > 0) writeOut(whole_);
}

int Output::waitForRoom() {
    if (roomWait_) return roomWait_(fd_);
    pollfd p{fd_, POLLOUT, 0};
    // An error or hang-up on the descriptor also ends the wait with 0; the write that follows then
    // reports it.
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR) return errno;
    return 0;
}

void Output::writeOut(std::size_t n) {
    std::size_t done = 0;
    while (!failed() && done < n) {
        std::size_t len = n - done;
        if (waitFirst_) {
            if (const int err = waitForRoom()) {
                error_ = err;
                break;
            }
            // With a PIPE_BUF of 4096, 10000 bytes go out as 4096, 4096 and 1808, with a wait
            // before each.
            if (most_ > 0 && len > most_) len = most_;
        }
        const ssize_t w = ::write(fd_, pending_.data() + done, len);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            written_ += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const int err = waitForRoom()) error_ = err;
        } else {
            // A descriptor that takes nothing would loop for ever.
            error_ = w < 0 ? errno : EIO;
        }
    }
    if (failed()) {
        // This reads the written bytes from pending_, so it must come before the clear.
        cutBackTo(done);
        pending_.clear();
    } else {
        pending_.erase(0, n);
    }
    whole_ = 0;
}

void Output::cutBackTo(std::size_t done) {
    // What this write began was whole; of what it got out, only whole
    // records may stay.
    const std::size_t keep =
        wholeRecords(unit_, std::string_view(pending_.data(), done));
    if (!regular_ || keep == done) return;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    const auto extra = static_cast<off_t>(done - keep);
    // `extra` is above 0 here, so the first test also catches lseek()'s -1. ftruncate() leaves the
    // offset where it was, which is why it is moved back afterwards.
    if (at < extra || ::ftruncate(fd_, at - extra) != 0) {
        cutError_ = at < 0 ? errno : (at < extra ? EINVAL : errno);
        return;
    }
    (void)::lseek(fd_, at - extra, SEEK_SET);
    written_ -= done - keep;
    cutBack_ += done - keep;
}

}  // namespace taprec

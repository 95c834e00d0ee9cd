// Reading a capture file the monitor saved, for replay.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "linesim.h"

namespace linesim {

namespace {

// A monitor capture is at most 6000 characters; anything far larger is not
// one and would only eat memory.
constexpr std::size_t kMaxFile = 16u << 20;

// A recording's time as its rows write it: seconds, six decimals.
std::string timeText(recording::Nanos t) {
    const unsigned long long size =
        t < 0 ? 0ULL - static_cast<unsigned long long>(t)
              : static_cast<unsigned long long>(t);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", t < 0 ? "-" : "",
                  size / 1'000'000'000ULL, size % 1'000'000'000ULL / 1000);
    return text;
}

}  // namespace

// Reads the whole file into memory, then parses it in one go. A file that cannot be read leaves
// `out` as it was, since parsing is not reached.
bool loadCapture(const std::string& file, std::vector<Record>& out,
                 std::string& why) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = file + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    struct stat st {};
    // From here each failure sets `ok` and `why` instead of returning, so that the one close()
    // below serves every path.
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        why = file + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        ok = false;
        why = file + ": not a regular file";
    } else if (static_cast<std::uintmax_t>(st.st_size) > kMaxFile) {
        ok = false;
        why = file + ": too large for a capture (" +
              std::to_string(st.st_size) + " bytes)";
    }
    char chunk[65536];
    while (ok) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            why = file + ": " + std::strerror(errno);
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        // Checked again while reading, because the size fstat() gave can be out of date if the
        // file grows meanwhile.
        if (text.size() > kMaxFile) {
            ok = false;
            why = file + ": too large for a capture";
        }
    }
    ::close(fd);
    if (!ok) return false;
    ParseFault fault;
    if (!parseCapture(text, out, fault)) {
        why = file + ": offset " + std::to_string(fault.offset) + ": " +
              fault.cause;
        return false;
    }
    return true;
}

// Decides from a single read of at most 4096 bytes; an empty or unreadable file gives false.
bool isRecordingFile(const std::string& file) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[4096];
    ssize_t n;
    do {
        n = ::read(fd, head, sizeof head);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 && recording::isRecording(
                        std::string_view(head, static_cast<std::size_t>(n)));
}

bool loadRecording(const std::string& file, Scenario& out, std::string& why) {
    std::shared_ptr<recording::CsvReader> reader =
        recording::CsvReader::open(file, why);
    if (!reader) return false;
    recording::Row row;
    std::uint64_t count[2] = {0, 0};
    // The replay plays the rows in the file's order, each at its time from
    // the start: a time before the start, or before the row above it,
    // cannot be played as recorded.
    recording::Nanos before = 0;
    while (reader->next(row)) {
        if (row.time < before) {
            why = file + ": line " + std::to_string(reader->line()) +
                  ": time " + timeText(row.time) +
                  (row.time < 0 ? " s, before the start"
                                : " s, before the row above it (" +
                                      timeText(before) + " s)");
            return false;
        }
        before = row.time;
        ++count[row.port == 2];
    }
    if (!reader->fault().empty()) {
        why = reader->fault();
        return false;
    }
    out.cut = reader->cut();
    if (!reader->rewind()) {
        why = reader->fault();
        return false;
    }
    out.kind = Kind::recording;
    out.recording = std::move(reader);
    out.recorded[0] = count[0];
    out.recorded[1] = count[1];
    return true;
}

}  // namespace linesim

// Where a recording goes: a descriptor (a file or standard output), fed
// by the format writers.
//
// Contract:
//  - put() appends to a buffer in memory; commit() writes all that was
//    put since the last commit, whole (after short writes and EINTR).  A
//    writer commits at the end of each burst or frame, so what is in the
//    file is always whole bursts.  A buffer past kCommitAt is committed by
//    put() itself, so memory stays flat whatever a writer does.
//  - While a Batch lives, commit() only marks what is whole (unless the
//    buffer is past kCommitAt); the last Batch to end writes it in one go.
//    The recorder holds one over each pass: two ports streaming at once
//    cut into bursts of a byte or two, and one write() each would cost
//    more than all the rest of the recording.
//  - The first failed write ends the output: failed() is true from then
//    on, error() keeps its errno, later puts and commits do nothing, and
//    what was written before stays as it was.  The recorder checks
//    failed() after every call into a writer and ends the recording.
//  - A failed write never leaves a record cut in half in a regular file:
//    the file is cut back (ftruncate) to the end of the last whole record
//    it holds, as the Unit says where records end (a line, a txt entry, a
//    pcapng block).  cutBack() is what was taken back, cutError() the
//    errno of a cut that failed; written() counts what stays.  A pipe or
//    a device keeps what its reader took.
//  - A descriptor that may block (not a regular file, O_NONBLOCK not set:
//    a pipe, a terminal) is waited on before each write with the room
//    wait, and a pipe written at most PIPE_BUF bytes a time, so no write
//    blocks once the wait said there is room; one opened O_NONBLOCK is
//    waited on when it says EAGAIN.  The room wait returns 0 to go on or
//    an errno that fails the output (without one set: poll() for ever).
//  - Output never closes the descriptor it was given.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace taprec {

class Output {
public:
    static constexpr std::size_t kCommitAt = 1 << 16;

    enum class Unit { line, entry, block };
    // The unit a format's records come in: txt's entries end in a blank,
    // pcapng's blocks carry their length, every other format is lines.
    static Unit unitOf(std::string_view format);
    // How much of `text` (which starts at a record's start) is whole
    // records.
    static std::size_t wholeRecords(Unit unit, std::string_view text);

    explicit Output(int fd, Unit unit = Unit::line);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    class Batch {
    public:
        explicit Batch(Output& out) : out_(out) { ++out_.batches_; }
        ~Batch() { out_.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Output& out_;
    };

    void put(std::string_view text);
    void put(std::span<const unsigned char> bytes);
    void commit();

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    // Bytes written to the descriptor so far (less what was cut back).
    std::size_t written() const { return written_; }
    // Bytes a Batch holds whole, to be written when it ends.
    std::size_t held() const { return whole_; }
    std::size_t cutBack() const { return cutBack_; }
    int cutError() const { return cutError_; }

    void setRoomWait(std::function<int(int fd)> wait) {
        roomWait_ = std::move(wait);
    }

private:
    void endBatch();
    void writeOut(std::size_t n);  // the first n bytes of pending_
    int waitForRoom();
    void cutBackTo(std::size_t done);

    int fd_;
    Unit unit_;
    bool regular_ = false;
    bool waitFirst_ = false;  // may block: wait for room before each write
    std::size_t most_ = 0;    // the most one write may take (0: no limit)
    std::function<int(int)> roomWait_;
    std::size_t cutBack_ = 0;
    int cutError_ = 0;
    std::string pending_;
    std::size_t whole_ = 0;  // in a batch: pending_ up to the last commit
    int batches_ = 0;
    std::size_t written_ = 0;
    int error_ = 0;
};

}  // namespace taprec

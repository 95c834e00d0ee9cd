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
//  - Output never closes the descriptor it was given.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace taprec {

class Output {
public:
    static constexpr std::size_t kCommitAt = 1 << 16;

    explicit Output(int fd) : fd_(fd) {}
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
    // Bytes written to the descriptor so far.
    std::size_t written() const { return written_; }
    // Bytes a Batch holds whole, to be written when it ends.
    std::size_t held() const { return whole_; }

private:
    void endBatch();
    void writeOut(std::size_t n);  // the first n bytes of pending_

    int fd_;
    std::string pending_;
    std::size_t whole_ = 0;  // in a batch: pending_ up to the last commit
    int batches_ = 0;
    std::size_t written_ = 0;
    int error_ = 0;
};

}  // namespace taprec

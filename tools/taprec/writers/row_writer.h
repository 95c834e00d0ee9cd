// The formats in which every byte is final as it comes, one row or entry
// a byte (csv, txt): nothing waits for the passing of time.
//
// Contract:
//  - bytes() writes row() of each byte, in order, and commits them whole
//    before it returns; idle() does nothing; end() commits what is left.
//  - A format adds begin() (its header, if it has one) and row().
#pragma once

#include <string>

#include "record/record.h"
#include "writers/output.h"

namespace taprec {

class RowWriter : public Writer {
public:
    explicit RowWriter(Output& out) : out_(out) {}
    void bytes(std::span<const Byte> run) final {
        text_.clear();
        for (const Byte& b : run) row(text_, b);
        out_.put(text_);
        out_.commit();
    }
    void idle(Nanos) final {}
    void end(Nanos) final { out_.commit(); }

protected:
    virtual void row(std::string& text, const Byte& b) = 0;
    Output& out_;

private:
    std::string text_;
};

}  // namespace taprec

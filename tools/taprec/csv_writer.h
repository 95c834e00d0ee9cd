// The csv format: one row a byte, laid out as the recording library
// tells (tools/recording/recording_csv.h), so that linesim replays it.
//
// Contract:
//  - begin() writes the comment lines (each under the library's line
//    limit: a device name is shown escaped, control characters as \xNN,
//    and cut at 200 characters) and the column line, and commits them:
//      # taprec csv recording
//      # started 2026-12-22T12:10:08.411827Z
//      # COM1 (R) /dev/ttyUSB0
//      # COM2 (T) /dev/ttyUSB1
//      # line 10400 8N1
//      time,port,dir,byte
//  - bytes() writes one row a byte ("0.350112,COM1,R,81") and commits
//    each read's rows as they come.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "row_writer.h"

namespace taprec {

class CsvWriter : public RowWriter {
public:
    using RowWriter::RowWriter;
    void begin(const RecordingInfo& info) override;

private:
    void row(std::string& text, const Byte& b) override;
};

std::unique_ptr<Writer> makeCsvWriter(Output& out);

// A name shown on one comment line: control characters and backslashes
// escaped, cut at `most` characters.
std::string commentText(std::string_view name, std::size_t most = 200);

}  // namespace taprec

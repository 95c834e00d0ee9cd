// The csv format: one row a byte, laid out as the recording library
// tells (tools/recording/recording_csv.h), so that linesim replays it and
// any csv reader takes it without options.
//
// Contract:
//  - begin() writes the column line alone and commits it:
//      time,port,dir,value,hex
//  - bytes() writes one row a byte ("0.350112,COM1,R,129,0x81") and
//    commits each read's rows as they come.
//  - csvDetails() is the text of the file that goes beside a csv
//    recording (its name and ".info"): what was recorded, when, from
//    which devices at which settings, and what the columns are.  A name
//    is shown escaped there (control characters as \xNN) and cut at 200
//    characters, so each detail stays one line.  csvDetailsLine() is the
//    same on one line, for stderr when there is no file to put beside.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "writers/row_writer.h"

namespace taprec {

class CsvWriter : public RowWriter {
public:
    using RowWriter::RowWriter;
    void begin(const RecordingInfo& info) override;

private:
    void row(std::string& text, const Byte& b) override;
};

std::unique_ptr<Writer> makeCsvWriter(Output& out);

std::string csvDetails(const RecordingInfo& info, std::string_view csvName);
// The same on one line, for stderr: "started 2026-12-22T12:10:08.411827Z,
// COM1 (R) /dev/ttyUSB0, COM2 (T) /dev/ttyUSB1, line 10400 8N1".
std::string csvDetailsLine(const RecordingInfo& info);

// The details file's name beside a csv recording's.
inline std::string csvDetailsPath(const std::string& csvPath) {
    return csvPath + ".info";
}

// A name shown on one comment line: control characters and backslashes
// escaped, cut at `most` characters.
std::string commentText(std::string_view name, std::size_t most = 200);

}  // namespace taprec

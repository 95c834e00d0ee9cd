// The csv recording: its rows written and read back, the header that tells
// it from a capture, and the streaming reader's faults.
#include "recording_csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace {

using recording::CsvReader;
using recording::Row;
using rte::test::TempDir;
using rte::test::writeWholeFile;

// Times are held in nanoseconds but written with six decimals, rounded to the nearest microsecond:
// 499 becomes 0.000000 and 1'500 becomes 0.000002. What is lost in writing stays lost, so each
// case carries its own time to read back. Negative times round by size too: -1'000'000'600 is
// written as -1.000001.
TEST(RecordingCsv, RowsAreWrittenToTheMicrosecondAndReadBack) {
    struct Case {
        Row row;
        const char* text;
        recording::Nanos readBack;
    } cases[] = {
        {{0, 1, 0x00}, "0.000000,COM1,R,00\n", 0},
        {{499, 2, 0xFF}, "0.000000,COM2,T,FF\n", 0},
        {{1'500, 1, 0x81}, "0.000002,COM1,R,81\n", 2'000},
        {{12'000'345'499, 2, 0x0A}, "12.000345,COM2,T,0A\n", 12'000'345'000},
        {{-20'000, 1, 0x55}, "-0.000020,COM1,R,55\n", -20'000},
        {{-1'000'000'600, 1, 0x55}, "-1.000001,COM1,R,55\n", -1'000'001'000},
        {{86'400'000'000'000, 2, 0xC1},
         "86400.000000,COM2,T,C1\n",
         86'400'000'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text;
        recording::appendRow(text, c.row);
        EXPECT_EQ(text, c.text);
        Row back;
        std::string cause;
        // parseRow takes a row without its line end, so the one appendRow wrote comes off first.
        text.pop_back();
        ASSERT_TRUE(recording::parseRow(text, back, cause)) << cause;
        EXPECT_EQ(back, (Row{c.readBack, c.row.port, c.row.byte}));
    }
}

// The reader takes more forms than appendRow writes: no decimals at all, or up to nine, the last
// being one nanosecond. A short fraction is scaled up, so 0.5 is 500'000'000. The sign covers the
// fraction as well, so -0.1 is -100'000'000 although its whole part is zero.
TEST(RecordingCsv, ARowIsReadWithAnyDecimalsAndEitherCaseOfHex) {
    struct Case {
        const char* text;
        Row row;
    } cases[] = {
        {"3,COM1,R,ab", {3'000'000'000, 1, 0xAB}},
        {"999999999.999999999,COM1,R,01", {999'999'999'999'999'999, 1, 1}},
        {"0.5,COM2,T,Ab", {500'000'000, 2, 0xAB}},
        {"1.123456789,COM2,T,00", {1'123'456'789, 2, 0}},
        {"-0.1,COM1,R,7f", {-100'000'000, 1, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Row row;
        std::string cause;
        ASSERT_TRUE(recording::parseRow(c.text, row, cause)) << cause;
        EXPECT_EQ(row, c.row);
    }
}

// Port and direction must agree, COM1 with R and COM2 with T, so a row with a valid port and a
// valid letter can still be refused. Ten decimals are refused as a bad time, not rounded to nine.
TEST(RecordingCsv, AMalformedRowIsRefusedWithItsCause) {
    struct Case {
        const char* text;
        const char* cause;
    } cases[] = {
        {"", "four fields"},
        {"1.0,COM1,R", "four fields"},
        {"1.0,COM1,R,81,", "four fields"},
        {"1.0,COM1,R,81,00", "four fields"},
        {"x,COM1,R,81", "bad time"},
        {",COM1,R,81", "bad time"},
        {"1.,COM1,R,81", "bad time"},
        {".5,COM1,R,81", "bad time"},
        {"--1,COM1,R,81", "bad time"},
        {"1.0000000001,COM1,R,81", "bad time"},
        {"1e3,COM1,R,81", "bad time"},
        {"9999999999,COM1,R,81", "bad time"},  // past 64 bits of ns
        {" 1,COM1,R,81", "bad time"},
        {"1,COM3,R,81", "bad port"},
        {"1,com1,R,81", "bad port"},
        {"1,COM1,T,81", "not COM1's R"},
        {"1,COM2,R,81", "not COM2's T"},
        {"1,COM1,,81", "not COM1's R"},
        {"1,COM1,R,8", "bad byte"},
        {"1,COM1,R,811", "bad byte"},
        {"1,COM1,R,GG", "bad byte"},
        {"1,COM1,R,8 ", "bad byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The row starts with a time and a byte that no case holds, so a parser that stored fields
        // before it had checked the whole row would be caught below.
        Row row{7, 2, 9};
        std::string cause;
        EXPECT_FALSE(recording::parseRow(c.text, row, cause));
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        EXPECT_EQ(row, (Row{7, 2, 9})) << "a refused row changes nothing";
    }
}

// Comment lines may stand before the column line, and the column line may end in "\n", "\r\n" or
// nothing. An empty line before it, or one more column after the known ones, makes the text no
// recording.
TEST(RecordingCsv, TheHeaderTellsARecordingFromACapture) {
    struct Case {
        const char* head;
        bool recording;
    } cases[] = {
        {"time,port,dir,byte\n", true},
        {"time,port,dir,byte", true},
        {"# taprec\n# 10400 8N1\r\ntime,port,dir,byte\r\n0.1,COM1,R,00\n",
         true},
        {"R41 T42 ", false},
        {"", false},
        {"# only comments\n", false},
        {"# cut before the columns", false},
        {"\ntime,port,dir,byte\n", false},
        {"time,port,dir,byte,extra\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(recording::isRecording(c.head), c.recording);
    }
}

// Stops when next gives no row, which happens at the end of the file, at a fault and at a cut last
// line alike. Callers must look at fault() or cut() to tell these apart.
std::vector<Row> readAll(CsvReader& reader) {
    std::vector<Row> rows;
    Row row;
    while (reader.next(row)) rows.push_back(row);
    return rows;
}

// The layout taprec writes: the byte in decimal and as 0x and two hex
// digits, which no csv reader can take for another number; each agrees
// with the other or the row is refused.
TEST(RecordingCsv, AValueRowCarriesTheByteInDecimalAndHex) {
    struct Case {
        Row row;
        const char* text;
    } written[] = {
        {{0, 1, 0x00}, "0.000000,COM1,R,0,0x00\n"},
        {{2'000, 2, 0x10}, "0.000002,COM2,T,16,0x10\n"},
        {{-20'000, 1, 0x99}, "-0.000020,COM1,R,153,0x99\n"},
        {{12'000'345'000, 2, 0xFF}, "12.000345,COM2,T,255,0xFF\n"},
    };
    for (const Case& c : written) {
        SCOPED_TRACE(c.text);
        std::string text;
        recording::appendValueRow(text, c.row);
        EXPECT_EQ(text, c.text);
        text.pop_back();
        Row back;
        std::string cause;
        ASSERT_TRUE(recording::parseRow(text, back, cause)) << cause;
        EXPECT_EQ(back, c.row);
        // Without a layout parseRow takes either one, as the call above shows. With a layout
        // named, a row of the other is refused even though it is well formed.
        EXPECT_TRUE(
            recording::parseRow(text, back, cause, recording::Layout::value));
        EXPECT_FALSE(
            recording::parseRow(text, back, cause, recording::Layout::byte));
        EXPECT_NE(cause.find("four fields"), std::string::npos) << cause;
    }
    Row row;
    std::string cause;
    // Reading is looser than writing: a capital X and small hex digits pass, and 171 agrees with
    // 0xAB.
    EXPECT_TRUE(recording::parseRow("1,COM1,R,171,0Xab", row, cause)) << cause;
    EXPECT_EQ(row, (Row{1'000'000'000, 1, 0xAB}));
    // The decimal must be 0 to 255 without a leading zero, so 016 is refused though it equals
    // 0x10, and the hex must have exactly two digits. Two valid numbers that differ, 171 and 0xAC
    // (172), are refused with both in the cause.
    struct Bad {
        const char* text;
        const char* cause;
    } refused[] = {
        {"1,COM1,R,171,0xAC", "value 171 is not hex 0xAC"},
        {"1,COM1,R,256,0x00", "bad value"},
        {"1,COM1,R,016,0x10", "bad value"},
        {"1,COM1,R,,0x10", "bad value"},
        {"1,COM1,R,-1,0xFF", "bad value"},
        {"1,COM1,R,1,0x1", "bad hex"},
        {"1,COM1,R,1,0x001", "bad hex"},
        {"1,COM1,R,1,0xG1", "bad hex"},
        {"1,COM1,R,1,0x01,", "nor of five"},
        {"1,COM3,R,1,0x01", "bad port"},
        {"1,COM1,T,1,0x01", "not COM1's R"},
    };
    for (const Bad& c : refused) {
        SCOPED_TRACE(c.text);
        Row r{7, 2, 9};
        EXPECT_FALSE(recording::parseRow(c.text, r, cause));
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        EXPECT_EQ(r, (Row{7, 2, 9}));
    }
}

// A file's rows are of its column line's layout: the other layout in it
// is a fault, with its line.
TEST(RecordingCsv, TheReaderTakesEitherLayoutAndHoldsRowsToIt) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        std::vector<Row> rows;
        std::string fault;
    } cases[] = {
        {"new",
         "time,port,dir,value,hex\n1,COM1,R,129,0x81\n2,COM2,T,0,0x00",
         {{1'000'000'000, 1, 0x81}, {2'000'000'000, 2, 0}},
         ""},
        {"old",
         "# taprec\ntime,port,dir,byte\n1,COM1,R,81\n",
         {{1'000'000'000, 1, 0x81}},
         ""},
        {"old row under the new header",
         "time,port,dir,value,hex\n1,COM1,R,129,0x81\n2,COM1,R,81\n",
         {{1'000'000'000, 1, 0x81}},
         "line 3: not a row of five fields"},
        {"new row under the old header",
         "time,port,dir,byte\n1,COM1,R,81\n2,COM1,R,129,0x81\n",
         {{1'000'000'000, 1, 0x81}},
         "line 3: not a row of four fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("r.csv");
        ASSERT_TRUE(writeWholeFile(file, c.text));
        std::string why;
        auto reader = CsvReader::open(file, why);
        ASSERT_TRUE(reader) << why;
        EXPECT_EQ(readAll(*reader), c.rows);
        if (c.fault.empty())
            EXPECT_EQ(reader->fault(), "");
        else
            EXPECT_NE(reader->fault().find(c.fault), std::string::npos)
                << reader->fault();
    }
}

TEST(RecordingCsv, TheReaderStreamsEveryRowAcrossItsChunksAndRewinds) {
    TempDir dir;
    // Past the reader's 64 KiB chunk, with "\r\n" ends and a last row with
    // no line end at all, so rows are cut between reads.
    std::vector<Row> rows;
    std::string text = "# taprec\r\ntime,port,dir,byte\r\n";
    for (int k = 0; k < 5000; ++k) {
        // Times are whole milliseconds, so writing to the microsecond loses nothing and the rows
        // can be compared exactly. The byte wraps after 255.
        const Row r{k * 1'000'000LL, k % 3 == 0 ? 2 : 1,
                    static_cast<std::uint8_t>(k)};
        rows.push_back(r);
        recording::appendRow(text, r);
        // The "\r" goes in just before the "\n" that appendRow wrote. Only odd rows get it, so
        // both kinds of line end alternate in one file.
        if (k % 2) text.insert(text.size() - 1, "\r");
    }
    // Row 4999 is odd, so dropping its "\n" leaves a lone "\r" after the byte, which must not
    // spoil the last row.
    text.pop_back();
    // Each row takes at least 19 characters, so 5000 of them come to about 97,500, well past one
    // chunk. Fewer rows could fit in a single read and leave the joining of cut rows untested.
    ASSERT_GT(text.size(), 65536u * 1.2);
    ASSERT_TRUE(writeWholeFile(dir.file("r.csv"), text));
    std::string why;
    auto reader = CsvReader::open(dir.file("r.csv"), why);
    ASSERT_TRUE(reader) << why;
    EXPECT_EQ(readAll(*reader), rows);
    EXPECT_EQ(reader->fault(), "");
    ASSERT_TRUE(reader->rewind()) << reader->fault();
    EXPECT_EQ(readAll(*reader), rows);
}

TEST(RecordingCsv, TheReaderEndsAtTheFirstFaultNamingFileAndLine) {
    TempDir dir;
    // One character past the limit. In the "endless" case no line end follows, and the reader must
    // report the length rather than treat the text as a last line cut short.
    const std::string longLine(recording::kMaxLine + 1, '1');
    struct Case {
        const char* name;
        std::string text;
        std::size_t rowsBefore;
        std::string fault;  // after "FILE: "
    } cases[] = {
        {"port", "time,port,dir,byte\n1,COM1,R,01\n2,COM9,R,02\n3,COM1,R,03\n",
         1, "line 3: bad port"},
        {"long", "#\ntime,port,dir,byte\n1,COM1,R,01\n" + longLine + "\n", 1,
         "line 4: line longer than"},
        {"endless", "time,port,dir,byte\n" + longLine, 0,
         "line 2: line longer than"},
        {"empty line", "time,port,dir,byte\n\n1,COM1,R,01\n", 0,
         "line 2: not a row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(std::string(c.name) + ".csv");
        ASSERT_TRUE(writeWholeFile(file, c.text));
        std::string why;
        auto reader = CsvReader::open(file, why);
        ASSERT_TRUE(reader) << why;
        EXPECT_EQ(readAll(*reader).size(), c.rowsBefore);
        // rfind with position 0 matches only at the start, so the fault must begin with the file's
        // path and line; more words may follow.
        EXPECT_EQ(reader->fault().rfind(file + ": " + c.fault, 0), 0u)
            << reader->fault();
        Row row;
        // In the "port" case a good row stands after the bad one, so this shows that the reader
        // does not skip a fault and go on.
        EXPECT_FALSE(reader->next(row)) << "no rows after a fault";
    }
}

TEST(RecordingCsv, ALastLineCutShortEndsTheRowsWithAWarningNotAFault) {
    // A writer stopped half way through a row (a full disk, a kill) leaves
    // the rows before it whole; the same text with its line end, or
    // followed by more, is a bad row.
    TempDir dir;
    const std::string head = "# taprec\ntime,port,dir,byte\n1,COM1,R,01\n";
    // shown is the cut text as the warning quotes it: a control byte and a double quote come out
    // as \x01 and \x22, so the quoted part stays readable on one line.
    struct Case {
        const char* cut;
        const char* shown;
    } cases[] = {
        {"0.00", "0.00"},
        {"0.004728,COM", "0.004728,COM"},
        {"2,COM2,T,8", "2,COM2,T,8"},
        {"2,COM2,T,\x01\"", "2,COM2,T,\\x01\\x22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        const std::string file = dir.file("cut.csv");
        ASSERT_TRUE(writeWholeFile(file, head + c.cut));
        std::string why;
        auto reader = CsvReader::open(file, why);
        ASSERT_TRUE(reader) << why;
        EXPECT_EQ(readAll(*reader), (std::vector<Row>{{1'000'000'000, 1, 1}}));
        EXPECT_EQ(reader->fault(), "");
        EXPECT_EQ(reader->cut(),
                  file + ": line 4: cut short (\"" + c.shown + "\"), left out");
        ASSERT_TRUE(reader->rewind());
        // Rewinding clears the warning; it belongs to a pass over the rows, and none has reached
        // the cut line yet.
        EXPECT_EQ(reader->cut(), "");
        EXPECT_EQ(readAll(*reader).size(), 1u) << "the same after a rewind";

        for (const char* after : {"\n", "\n1,COM1,R,02\n"}) {
            ASSERT_TRUE(writeWholeFile(file, head + c.cut + after));
            reader = CsvReader::open(file, why);
            ASSERT_TRUE(reader) << why;
            EXPECT_EQ(readAll(*reader).size(), 1u);
            EXPECT_EQ(reader->fault().rfind(file + ": line 4: ", 0), 0u)
                << reader->fault();
            EXPECT_EQ(reader->cut(), "");
        }
    }
}

// Each refusal comes from open itself, before a row is asked for, and why starts with the path. A
// file of comments alone is refused like a capture, since no column line was found.
TEST(RecordingCsv, AFileThatIsNoRecordingDoesNotOpen) {
    TempDir dir;
    ASSERT_TRUE(writeWholeFile(dir.file("capture.txt"), "R41 T42 "));
    ASSERT_TRUE(writeWholeFile(dir.file("comments.csv"), "# a\n# b\n"));
    struct Case {
        std::string path;
        const char* cause;
    } cases[] = {
        {dir.file("capture.txt"), "not a csv recording"},
        {dir.file("comments.csv"), "not a csv recording"},
        {dir.file("missing.csv"), "No such file"},
        {dir.path, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_FALSE(CsvReader::open(c.path, why));
        EXPECT_EQ(why.rfind(c.path + ": ", 0), 0u) << why;
        EXPECT_NE(why.find(c.cause), std::string::npos) << why;
    }
}

}  // namespace

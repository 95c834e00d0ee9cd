// A csv recording as other tools read it: pandas' plain read_csv and
// LibreOffice Calc (headless, converted to a flat spreadsheet and read
// back from that) must give every byte's value right, for every byte
// value on both ports, with no options given to either.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "recording_csv.h"
#include "support/files.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/taprec_run.h"

namespace {

using rte::test::readWholeFile;
using rte::test::RunOptions;
using rte::test::runProgram;
using rte::test::TaprecRun;
using rte::test::TempDir;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kSoffice = "/usr/bin/soffice";

struct Cell {
    int port;
    unsigned value;
};

std::string hexOf(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

// Records every byte value on COM1 (0 to 255) and on COM2 (255 to 0) to
// `file`; what was played, in each port's order.
std::vector<Cell> recordEveryValue(const TempDir& dir,
                                   const std::string& file) {
    rte::test::PtyPair com1, com2;
    EXPECT_TRUE(com1.ok() && com2.ok());
    TaprecRun run(dir.path, {"--com1", com1.slavePath(), "--com2",
                             com2.slavePath(), "-o", file});
    EXPECT_TRUE(run.started()) << run.err();
    std::vector<Cell> played;
    for (unsigned k = 0; k < 256; k += 32) {
        std::string a, b;
        for (unsigned v = k; v < k + 32; ++v) {
            a += static_cast<char>(v);
            b += static_cast<char>(255 - v);
            played.push_back({1, v});
        }
        EXPECT_TRUE(com1.write(a));
        EXPECT_TRUE(com2.write(b));
    }
    for (unsigned v = 0; v < 256; ++v) played.push_back({2, 255 - v});
    auto rows = [&] {
        std::string why;
        auto reader = recording::CsvReader::open(file, why);
        std::size_t n = 0;
        recording::Row r;
        while (reader && reader->next(r)) ++n;
        return n;
    };
    EXPECT_TRUE(run.waitFor([&] { return rows() == 512; })) << run.err();
    run.signal(SIGINT);
    EXPECT_EQ(run.finish(), 0) << run.err();
    return played;
}

// Each port's cells in order, as a reader gave them.
std::vector<Cell> byPort(const std::vector<Cell>& cells) {
    std::vector<Cell> out;
    for (int port : {1, 2})
        for (const Cell& c : cells)
            if (c.port == port) out.push_back(c);
    return out;
}

void expectSame(const std::vector<Cell>& got, const std::vector<Cell>& want,
                const std::string& reader) {
    ASSERT_EQ(got.size(), want.size()) << reader;
    const std::vector<Cell> a = byPort(got), b = byPort(want);
    int wrong = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].port != b[k].port || a[k].value != b[k].value) {
            if (++wrong <= 5)
                ADD_FAILURE() << reader << ": row " << k << " COM" << a[k].port
                              << " " << a[k].value << ", played COM"
                              << b[k].port << " " << b[k].value;
        }
    EXPECT_EQ(wrong, 0) << reader;
}

TEST(TaprecCsvReaders, PandasReadCsvGivesEveryByteRight) {
    RunOptions probe;
    probe.program = kPython;
    probe.args = {"-c", "import pandas"};
    probe.trace = false;
    if (access(kPython, X_OK) != 0 || runProgram(probe).status != 0)
        GTEST_SKIP() << "no python3-pandas (make deps installs it)";
    TempDir dir("taprec-pandas");
    const std::string file = dir.file("rec.csv");
    const std::vector<Cell> played = recordEveryValue(dir, file);
    if (HasFatalFailure()) return;
    // read_csv as it is, no option given; then each row's port, value and
    // hex as pandas took them, and the columns' types.
    RunOptions o;
    o.program = kPython;
    o.args = {"-c",
              "import sys, pandas\n"
              "df = pandas.read_csv(sys.argv[1])\n"
              "print(' '.join(f'{c}:{t}' for c, t in df.dtypes.items()))\n"
              "for r in df.itertuples():\n"
              "    print(r.port, r.value, r.hex, repr(r.time))\n",
              file};
    o.trace = false;
    const auto run = runProgram(o);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream in(run.out);
    std::string types;
    std::getline(in, types);
    EXPECT_EQ(types,
              "time:float64 port:object dir:object value:int64 hex:object");
    std::vector<Cell> got;
    std::string port, hex, time;
    unsigned value = 0;
    while (in >> port >> value >> hex >> time) {
        got.push_back({port == "COM1" ? 1 : port == "COM2" ? 2 : 0, value});
        EXPECT_EQ(hex, hexOf(value));
    }
    expectSame(got, played, "pandas");
}

// A flat spreadsheet's rows, each cell's type and value (a number's
// office:value, else its text).
struct SheetCell {
    std::string type, value;
};

std::vector<std::vector<SheetCell>> sheetRows(const std::string& xml) {
    std::vector<std::vector<SheetCell>> rows;
    auto attr = [](const std::string& tag, const std::string& name) {
        const std::size_t at = tag.find(" " + name + "=\"");
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + name.size() + 3;
        return tag.substr(from, tag.find('"', from) - from);
    };
    std::size_t at = 0;
    while ((at = xml.find("<table:table-row", at)) != std::string::npos) {
        const std::size_t end = xml.find("</table:table-row>", at);
        const std::string row = xml.substr(at, end - at);
        at = end;
        std::vector<SheetCell> cells;
        std::size_t c = 0;
        while ((c = row.find("<table:table-cell", c)) != std::string::npos) {
            const std::size_t tagEnd = row.find('>', c);
            const std::string tag = row.substr(c, tagEnd - c);
            SheetCell cell{attr(tag, "office:value-type"),
                           attr(tag, "office:value")};
            if (cell.value.empty()) {
                const std::size_t p = row.find("<text:p>", tagEnd);
                const std::size_t close = row.find("</text:p>", tagEnd);
                if (p != std::string::npos && close != std::string::npos &&
                    p < row.find("</table:table-cell>", tagEnd))
                    cell.value = row.substr(p + 8, close - p - 8);
            }
            cells.push_back(cell);
            c = tagEnd;
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST(TaprecCsvReaders, LibreOfficeCalcGivesEveryByteRight) {
    if (access(kSoffice, X_OK) != 0)
        GTEST_SKIP() << "no LibreOffice Calc (make deps installs "
                        "libreoffice-calc-nogui)";
    TempDir dir("taprec-calc");
    const std::string file = dir.file("rec.csv");
    const std::vector<Cell> played = recordEveryValue(dir, file);
    if (HasFatalFailure()) return;
    // Its own profile, so no user's settings and no other run's matter.
    RunOptions o;
    o.program = kSoffice;
    o.args = {"-env:UserInstallation=file://" + dir.file("profile"),
              "--headless",
              "--convert-to",
              "fods",
              "--outdir",
              dir.path,
              file};
    o.env = {{"HOME", dir.path}};
    o.trace = false;
    o.timeoutMs = 120000;
    const auto run = runProgram(o);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string xml = readWholeFile(dir.file("rec.fods"));
    ASSERT_FALSE(xml.empty()) << run.out << run.err;
    const auto rows = sheetRows(xml);
    ASSERT_GE(rows.size(), 513u);
    ASSERT_GE(rows[0].size(), 5u);
    EXPECT_EQ(rows[0][3].value, "value");
    EXPECT_EQ(rows[0][4].value, "hex");
    std::vector<Cell> got;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        const auto& r = rows[k];
        if (r.size() < 5 || r[0].value.empty()) continue;  // trailing rows
        SCOPED_TRACE("row " + std::to_string(k));
        // The value a number, the hex the text as written.
        EXPECT_EQ(r[3].type, "float");
        EXPECT_EQ(r[4].type, "string");
        const unsigned v = static_cast<unsigned>(
            std::stoul(r[3].value.empty() ? "999" : r[3].value));
        EXPECT_EQ(r[4].value, hexOf(v));
        got.push_back({r[1].value == "COM1"   ? 1
                       : r[1].value == "COM2" ? 2
                                              : 0,
                       v});
        if (HasFailure()) break;
    }
    expectSame(got, played, "LibreOffice");
}

}  // namespace

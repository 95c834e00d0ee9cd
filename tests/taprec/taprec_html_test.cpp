// taprec's html page in Debian's chromium, headless, driven through its
// DevTools protocol (tests/support/page_driver.py): a K-line session
// recorded live, and each case of the misbehaving-line table, written as a
// page, load with no console error, with one block and one table row a
// frames line, the rows the frames output's own lines, the marks and gaps
// where the frames put them; a click on a row brings its block into view,
// a click on a block shows its row, the keys go to the next mark, negative
// response and unanswered request, the filters keep the rows they name,
// and zooming in shows the bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "kline/frames_writer.h"
#include "kline/kwp_decoder.h"
#include "kline/kwp_names.h"
#include "linesim.h"
#include "modbus/modbus_decoder.h"
#include "support/files.h"
#include "support/kline_fault_cases.h"
#include "support/linesim_support.h"
#include "support/run_program.h"
#include "support/taprec_run.h"

namespace {

using linesim::test::TempDir;
using rte::test::readWholeFile;
using rte::test::RunResult;

constexpr const char* kChromium = "/usr/bin/chromium";

// What the driver gave: each eval's value, and every console error,
// exception or failure of the driver itself ("! " lines).
struct Page {
    RunResult run;
    std::vector<std::string> values;
    std::vector<std::string> problems;
};

Page drive(const TempDir& dir, const std::string& url,
           const std::vector<std::string>& commands) {
    rte::test::RunOptions o;
    o.program = "/usr/bin/python3";
    o.args = {std::string(RTE_SOURCE_DIR) + "/tests/support/page_driver.py",
              url, "1200", "700"};
    std::string script;
    for (const std::string& c : commands) script += c + "\n";
    o.script = script;
    o.scriptOnStdin = true;
    o.trace = false;
    o.cwd = dir.path;
    o.timeoutMs = 110000;
    Page p;
    p.run = rte::test::runProgram(o);
    for (const std::string& l : p.run.outLines()) {
        if (l.rfind("= ", 0) == 0)
            p.values.push_back(l.substr(2));
        else if (l.rfind("+ ", 0) == 0 && !p.values.empty())
            p.values.back() += "\n" + l.substr(2);
        else if (l.rfind("! ", 0) == 0)
            p.problems.push_back(l);
    }
    return p;
}

// The value of JS once the page has drawn its next frame.
std::string afterFrame(const std::string& js) {
    return "eval new Promise(function(r,j){requestAnimationFrame(function(){"
           "try{r(" +
           js + ");}catch(e){j(e);}});})";
}

// Every row of the table, in order, as the page shows them: scrolled
// through from the top, each row read from the element that shows it.
const std::string kTableRows =
    "eval (async function(){const d=document.getElementById('d');"
    "const got=new Map();d.scrollTop=0;"
    "for(;;){await new Promise(function(r){requestAnimationFrame(r);});"
    "for(const e of d.querySelectorAll('.r'))"
    "if(e.style.display!='none')got.set(+e.dataset.i,e.textContent);"
    "if(d.scrollTop+d.clientHeight>=d.scrollHeight-1)break;"
    "d.scrollTop+=d.clientHeight/2;}"
    "return Array.from(got.keys()).sort(function(a,b){return a-b;})"
    ".map(function(k){return k+' '+got.get(k);}).join('\\n');})()";

// The rows that have no block of their own when the view is their span.
const std::string kRowsWithoutBlock =
    "eval (function(){const bad=[];const bt=taprec.byteTime;"
    "for(let i=0;i<taprec.rows;i++){const r=taprec.row(i);"
    "taprec.view(r.a-bt-300,r.z+300);"
    "if(!taprec.painted().k.some(function(k){return k[0].length==1&&"
    "k[0][0]==i&&k[2]>0&&k[1]<taprec.width();}))bad.push(i);}"
    "return bad.join(',');})()";

// After the key "0" (the whole recording): the rows the blocks stand
// for, each once, and the marked rows.
const std::string kWholeBlocks =
    "taprec.painted().k.map(function(k){return k[0];}).flat()"
    ".sort(function(a,b){return a-b;}).join(',')";
const std::string kMarks =
    "taprec.painted().marks.slice().sort(function(a,b){return a-b;})"
    ".join(',')";

std::string indices(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(i);
    return s;
}

std::string joined(const std::vector<std::size_t>& v) {
    std::string s;
    for (std::size_t k = 0; k < v.size(); ++k)
        s += (k ? "," : "") + std::to_string(v[k]);
    return s;
}

// The table as kTableRows gives it, of these lines.
std::string numbered(const std::vector<std::string>& lines,
                     const std::vector<std::size_t>& which) {
    std::string s;
    for (std::size_t k = 0; k < which.size(); ++k)
        s += (k ? "\n" : "") + std::to_string(which[k]) + " " + lines[which[k]];
    return s;
}

std::vector<std::size_t> all(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

std::vector<std::size_t> marked(const std::vector<std::string>& lines) {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find('!') != std::string::npos) v.push_back(i);
    return v;
}

RunResult taprecFrom(const TempDir& dir, const std::string& from,
                     const std::string& to) {
    rte::test::RunOptions o;
    o.program = rte::test::binDir() + "/taprec";
    o.args = {"--from", from, "-o", to};
    o.cwd = dir.path;
    o.trace = false;
    return rte::test::runProgram(o);
}

std::vector<std::string> framesLines(const std::string& path) {
    std::vector<std::string> frames;
    for (const std::string& l : RunResult::lines(readWholeFile(path)))
        if (l.rfind('#', 0) != 0) frames.push_back(l);
    return frames;
}

// A recording's bytes as a csv keeps them, to the microsecond.
std::string csvOf(const std::vector<taprec::Byte>& bytes) {
    std::string csv = "time,port,dir,value,hex\n";
    for (const taprec::Byte& b : bytes) {
        const long long us = (b.time + 500) / 1000;
        char row[80];
        std::snprintf(row, sizeof row, "%lld.%06lld,COM%d,%c,%d,0x%02X\n",
                      us / 1000000, us % 1000000, b.port,
                      b.port == 1 ? 'R' : 'T', b.value, b.value);
        csv += row;
    }
    return csv;
}

// A filter's choice, as picking it in its list does.
std::string choose(const std::string& filter, const std::string& value) {
    return "eval (function(){const s=document.getElementById('" + filter +
           "');s.value='" + value +
           "';s.dispatchEvent(new Event('change'));return s.value;})()";
}

// The pointer moved onto row 3 of the page's timeline: at time T (JS of
// the row `r`, in microseconds) and DY pixels below its lane's top.
std::string pointAt(const std::string& t, const std::string& dy) {
    return "moveat (function(){const r=taprec.row(3);const v=taprec.view();"
           "const c=document.getElementById('t').getBoundingClientRect();"
           "return [c.left+((" +
           t + ")-v[0])/(v[1]-v[0])*taprec.width(),c.top+taprec.lanes[r.p-1]+" +
           dy + "];})()";
}

#define SKIP_WITHOUT_CHROMIUM()         \
    if (::access(kChromium, X_OK) != 0) \
    GTEST_SKIP() << "chromium is not installed (make deps installs it)"

// A tester that sends its request's bytes too close together (P4 below
// 5 ms) and a unit that answers too late (P2 above 50 ms): each such
// line is marked, and only those; each gap is written with its time, the
// one past its limit in red; n and p go from mark to mark.
TEST(TaprecHtml, EachTimePastALimitIsMarkedOnTheTimeline) {
    SKIP_WITHOUT_CHROMIUM();
    TempDir dir;
    std::string csv = "time,port,dir,value,hex\n";
    auto rows = [&csv](double t, const char* com, std::vector<int> bytes,
                       double step) {
        for (int b : bytes) {
            char row[64];
            std::snprintf(row, sizeof row, "%.6f,%s,%c,%d,0x%02X\n", t, com,
                          com[3] == '1' ? 'R' : 'T', b, b);
            csv += row;
            t += step;
        }
    };
    rows(0.100, "COM1", {0x82, 0x10, 0xF1, 0x3E, 0x01, 0xC2}, 0.007);  // P4 7
    rows(0.175, "COM2", {0x81, 0xF1, 0x10, 0x7E, 0x00}, 0.001);        // P2 40
    rows(0.300, "COM1", {0x82, 0x10, 0xF1, 0x3E, 0x01, 0xC2}, 0.001);  // P4 0
    rows(0.420, "COM2", {0x81, 0xF1, 0x10, 0x7E, 0x00}, 0.001);  // P2 ~114
    ASSERT_TRUE(rte::test::writeWholeFile(dir.file("r.csv"), csv));
    ASSERT_EQ(taprecFrom(dir, "r.csv", "r.html").status, 0);
    ASSERT_EQ(taprecFrom(dir, "r.csv", "r.frames").status, 0);
    const std::vector<std::string> frames = framesLines(dir.file("r.frames"));
    ASSERT_EQ(frames.size(), 4u);
    const Page page = drive(
        dir, "file://" + dir.file("r.html"),
        {"eval document.body.dataset.ready", "key 0", afterFrame(kMarks),
         afterFrame("JSON.stringify(taprec.painted().gaps)"), "key n",
         "eval taprec.selected()", "key n", "eval taprec.selected()", "key n",
         "eval taprec.selected()", "key p", "eval taprec.selected()",
         // The pointer in the late answer's gap, then on its block.
         "eval taprec.view(0,500000).join()",
         pointAt("r.a-taprec.byteTime-r.g[1]/2", "0"),
         "eval document.getElementById('o').textContent",
         pointAt("(r.a+r.z)/2", "taprec.frameHeight/2"),
         "eval document.getElementById('o').textContent"});
    ASSERT_EQ(page.run.status, 0) << page.run.describe();
    EXPECT_TRUE(page.problems.empty()) << page.problems.front();
    ASSERT_EQ(page.values.size(), 10u) << page.run.out;
    EXPECT_EQ(page.values[0], "4");
    // The second request's P4 and the second answer's P2.
    EXPECT_EQ(page.values[1], joined(marked(frames)));
    EXPECT_EQ(page.values[1], "2,3");
    // The gaps before the answers and before the second request, each
    // with the time its frames line gives, the late answer's past its
    // limit.
    for (const auto& [row, name, past] :
         std::vector<std::tuple<int, std::string, int>>{
             {1, "P2", 0}, {2, "P3", 0}, {3, "P2", 1}}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            frames[row], m, std::regex(" " + name + " (\\d+)\\.(\\d) ")))
            << frames[row];
        EXPECT_NE(
            page.values[2].find("[" + std::to_string(row) + ",\"" + name + " " +
                                std::string(m[1]) + "," + std::string(m[2]) +
                                " ms\"," + std::to_string(past) + "]"),
            std::string::npos)
            << page.values[2];
    }
    // n, n, n (around to the first), p.
    EXPECT_EQ(std::vector<std::string>(page.values.begin() + 3,
                                       page.values.begin() + 7),
              (std::vector<std::string>{"2", "3", "2", "3"}));
    // Under the pointer: the time, and the gap it is in, named, with the
    // time its frames line gives and past its limit; on the block, the
    // frame's label and its longest gap inside.
    std::smatch late;
    ASSERT_TRUE(
        std::regex_search(frames[3], late, std::regex(" P2 (\\d+)\\.(\\d) ")));
    EXPECT_NE(page.values[8].find("temps 0,"), std::string::npos)
        << page.values[8];
    EXPECT_NE(
        page.values[8].find("interval P2 " + std::string(late[1]) + "," +
                            std::string(late[2]) + " ms (fora dels límits)"),
        std::string::npos)
        << page.values[8];
    EXPECT_NE(page.values[9].find("TesterPresent + \u00b7 P1 "),
              std::string::npos)
        << page.values[9];
}

// linesim's K-line session, recorded until its negative answer has come
// (the response-code filter is tried on it).
TEST(TaprecHtml, AKLineSessionsPageLoadsWithABlockAndARowAFrame) {
    SKIP_WITHOUT_CHROMIUM();
    TempDir dir;
    auto line = linesim::test::openLine(dir);
    ASSERT_TRUE(line);
    linesim::Player player(*line, linesim::test::scenario("kline"));
    rte::test::TaprecRun rec(
        dir.path, {"--com1", line->path(1), "--com2", line->path(2), "-o",
                   dir.file("live.csv")});
    ASSERT_TRUE(rec.ok());
    // Until the unit's negative answer and the byte after its checksum
    // are in (its third round, or its eighth when the recording began
    // late).
    const std::regex refused(
        "COM2,T,127,0x7F\n[^\n]*COM2,T,33,0x21\n[^\n]*COM2,T,18,0x12\n"
        "[^\n]*\n[^\n]*\n");
    ASSERT_TRUE(rec.waitFor(
        [&] {
            return std::regex_search(readWholeFile(dir.file("live.csv")),
                                     refused);
        },
        30000))
        << rec.err();
    rec.signal(SIGTERM);
    ASSERT_EQ(rec.finish(), 0) << rec.err();
    player.stop();
    for (const char* out : {"live.html", "live.frames"}) {
        const RunResult r = taprecFrom(dir, "live.csv", out);
        ASSERT_EQ(r.status, 0) << r.describe();
    }
    const std::vector<std::string> frames =
        framesLines(dir.file("live.frames"));
    ASSERT_GE(frames.size(), 10u);
    const std::size_t last = frames.size() - 1;

    const std::string page = readWholeFile(dir.file("live.html"));
    // Nothing fetched: no source or link to load, and a policy that
    // forbids any.
    EXPECT_EQ(page.find(" src="), std::string::npos);
    EXPECT_EQ(page.find(" href="), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);

    const std::string lastRow = "document.querySelector('#d .r[data-i=\"" +
                                std::to_string(last) + "\"]')";
    const std::string lastBlockInView =
        "taprec.painted().k.some(function(k){return k[0].indexOf(" +
        std::to_string(last) + ")>=0&&k[2]>0&&k[1]<taprec.width();})";
    const Page p = drive(
        dir, "file://" + dir.file("live.html"),
        {"eval "
         "document.body.dataset.ready+'|'+(document.body.dataset.error||'')",
         kTableRows, kRowsWithoutBlock, "key 0", afterFrame(kWholeBlocks),
         afterFrame(kMarks),
         // At the whole recording no byte has room for its hex.
         afterFrame("taprec.painted().hex.length"),
         // Zoomed in by the wheel on a frame's first byte until it and the
         // next show their hex (the driver fails after 200 turns).
         "wheeluntil -100 (function(){let i=0;while(taprec.row(i).v!='ok')"
         "++i;const r=taprec.row(i);const v=taprec.view();const c=document."
         "getElementById('t').getBoundingClientRect();return [c.left+(r.a-"
         "taprec.byteTime/2-v[0])/(v[1]-v[0])*taprec.width(),c.top+taprec."
         "lanes[r.p-1]+40];})();;taprec.painted().hex.some(function(h){"
         "return h.indexOf(' ')>=0;})",
         afterFrame("taprec.painted().hex.join('|')"),
         // A click on the last row, out of view, brings its block in.
         "eval taprec.view(0,50000).join(',')", afterFrame(lastBlockInView),
         "eval (function(){const d=document.getElementById('d');"
         "d.scrollTop=d.scrollHeight;return 1;})()",
         "clickat new Promise(function(r){requestAnimationFrame(function(){"
         "const b=" +
             lastRow +
             ".getBoundingClientRect();"
             "r([b.left+40,b.top+b.height/2]);});})",
         afterFrame("taprec.selected()+'|'+" + lastBlockInView),
         // A click on the first block shows its row, picked out.
         "key 0",
         "clickat new Promise(function(r){requestAnimationFrame(function(){"
         "const k=taprec.painted().k.find(function(k){return k[0][0]==0;});"
         "const c=document.getElementById('t').getBoundingClientRect();"
         "r([c.left+(k[1]+k[2])/2,c.top+taprec.lanes[taprec.row(0).p-1]+"
         "taprec.frameHeight/2]);});})",
         afterFrame("taprec.selected()+'|'+(function(){const d="
                    "document.getElementById('d');const e=document."
                    "querySelector('#d .r[data-i=\"0\"]');return e&&e."
                    "classList.contains('on')&&e.offsetTop>=d.scrollTop&&e."
                    "offsetTop<d.scrollTop+d.clientHeight;})()"),
         // Catalan first; English at the button.
         "eval document.documentElement.lang+'|'+document.getElementById('k')"
         ".textContent",
         "clickat (function(){const b=document.getElementById('lang')"
         ".getBoundingClientRect();return [b.left+5,b.top+5];})()",
         "eval document.documentElement.lang+'|'+document.getElementById('k')"
         ".textContent",
         // Each filter alone, then none.
         choose("fs", "2"), kTableRows, choose("fs", ""),
         choose("fv", "ReadDataByLocalIdentifier"), kTableRows,
         choose("fv", ""),
         choose("fc", "subFunctionNotSupported-invalidFormat"), kTableRows,
         choose("fc", ""), choose("fm", "neg"), kTableRows, choose("fm", "m"),
         kTableRows, choose("fm", ""), kTableRows});
    ASSERT_EQ(p.run.status, 0) << p.run.describe();
    EXPECT_TRUE(p.problems.empty()) << p.problems.front();
    ASSERT_GE(p.values.size(), 14u) << p.run.out;
    EXPECT_EQ(p.values[0], std::to_string(frames.size()) + "|");
    // The rows, in order, are the frames output's lines.
    EXPECT_EQ(p.values[1], numbered(frames, all(frames.size())));
    // Each row has a block of its own on its span; at the whole
    // recording every row is in exactly one block, the marks on the lines
    // with a time past a limit.
    EXPECT_EQ(p.values[2], "");
    EXPECT_EQ(p.values[3], indices(frames.size()));
    EXPECT_EQ(p.values[4], joined(marked(frames)));
    EXPECT_EQ(p.values[5], "0");
    // The bytes shown are bytes of the recording's bursts, in order.
    ASSERT_NE(p.values[6], "");
    std::vector<std::string> bursts;
    const std::regex burst("\\{\"b\":\\d,\"x\":\"([0-9A-F]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), burst);
         it != std::sregex_iterator(); ++it)
        bursts.push_back((*it)[1]);
    ASSERT_FALSE(bursts.empty());
    for (const std::string& shown : RunResult::lines(
             std::regex_replace(p.values[6], std::regex("\\|"), "\n"))) {
        const std::string hex = std::regex_replace(shown, std::regex(" "), "");
        EXPECT_TRUE(std::any_of(bursts.begin(), bursts.end(),
                                [&hex](const std::string& b) {
                                    return b.find(hex) != std::string::npos;
                                }))
            << shown;
    }
    // Several bytes side by side at that zoom.
    EXPECT_NE(p.values[6].find(' '), std::string::npos) << p.values[6];
    EXPECT_EQ(p.values[7], "0,50000");
    EXPECT_EQ(p.values[8], "false");  // the last block, out of view
    EXPECT_EQ(p.values[10], std::to_string(last) + "|true");
    EXPECT_EQ(p.values[11], "0|true");
    EXPECT_EQ(p.values[12].substr(0, 3), "ca|");
    EXPECT_NE(p.values[12].find("desplaçar"), std::string::npos);
    EXPECT_EQ(p.values[13].substr(0, 3), "en|");
    EXPECT_NE(p.values[13].find("drag or"), std::string::npos);
    // The filters: the unit's side, a service (its requests, answers and
    // refusals), a response code, the negative responses, the marks.
    auto rowsWhere =
        [&frames](const std::function<bool(const std::string&)>& f) {
            std::vector<std::size_t> v;
            for (std::size_t i = 0; i < frames.size(); ++i)
                if (f(frames[i])) v.push_back(i);
            return numbered(frames, v);
        };
    auto holds = [](const char* what) {
        return [what](const std::string& l) {
            return l.find(what) != std::string::npos;
        };
    };
    const std::vector<std::string> filtered = {
        rowsWhere([](const std::string& l) {
            return std::regex_search(l, std::regex("^ *[0-9.]+ T "));
        }),
        rowsWhere(holds("ReadDataByLocalIdentifier")),
        rowsWhere(holds("subFunctionNotSupported-invalidFormat")),
        rowsWhere(holds("NegativeResponse")),
        rowsWhere(holds("!")),
        numbered(frames, all(frames.size()))};
    // (Each choice's own value comes before the rows it leaves.)
    ASSERT_EQ(p.values.size(), 29u);
    const std::size_t rowsAt[] = {15, 18, 21, 24, 26, 28};
    for (std::size_t k = 0; k < filtered.size(); ++k)
        EXPECT_EQ(p.values[rowsAt[k]], filtered[k]) << "filter " << k;
    // The session has rows each filter leaves out, and keeps.
    EXPECT_NE(filtered[2], "");
    EXPECT_NE(filtered[1], filtered[5]);
}

// What the decoder makes of a case's bytes taken to the microsecond, as
// `taprec --from` reads them from their csv: the events, and the request
// left unanswered at the end.
struct Decoded {
    std::vector<taprec::kwp::Event> events;
    taprec::Nanos unansweredAtEnd = -1;
};

Decoded decodeAsFromCsv(const std::vector<taprec::Byte>& bytes) {
    Decoded d;
    taprec::kwp::Decoder dec(
        kline_test::kByte,
        [&d](const taprec::kwp::Event& e) { d.events.push_back(e); });
    taprec::Nanos end = 0;
    for (taprec::Byte b : bytes) {
        b.time = (b.time + 500) / 1000 * 1000;
        dec.add(b, false);
        end = b.time;
    }
    dec.end(end);
    d.unansweredAtEnd = dec.unansweredAtEnd().at;
    return d;
}

class TaprecHtmlFaults : public testing::TestWithParam<kline_test::FaultCase> {
};

// Each case of the misbehaving-line table as a page: its rows the frames
// lines, a block each, the marks where the lines are marked, every gap
// written with the decoder's time (red where past its limit), and the
// keys going to each negative response and unanswered request in turn.
TEST(TaprecHtml, EachCaseOfTheMisbehavingLineTableShowsAsItsFrames) {
    SKIP_WITHOUT_CHROMIUM();
    TempDir dir;
    const std::vector<kline_test::FaultCase> cases = kline_test::faultCases();
    std::vector<std::string> commands;
    std::vector<std::vector<std::string>> frames;
    std::vector<Decoded> decoded;
    std::vector<std::vector<std::size_t>> negs, unans;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string name = "case" + std::to_string(n);
        ASSERT_TRUE(rte::test::writeWholeFile(dir.file(name + ".csv"),
                                              csvOf(cases[n].line.bytes)));
        ASSERT_EQ(taprecFrom(dir, name + ".csv", name + ".html").status, 0);
        ASSERT_EQ(taprecFrom(dir, name + ".csv", name + ".frames").status, 0);
        frames.push_back(framesLines(dir.file(name + ".frames")));
        decoded.push_back(decodeAsFromCsv(cases[n].line.bytes));
        const auto& ev = decoded.back().events;
        ASSERT_EQ(ev.size(), frames.back().size()) << cases[n].what;
        // The rows of negative responses and of unanswered requests.
        std::vector<std::size_t> neg, un;
        std::vector<taprec::Nanos> unanswered;
        for (const auto& e : ev)
            if (e.frame.unansweredBefore >= 0)
                unanswered.push_back(e.frame.unansweredBefore);
        if (decoded.back().unansweredAtEnd >= 0)
            unanswered.push_back(decoded.back().unansweredAtEnd);
        for (std::size_t i = 0; i < ev.size(); ++i) {
            if (ev[i].kind == taprec::kwp::EventKind::frame &&
                ev[i].frame.checksumOk &&
                ev[i].frame.sid == taprec::kwp::kNegativeResponse)
                neg.push_back(i);
            if ((ev[i].kind == taprec::kwp::EventKind::frame ||
                 ev[i].kind == taprec::kwp::EventKind::cut) &&
                std::find(unanswered.begin(), unanswered.end(), ev[i].at) !=
                    unanswered.end())
                un.push_back(i);
        }
        auto inTime = [&ev](std::vector<std::size_t>& v) {
            std::stable_sort(v.begin(), v.end(), [&ev](auto x, auto y) {
                return ev[x].at < ev[y].at;
            });
        };
        inTime(neg);
        inTime(un);
        negs.push_back(neg);
        unans.push_back(un);
    }
    for (std::size_t n = 0; n < cases.size(); ++n) {
        if (n)
            commands.push_back("open file://" +
                               dir.file("case" + std::to_string(n) + ".html"));
        commands.push_back(
            "eval document.body.dataset.ready+'|'+(document.body.dataset."
            "error||'')");
        commands.push_back(kTableRows);
        commands.push_back(kRowsWithoutBlock);
        commands.push_back("key 0");
        commands.push_back(afterFrame(kMarks));
        // Each row's gap, on a view of the gap and the row.
        commands.push_back(
            "eval (function(){const out=[];const bt=taprec.byteTime;"
            "for(let i=0;i<taprec.rows;i++){const r=taprec.row(i);if(!r.g)"
            "continue;taprec.view(r.a-bt-r.g[1]-100,r.a-bt+100);const g="
            "taprec.painted().gaps.find(function(g){return g[0]==i;});"
            "out.push(i+' '+(g?g[1]+' '+g[2]:'none'));}return out.join("
            "'\\n');})()");
        for (const char* key : {"e", "u"}) {
            const auto& list = std::string(key) == "e" ? negs[n] : unans[n];
            // From nothing picked.
            commands.push_back("key Escape");
            for (std::size_t k = 0; k <= list.size(); ++k) {
                commands.push_back(std::string("key ") + key);
                commands.push_back("eval taprec.selected()");
            }
        }
    }
    const Page p = drive(dir, "file://" + dir.file("case0.html"), commands);
    ASSERT_EQ(p.run.status, 0) << p.run.describe();
    EXPECT_TRUE(p.problems.empty()) << p.problems.front();
    std::size_t at = 0;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].what);
        const auto& f = frames[n];
        const auto& ev = decoded[n].events;
        ASSERT_GE(p.values.size(), at + 5);
        EXPECT_EQ(p.values[at], std::to_string(f.size()) + "|");
        EXPECT_EQ(p.values[at + 1], numbered(f, all(f.size())));
        EXPECT_EQ(p.values[at + 2], "");
        EXPECT_EQ(p.values[at + 3], joined(marked(f)));
        // The gaps: the decoder's name and time, the comma Catalan
        // writes; past its limit or not.  A gap under 20 us has no room
        // for its words even at the finest zoom.
        std::vector<std::string> gaps;
        for (std::size_t i = 0; i < ev.size(); ++i) {
            const taprec::kwp::Measure& g = ev[i].frame.gapBefore;
            if (!g.measured()) continue;
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.1f",
                          static_cast<double>(g.value) / 1e6);
            std::string text = ms;
            text[text.find('.')] = ',';
            gaps.push_back(
                std::to_string(i) + " " +
                (g.value < 20000
                     ? std::string("none")
                     : std::string(taprec::kwp::limit(g.which).name) + " " +
                           text + " ms " + (g.exceeded() ? "1" : "0")));
        }
        std::string want;
        for (const std::string& g : gaps)
            want += (want.empty() ? "" : "\n") + g;
        EXPECT_EQ(p.values[at + 4], want);
        at += 5;
        for (const auto* list : {&negs[n], &unans[n]}) {
            std::vector<std::string> got, expect;
            for (std::size_t k = 0; k <= list->size(); ++k) {
                ASSERT_LT(at, p.values.size());
                got.push_back(p.values[at++]);
                // In time order, then around to the first; nothing to go
                // to leaves nothing picked.
                expect.push_back(
                    list->empty() ? std::string("-1")
                                  : std::to_string((*list)[k % list->size()]));
            }
            EXPECT_EQ(got, expect);
        }
    }
    EXPECT_EQ(at, p.values.size());
    // The table has both kinds the keys go to.
    EXPECT_TRUE(std::any_of(negs.begin(), negs.end(),
                            [](const auto& v) { return !v.empty(); }));
    EXPECT_TRUE(std::any_of(unans.begin(), unans.end(),
                            [](const auto& v) { return !v.empty(); }));
}

// A Modbus master's requests on COM1 and the slaves' answers on COM2, at
// 9600 baud: answered, refused with an exception, unanswered (a time-out),
// answered.  The page of it has a row and a block for each line of the
// modbus output, e goes to the exception and u to the unanswered request
// and its wait.
TEST(TaprecHtml, AModbusPageShowsEachFrameAndTimeOut) {
    SKIP_WITHOUT_CHROMIUM();
    TempDir dir;
    std::vector<taprec::Byte> bytes;
    taprec::Nanos t = 100'000'000;
    auto send = [&](int port, std::vector<std::uint8_t> f, taprec::Nanos gap) {
        const std::uint16_t crc = taprec::modbus::crc16(f);
        f.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        f.push_back(static_cast<std::uint8_t>(crc >> 8));
        t += gap;
        for (const std::uint8_t b : f) {
            t += 1'146'000;
            bytes.push_back({t, static_cast<std::uint8_t>(port), b});
        }
    };
    const std::vector<std::uint8_t> read = {1, 3, 0, 0x6B, 0, 3};
    send(1, read, 0);
    send(2, {1, 3, 6, 0, 1, 0, 2, 0, 3}, 20'000'000);
    send(1, read, 100'000'000);
    send(2, {1, 0x83, 2}, 20'000'000);
    send(1, {2, 3, 0, 0x6B, 0, 3}, 100'000'000);
    send(1, {1, 6, 0, 1, 0, 3}, 1'500'000'000);
    send(2, {1, 6, 0, 1, 0, 3}, 20'000'000);
    ASSERT_TRUE(rte::test::writeWholeFile(dir.file("m.csv"), csvOf(bytes)));
    for (const char* out : {"m.mbus", "m.mbus.html"}) {
        rte::test::RunOptions o;
        o.program = rte::test::binDir() + "/taprec";
        o.args = {"--from", "m.csv", "--baud", "9600", "-o", out};
        o.cwd = dir.path;
        o.trace = false;
        const RunResult r = rte::test::runProgram(o);
        ASSERT_EQ(r.status, 0) << r.describe();
    }
    const std::vector<std::string> lines = framesLines(dir.file("m.mbus"));
    ASSERT_EQ(lines.size(), 8u);
    std::vector<std::size_t> exception, unanswered;
    std::string timedOutAt;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("exception") != std::string::npos)
            exception.push_back(i);
        if (lines[i].find("time-out") != std::string::npos)
            timedOutAt = lines[i].substr(0, lines[i].find(" R "));
    }
    ASSERT_FALSE(timedOutAt.empty());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(timedOutAt, 0) == 0) unanswered.push_back(i);
    ASSERT_EQ(exception.size(), 1u);
    ASSERT_EQ(unanswered.size(), 2u);  // the request, then its wait
    const Page p = drive(
        dir, "file://" + dir.file("m.mbus.html"),
        {"eval document.body.dataset.ready", kTableRows, kRowsWithoutBlock,
         "key 0", afterFrame(kMarks), "key e", "eval taprec.selected()",
         "key Escape", "key u", "eval taprec.selected()", "key u",
         "eval taprec.selected()", "key u", "eval taprec.selected()"});
    ASSERT_EQ(p.run.status, 0) << p.run.describe();
    EXPECT_TRUE(p.problems.empty()) << p.problems.front();
    ASSERT_EQ(p.values.size(), 8u) << p.run.out;
    EXPECT_EQ(p.values[0], "8");
    EXPECT_EQ(p.values[1], numbered(lines, all(lines.size())));
    EXPECT_EQ(p.values[2], "");
    EXPECT_EQ(p.values[3], joined(marked(lines)));
    EXPECT_NE(p.values[3], "");
    EXPECT_EQ(p.values[4], std::to_string(exception[0]));
    EXPECT_EQ(std::vector<std::string>(p.values.begin() + 5, p.values.end()),
              (std::vector<std::string>{std::to_string(unanswered[0]),
                                        std::to_string(unanswered[1]),
                                        std::to_string(unanswered[0])}));
}

}  // namespace

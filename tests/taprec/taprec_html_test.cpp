// taprec's html page in Debian's chromium, headless: a K-line session
// recorded live and written as a page loads with no error, with one block
// and one row a frame line, the rows the frames output's own lines, and
// the bytes shown when the view is zoomed in on one burst.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "linesim.h"
#include "support/files.h"
#include "support/linesim_support.h"
#include "support/run_program.h"
#include "support/taprec_run.h"

namespace {

using linesim::test::TempDir;
using rte::test::readWholeFile;
using rte::test::RunResult;

constexpr const char* kChromium = "/usr/bin/chromium";

// The page after its scripts ran, as chromium's DOM holds it.
RunResult dumpDom(const TempDir& dir, const std::string& url) {
    rte::test::RunOptions o;
    o.program = kChromium;
    o.args = {"--headless",
              "--disable-gpu",
              "--disable-quic",
              "--no-first-run",
              "--disable-background-networking",
              "--disable-component-update",
              "--disable-sync",
              "--user-data-dir=" + dir.file("profile"),
              "--enable-logging=stderr",
              "--v=0",
              "--window-size=1200,700",
              "--dump-dom",
              url};
    // Its sandbox does not start as root.
    if (::geteuid() == 0) o.args.insert(o.args.begin(), "--no-sandbox");
    o.trace = false;
    o.cwd = dir.path;
    o.timeoutMs = 90000;
    return rte::test::runProgram(o);
}

std::size_t count(const std::string& text, const std::regex& re) {
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re),
                      std::sregex_iterator()));
}

std::string unescaped(std::string s) {
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos;
             at += to.size())
            s.replace(at, from.size(), to);
    }
    return s;
}

// A tester that sends its request's bytes too close together (P4 below
// 5 ms) and a unit that answers too late (P2 above 50 ms): each such
// line is marked, and only those.
TEST(TaprecHtml, EachTimePastALimitIsMarkedOnTheTimeline) {
    if (::access(kChromium, X_OK) != 0)
        GTEST_SKIP() << "chromium is not installed (make deps installs it)";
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
    rte::test::RunOptions o;
    o.program = rte::test::binDir() + "/taprec";
    o.args = {"--from", "r.csv", "-o", "r.html"};
    o.cwd = dir.path;
    o.trace = false;
    ASSERT_EQ(rte::test::runProgram(o).status, 0);
    const RunResult dom = dumpDom(dir, "file://" + dir.file("r.html"));
    ASSERT_EQ(dom.status, 0) << dom.describe();
    EXPECT_NE(dom.out.find("data-ready=\"4\""), std::string::npos) << dom.out;
    // The second request's P4 and the second answer's P2.
    const std::regex mark("<path class=\"m\" data-i=\"(\\d+)\"");
    std::vector<std::string> at;
    for (auto it = std::sregex_iterator(dom.out.begin(), dom.out.end(), mark);
         it != std::sregex_iterator(); ++it)
        at.push_back((*it)[1]);
    EXPECT_EQ(at, (std::vector<std::string>{"2", "3"})) << dom.out;
}

TEST(TaprecHtml, AKLineSessionsPageLoadsWithABlockAndARowAFrame) {
    if (::access(kChromium, X_OK) != 0)
        GTEST_SKIP() << "chromium is not installed (make deps installs it)";
    TempDir dir;
    auto line = linesim::test::openLine(dir);
    ASSERT_TRUE(line);
    linesim::Player player(*line, linesim::test::scenario("kline"));
    rte::test::TaprecRun rec(dir.path,
                             {"--com1", line->path(1), "--com2", line->path(2),
                              "--seconds", "2", "-o", dir.file("live.csv")});
    ASSERT_TRUE(rec.ok());
    ASSERT_EQ(rec.finish(), 0) << rec.err();
    player.stop();
    for (const char* out : {"live.html", "live.frames"}) {
        rte::test::RunOptions o;
        o.program = rte::test::binDir() + "/taprec";
        o.args = {"--from", "live.csv", "-o", out};
        o.cwd = dir.path;
        o.trace = false;
        const RunResult r = rte::test::runProgram(o);
        ASSERT_EQ(r.status, 0) << r.describe();
    }
    std::vector<std::string> frames;
    for (const std::string& l :
         RunResult::lines(readWholeFile(dir.file("live.frames"))))
        if (l.rfind('#', 0) != 0) frames.push_back(l);
    ASSERT_GE(frames.size(), 10u);

    const std::string page = readWholeFile(dir.file("live.html"));
    // Nothing fetched: no source or link to load, and a policy that
    // forbids any.
    EXPECT_EQ(page.find(" src="), std::string::npos);
    EXPECT_EQ(page.find(" href="), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);

    const RunResult dom = dumpDom(dir, "file://" + dir.file("live.html"));
    ASSERT_EQ(dom.status, 0) << dom.describe();
    EXPECT_EQ(dom.out.find("data-error"), std::string::npos) << dom.out;
    EXPECT_NE(
        dom.out.find("data-ready=\"" + std::to_string(frames.size()) + "\""),
        std::string::npos);
    EXPECT_EQ(dom.err.find(":CONSOLE("), std::string::npos) << dom.err;
    EXPECT_EQ(count(dom.out, std::regex("<rect class=\"k ")), frames.size());
    // The rows, in order, are the frames output's lines.
    const std::regex row("<div class=\"r[^>]*>([^<]*)</div>");
    std::vector<std::string> rows;
    for (auto it = std::sregex_iterator(dom.out.begin(), dom.out.end(), row);
         it != std::sregex_iterator(); ++it)
        rows.push_back(unescaped((*it)[1]));
    EXPECT_EQ(rows, frames);
    // A mark on the timeline for each line with a time past a limit.
    const auto marked = std::count_if(
        frames.begin(), frames.end(),
        [](const std::string& l) { return l.find('!') != std::string::npos; });
    EXPECT_EQ(count(dom.out, std::regex("<path class=\"m\"")),
              static_cast<std::size_t>(marked));
    // At the whole recording no burst has room for its bytes; on the
    // first burst's own span, its bytes are shown.
    EXPECT_EQ(dom.out.find("class=\"hex\""), std::string::npos);
    std::smatch first;
    ASSERT_TRUE(std::regex_search(
        page, first,
        std::regex("<i class=\"b\" data-p=\"\\d\" data-a=\"(\\d+)\" "
                   "data-z=\"(\\d+)\" data-h=\"([0-9A-F ]*)\"")));
    const long long a = std::stoll(first[1]), z = std::stoll(first[2]);
    const RunResult zoomed = dumpDom(dir, "file://" + dir.file("live.html") +
                                              "#t=" + std::to_string(a - 200) +
                                              "," + std::to_string(z + 200));
    ASSERT_EQ(zoomed.status, 0) << zoomed.describe();
    EXPECT_NE(zoomed.out.find(">" + std::string(first[3]) + "</text>"),
              std::string::npos)
        << first[3];
}

}  // namespace

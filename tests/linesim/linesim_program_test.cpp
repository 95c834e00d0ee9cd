// The linesim program: arguments, the paths it prints, clean-up on a
// signal, and a monitor capture of what it replays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "linesim.h"
#include "support/files.h"
#include "support/linesim_support.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/spawn.h"
#include "version_text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace linesim::test;
using linesim::Player;
using linesim::Record;
using rte::test::writeWholeFile;

namespace {

std::string linesimPath() { return rte::test::binDir() + "/linesim"; }

rte::test::RunResult runLinesim(const std::vector<std::string>& args) {
    rte::test::RunOptions o;
    o.program = linesimPath();
    o.args = args;
    o.trace = false;
    o.timeoutMs = 10000;
    return rte::test::runProgram(o);
}

// linesim running in the background, its stdout read line by line; with
// `withInput` its standard input is a pipe the test writes to.
class LiveSim {
public:
    explicit LiveSim(const std::vector<std::string>& args,
                     bool withInput = false) {
        int o[2], e[2], i[2] = {-1, -1};
        if (withInput && pipe2(i, O_CLOEXEC) != 0) return;
        if (pipe2(o, O_CLOEXEC) != 0) return;
        if (pipe2(e, O_CLOEXEC) != 0) {
            ::close(o[0]);
            ::close(o[1]);
            return;
        }
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), linesimPath());
        child_.start({.argv = argv,
                      .in = i[0] >= 0 ? i[0] : rte::test::Spawn::kInherit,
                      .out = o[1],
                      .err = e[1]});
        ::close(o[1]);
        ::close(e[1]);
        if (i[0] >= 0) ::close(i[0]);
        in_ = i[1];
        out_ = o[0];
        err_ = e[0];
    }
    ~LiveSim() {
        child_.end(SIGKILL);
        closeInput();
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    bool started() const { return child_.pid() > 0; }

    bool input(std::string_view text) {
        return in_ >= 0 && ::write(in_, text.data(), text.size()) ==
                               static_cast<ssize_t>(text.size());
    }
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // One line of stdout, without its '\n'; waits at most 10 s.
    std::string readLine() {
        std::string s;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) continue;
            char c;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return s;
            s += c;
        }
        return s;
    }

    // Sends `sig` and waits at most 10 s for the end; the exit status
    // (0..255), or -1 when a signal ended it or it did not end (it is
    // then killed).
    int stop(int sig) {
        child_.signal(sig);
        if (!child_.wait(10000)) {
            child_.end(SIGKILL);
            return -1;
        }
        return child_.exitCode();
    }

    std::string errText() {
        std::string s;
        char buf[512];
        ssize_t n;
        while ((n = ::read(err_, buf, sizeof buf)) > 0) s.append(buf, buf + n);
        return s;
    }

private:
    rte::test::Spawn child_;
    int in_ = -1, out_ = -1, err_ = -1;
};

// Waits (looking every 10 ms) until a link points at nothing; false when
// it still reaches something after 5 s.
bool gone(const std::string& link) {
    for (int k = 0; k < 500; ++k) {
        struct stat st {};
        if (::stat(link.c_str(), &st) != 0 && errno == ENOENT) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool exitedWith(int status, int code) { return status >= 0 && status == code; }

}  // namespace

TEST(LinesimProgram, PrintsPathsPlaysAndCleansUpOnSignal) {
    for (bool ownDir : {false, true}) {
        SCOPED_TRACE(ownDir);
        TempDir base;
        std::vector<std::string> args;
        if (ownDir) args = {"--dir", base.file("line")};
        args.push_back("kline");
        LiveSim sim(args);
        ASSERT_TRUE(sim.started());
        const std::string l1 = sim.readLine(), l2 = sim.readLine();
        ASSERT_EQ(l1.rfind("COM1 /", 0), 0u) << l1;
        ASSERT_EQ(l2.rfind("COM2 /", 0), 0u) << l2;
        const std::string p1 = l1.substr(5), p2 = l2.substr(5);
        const std::string d = fs::path(p1).parent_path().string();
        if (ownDir) {
            EXPECT_EQ(d, base.file("line"));
        }
        EXPECT_EQ(fs::path(p2).parent_path().string(), d);
        EXPECT_EQ(fs::path(p1).filename(), "com1");
        EXPECT_EQ(fs::path(p2).filename(), "com2");
        EXPECT_TRUE(isLink(p1));
        EXPECT_TRUE(isLink(p2));
        {
            Port com1(p1);
            EXPECT_FALSE(com1.read(1).empty()) << "kline plays on COM1";
        }
        EXPECT_TRUE(exitedWith(sim.stop(SIGTERM), 0));
        EXPECT_EQ(sim.errText(), "");
        EXPECT_FALSE(exists(p1));
        EXPECT_FALSE(exists(p2));
        EXPECT_FALSE(exists(d)) << "the directory it made is gone";
    }
}

TEST(LinesimProgram, KeepsADirectoryItDidNotMake) {
    TempDir base;
    LiveSim sim({"--dir", base.path, "--baud", "9600", "silent"});
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.readLine(), "COM1 " + base.file("com1"));
    EXPECT_EQ(sim.readLine(), "COM2 " + base.file("com2"));
    EXPECT_TRUE(exitedWith(sim.stop(SIGINT), 0));
    EXPECT_FALSE(exists(base.file("com1")));
    EXPECT_FALSE(exists(base.file("com2")));
    EXPECT_TRUE(fs::is_directory(base.path));
}

// --version as every program of the project says it; --help in the shape
// its man page is made from, every scenario and option in it.
TEST(LinesimProgram, TellsItsVersionAndHelp) {
    TempDir dir;
    const auto v = runLinesim({"--version"});
    EXPECT_EQ(v.status, 0) << v.describe();
    EXPECT_EQ(v.out, rte::versionText("linesim"));
    const auto h = runLinesim({"--help"});
    EXPECT_EQ(h.status, 0) << h.describe();
    EXPECT_EQ(h.out.rfind("Usage: linesim [OPTION]... [SCENARIO [FILE]]\n", 0),
              0u)
        << h.out;
    for (const char* entry :
         {"\n  kline  ", "\n  flood  ", "\n  silent  ", "\n  replay FILE  ",
          "\n  --dir DIR  ", "\n  --baud N  ", "\n  --version  ",
          "\nScenarios:\n", "\nOptions:\n", "\nExit status:\n"})
        EXPECT_NE(h.out.find(entry), std::string::npos) << entry;
    EXPECT_FALSE(exists(dir.file("line")));
}

TEST(LinesimProgram, RefusesMalformedReplayFileWithOneLine) {
    TempDir dir;
    const std::string bad = dir.file("bad.txt");
    ASSERT_TRUE(writeWholeFile(bad, "R01 T41 R4"));
    auto r = runLinesim({"--dir", dir.file("line"), "replay", bad});
    EXPECT_EQ(r.status, 2) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "linesim: " + bad +
                         ": offset 10: entry cut short (an entry is 4 "
                         "characters)\n");
    EXPECT_FALSE(exists(dir.file("line")));  // refused before making anything
}

TEST(LinesimProgram, RefusesARecordingWithABadRowBeforePlayingAnything) {
    TempDir dir;
    const std::string bad = dir.file("bad.csv");
    ASSERT_TRUE(writeWholeFile(bad,
                               "# taprec\ntime,port,dir,byte\n"
                               "0.001000,COM1,R,81\n0.002000,COM1,T,10\n"));
    auto r = runLinesim({"--dir", dir.file("line"), "replay", bad});
    EXPECT_EQ(r.status, 2) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "linesim: " + bad + ": line 4: tag \"T\" is not COM1's R\n");
    EXPECT_FALSE(exists(dir.file("line")));
}

// A recording plays once, from a line on its input or from the input's
// end, and says when it is done; the lines stay open after it.
TEST(LinesimProgram, ARecordingPlaysOnceFromItsStartLineAndSaysDone) {
    TempDir dir;
    const std::string file = dir.file("drive.csv");
    ASSERT_TRUE(writeWholeFile(file,
                               "# taprec\ntime,port,dir,byte\n"
                               "0.005000,COM1,R,81\n0.006000,COM1,R,10\n"
                               "0.030000,COM2,T,c1\n0.031000,COM2,T,EF\n"
                               "0.060000,COM1,R,3e\n"));
    for (bool byLine : {true, false}) {
        SCOPED_TRACE(byLine ? "a line" : "the input's end");
        LiveSim sim({"--dir", dir.file("line"), "replay", file}, true);
        ASSERT_TRUE(sim.started());
        const std::string l1 = sim.readLine(), l2 = sim.readLine();
        ASSERT_EQ(l1.rfind("COM1 /", 0), 0u) << l1;
        Port com1(l1.substr(5)), com2(l2.substr(5));
        if (byLine) {
            EXPECT_TRUE(com1.read(1, 300ms).empty()) << "played before asked";
            ASSERT_TRUE(sim.input("\n"));
        } else {
            sim.closeInput();
        }
        EXPECT_EQ(com1.read(3), (Bytes{0x81, 0x10, 0x3E}));
        EXPECT_EQ(com2.read(2), (Bytes{0xC1, 0xEF}));
        EXPECT_EQ(sim.readLine(), "DONE 5");
        EXPECT_TRUE(com1.read(1, 300ms).empty()) << "played once only";
        EXPECT_TRUE(isLink(l1.substr(5))) << "the line stays open";
        EXPECT_TRUE(exitedWith(sim.stop(SIGTERM), 0));
        EXPECT_EQ(sim.errText(), "");
    }
}

TEST(LinesimProgram, ARecordingTimedBeforeItsStartOrItsRowAboveIsRefused) {
    TempDir dir;
    const std::string head = "# taprec\ntime,port,dir,byte\n";
    const struct {
        const char* name;
        const char* rows;
        const char* cause;
    } cases[] = {
        {"negative", "-0.000100,COM1,R,81\n0.001000,COM2,T,10\n",
         "line 3: time -0.000100 s, before the start"},
        {"back on its own port",
         "0.001000,COM1,R,81\n0.003000,COM1,R,10\n0.002999,COM1,R,20\n",
         "line 5: time 0.002999 s, before the row above it (0.003000 s)"},
        {"back across the ports",
         "0.001000,COM1,R,81\n0.001000,COM2,T,10\n0.000500,COM1,R,20\n",
         "line 5: time 0.000500 s, before the row above it (0.001000 s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("bad.csv");
        ASSERT_TRUE(writeWholeFile(file, head + c.rows));
        auto r = runLinesim({"--dir", dir.file("line"), "replay", file});
        EXPECT_EQ(r.status, 2) << r.describe();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "linesim: " + file + ": " + c.cause + "\n");
        EXPECT_FALSE(exists(dir.file("line")));
    }
    // Equal times, and a port that waits while the other goes on, play.
    const std::string fine = dir.file("fine.csv");
    ASSERT_TRUE(writeWholeFile(fine, head + "0.001000,COM1,R,81\n0.001000,COM2,"
                                            "T,10\n0.001000,COM1,R,20\n"));
    linesim::Scenario s;
    std::string why;
    EXPECT_TRUE(linesim::loadRecording(fine, s, why)) << why;
}

TEST(LinesimProgram, ARecordingCutInItsLastLinePlaysTheRowsBeforeWithAWarning) {
    TempDir dir;
    const std::string file = dir.file("cut.csv");
    ASSERT_TRUE(writeWholeFile(file,
                               "# taprec\ntime,port,dir,byte\n"
                               "0.001000,COM1,R,81\n0.002000,COM2,T,c1\n"
                               "0.004728,COM"));
    LiveSim sim({"--dir", dir.file("line"), "replay", file}, true);
    ASSERT_TRUE(sim.started());
    const std::string l1 = sim.readLine(), l2 = sim.readLine();
    ASSERT_EQ(l1.rfind("COM1 /", 0), 0u) << l1;
    Port com1(l1.substr(5)), com2(l2.substr(5));
    sim.closeInput();
    EXPECT_EQ(com1.read(1), (Bytes{0x81}));
    EXPECT_EQ(com2.read(1), (Bytes{0xC1}));
    EXPECT_EQ(sim.readLine(), "DONE 2");
    EXPECT_TRUE(exitedWith(sim.stop(SIGTERM), 0));
    EXPECT_EQ(sim.errText(), "linesim: " + file +
                                 ": line 5: cut short (\"0.004728,COM\"), "
                                 "left out; the rows before it are played\n");
}

TEST(LinesimProgram, ALinkLeftByAKilledRunIsReplacedNothingElseIs) {
    TempDir dir;
    // A run killed with SIGKILL leaves both links, pointing at ptys that
    // died with it.  (Another program may be given the same pty number in
    // between: the link is then live, and rightly kept; tried again.  The
    // kernel gives the lowest free number, so beside other tests opening
    // ptys the dead run's numbers are often taken at once: 5 tries were
    // all lost about once in 120 runs with ten such tests at a time.)
    bool judged = false;
    for (int attempt = 0; attempt < 40 && !judged; ++attempt) {
        ::unlink(dir.file("com1").c_str());  // an attempt that was not judged
        ::unlink(dir.file("com2").c_str());
        {
            LiveSim killed({"--dir", dir.path, "silent"});
            ASSERT_TRUE(killed.started());
            ASSERT_EQ(killed.readLine(), "COM1 " + dir.file("com1"))
                << killed.errText();
            ASSERT_EQ(killed.readLine(), "COM2 " + dir.file("com2"));
        }  // SIGKILL
        ASSERT_TRUE(isLink(dir.file("com1")));
        ASSERT_TRUE(isLink(dir.file("com2")));
        // The kernel lets a dead process's ptys go a moment after it is
        // reaped; until then the links still reach something.
        if (!gone(dir.file("com1")) || !gone(dir.file("com2"))) continue;
        LiveSim next({"--dir", dir.path, "silent"});
        ASSERT_TRUE(next.started());
        const std::string first = next.readLine();
        if (first.empty()) {
            const int status = next.stop(SIGTERM);
            const std::string err = next.errText();
            ASSERT_TRUE(exitedWith(status, 1)) << err;
            ASSERT_NE(err.find("File exists"), std::string::npos) << err;
            continue;  // a pty number taken again meanwhile
        }
        judged = true;
        EXPECT_EQ(first, "COM1 " + dir.file("com1"));
        EXPECT_EQ(next.readLine(), "COM2 " + dir.file("com2"));
        Port com1(dir.file("com1"));
        EXPECT_GE(com1.fd, 0) << "the new link reaches the new line";
        EXPECT_TRUE(exitedWith(next.stop(SIGTERM), 0));
        const std::string err = next.errText();
        EXPECT_NE(err.find(dir.file("com1") +
                           ": replaced a link to a pty that is gone"),
                  std::string::npos)
            << err;
    }
    EXPECT_TRUE(judged) << "every pty number was taken again at once";

    // What is not a stale link stays as it is and the run is refused.
    rte::test::PtyPair live;
    ASSERT_TRUE(live.ok());
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        std::string target;  // "" for a plain file
    } cases[] = {
        {"a link to a live pty",
         [&](const std::string& p) {
             return ::symlink(live.slavePath().c_str(), p.c_str()) == 0;
         },
         live.slavePath()},
        {"a link to something gone that was no pty",
         [&](const std::string& p) {
             return ::symlink(dir.file("gone").c_str(), p.c_str()) == 0;
         },
         dir.file("gone")},
        {"a plain file",
         [&](const std::string& p) { return writeWholeFile(p, "mine"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        ASSERT_TRUE(c.make(d.file("com2")));
        auto r = runLinesim({"--dir", d.path, "silent"});
        EXPECT_EQ(r.status, 1) << r.describe();
        EXPECT_NE(r.err.find(d.file("com2") + ": File exists"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(exists(d.file("com1"))) << "its own first link is gone";
        if (c.target.empty()) {
            EXPECT_EQ(rte::test::readWholeFile(d.file("com2")), "mine");
        } else {
            EXPECT_EQ(fs::read_symlink(d.file("com2")).string(), c.target);
        }
    }
}

TEST(LinesimProgram, RefusesBadArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"--baud", "0"},    {"--baud", "fast"},
        {"--baud"},         {"--speed", "9600"},
        {"noise"},          {"replay"},
        {"kline", "extra"}, {"replay", "a", "b"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        auto r = runLinesim(args);
        EXPECT_EQ(r.status, 2) << r.describe();
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

// ---- with the monitor ----

namespace {

// The bytes of one tag, in order.
Bytes stream(const std::vector<Record>& recs, char tag) {
    Bytes out;
    for (const auto& r : recs) {
        if (r.tag == tag) out.push_back(r.byte);
    }
    return out;
}

}  // namespace

TEST(LinesimWithMonitor, CaptureOfAReplayShowsTheSameBytesPerLine) {
    TempDir dir;
    // A short exchange, so that a 2 s capture holds a whole play.
    const std::string text =
        "R81 R10 Rf1 R81 R03 T83 Tf1 T10 Tc1 Tef T8f Tc3 R82 R10 Rf1 R21 "
        "R01 Ra5 T8a Tf1 T10 T61 T01 T03 T20 T64 T00 T8c T00 T41 T00 T41 "
        "R00 T00 Rff Tff R0a ";
    const std::string file = dir.file("saved.txt");
    ASSERT_TRUE(writeWholeFile(file, text));
    std::vector<Record> played;
    std::string why;
    ASSERT_TRUE(linesim::loadCapture(file, played, why)) << why;

    auto line = openLine(dir);
    ASSERT_TRUE(line);
    Player player(*line, scenario("replay", file, 10400));

    const std::string out = dir.file("capture.txt");
    rte::test::RunOptions o;
    o.program = rte::test::binDir() + "/duotap";
    o.trace = false;
    o.env["RTE_COM1"] = line->path(1);
    o.env["RTE_COM2"] = line->path(2);
    o.script =
        "commit CONFIG\n"
        "set 1 8 10400\nset 1 3 8\nset 1 4 0\nset 1 2 1\n"
        "commit SCONFI\n"
        "set 2 10 1\nset 2 11 2\n"
        "commit REBRE\n"
        "answer " +
        out +
        "\n"
        "commit GUARDAR\n"
        "commit SORTIR\n";
    auto run = rte::test::runProgram(o);
    player.stop();
    ASSERT_EQ(run.status, 0) << run.describe();

    std::vector<Record> captured;
    ASSERT_TRUE(linesim::loadCapture(out, captured, why)) << why;
    for (char tag : {'R', 'T'}) {
        SCOPED_TRACE(tag);
        const Bytes want = stream(played, tag);
        const Bytes got = stream(captured, tag);
        ASSERT_GE(got.size(), want.size()) << "a whole play was captured";
        // The capture starts anywhere in a play and may end inside one: its
        // bytes must be a stretch of the file's bytes played over and over.
        Bytes repeated;
        while (repeated.size() < got.size() + 2 * want.size()) {
            repeated.insert(repeated.end(), want.begin(), want.end());
        }
        auto at = std::search(repeated.begin(), repeated.end(), got.begin(),
                              got.end());
        EXPECT_NE(at, repeated.end()) << "bytes lost, added or reordered";
    }
}

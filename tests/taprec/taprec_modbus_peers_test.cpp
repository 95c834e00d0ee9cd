// taprec's modbus format against a real master and a real slave from
// Debian: mbpoll (libmodbus) polls a pymodbus RTU server through linesim's
// Y-cable, taprec records the two mirrored directions, and every request and
// answer it decodes is held against what the master asked and printed and what
// the slave logged it sent.  Both programs are used as they are.  On a bus the
// Y-cable mirrors both directions onto one port and taprec records that one
// alone: every role it guesses is held against who really sent the frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "linesim_tap.h"
#include "support/files.h"
#include "support/linesim_support.h"
#include "support/run_program.h"
#include "support/spawn.h"
#include "support/taprec_run.h"

namespace {

const char* const kPython = "/usr/bin/python3";
const char* const kMbpoll = "/usr/bin/mbpoll";

// Starts argv with stdout and stderr into files; false when it could not.
bool start(rte::test::Spawn& child, const std::vector<std::string>& argv,
           const std::string& out, const std::string& err) {
    const int o =
        ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int e =
        ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool started =
        o >= 0 && e >= 0 && child.start({.argv = argv, .out = o, .err = e});
    if (o >= 0) ::close(o);
    if (e >= 0) ::close(e);
    return started;
}

// Waits for a child (killing it after `ms`); its exit status or -1.
int reap(rte::test::Spawn& child, int ms) {
    if (!child.wait(ms)) {
        child.end(SIGKILL);
        return -1;
    }
    return child.exitCode();
}

// True once `file` holds `text` (looking every 10 ms); false after `ms`,
// when `child` ended first, or once `failure` (when given) is there.
bool logged(rte::test::Spawn& child, const std::string& file,
            const std::string& text, int ms, const std::string& failure = "") {
    for (int waited = 0; waited < ms; waited += 10) {
        const std::string got = rte::test::readWholeFile(file);
        if (got.find(text) != std::string::npos) return true;
        if (!failure.empty() && got.find(failure) != std::string::npos)
            return false;
        // The peer's log has no event of its own to wait on; the child's
        // end is waited on (its pidfd) between two looks.
        if (child.wait(10)) return false;
    }
    return false;
}

bool peersPresent(std::string& why) {
    if (::access(kMbpoll, X_OK) != 0) {
        why = "mbpoll is not installed (Debian's mbpoll)";
        return false;
    }
    if (std::system(
            "/usr/bin/python3 -c 'import pymodbus.server' 2>/dev/null") != 0) {
        why =
            "pymodbus's server does not import (Debian's python3-pymodbus "
            "and python3-serial-asyncio)";
        return false;
    }
    return true;
}

struct Poll {
    std::vector<std::string> args;  // mbpoll's; after "|" values to write
    std::string request;            // in the request's line
    std::string answer;             // in the answer's line; "" a time-out
    std::string values;             // what mbpoll prints, space-separated
};

// The exchanges, from the slave's data: registers k hold 100 + k, coils
// alternate 0 1, discrete inputs repeat 1 0 1 1.  The first answer's CRC
// is corrupted on the cable.
const std::vector<Poll>& polls() {
    static const std::vector<Poll> p = {
        {{"-t", "4", "-r", "0", "-c", "2"},
         "01 03 read holding registers: address 0 (0000), count 2; crc ok",
         "BAD!",
         ""},
        {{"-t", "4", "-r", "0", "-c", "5"},
         "01 03 read holding registers: address 0 (0000), count 5; crc ok",
         "01 03 read holding registers: 5 registers, values 100 101 102 103 "
         "104; crc ok",
         "100 101 102 103 104"},
        {{"-t", "3", "-r", "2", "-c", "2"},
         "01 04 read input registers: address 2 (0002), count 2; crc ok",
         "01 04 read input registers: 2 registers, values 102 103; crc ok",
         "102 103"},
        {{"-t", "0", "-r", "0", "-c", "10"},
         "01 01 read coils: address 0 (0000), count 10; crc ok",
         "01 01 read coils: 2 bytes, values 0 1 0 1 0 1 0 1 0 1; crc ok",
         "0 1 0 1 0 1 0 1 0 1"},
        {{"-t", "1", "-r", "0", "-c", "4"},
         "01 02 read discrete inputs: address 0 (0000), count 4; crc ok",
         "01 02 read discrete inputs: 1 byte, values 1 0 1 1; crc ok",
         "1 0 1 1"},
        {{"-t", "4", "-r", "5", "|", "1234"},
         "01 06 write single register: address 5 (0005), value 1234; crc ok",
         "01 06 write single register: address 5 (0005), value 1234; crc ok",
         ""},
        {{"-t", "4", "-r", "6", "|", "11", "22", "33"},
         "01 10 write multiple registers: address 6 (0006), count 3, values "
         "11 22 33; crc ok",
         "01 10 write multiple registers: address 6 (0006), count 3; crc ok",
         ""},
        {{"-t", "0", "-r", "3", "|", "1"},
         "01 05 write single coil: address 3 (0003), on; crc ok",
         "01 05 write single coil: address 3 (0003), on; crc ok",
         ""},
        {{"-t", "0", "-r", "4", "|", "1", "0", "1"},
         "01 0F write multiple coils: address 4 (0004), count 3, values 1 0 "
         "1; crc ok",
         "01 0F write multiple coils: address 4 (0004), count 3; crc ok",
         ""},
        {{"-t", "4", "-r", "5", "-c", "3"},
         "01 03 read holding registers: address 5 (0005), count 3; crc ok",
         "01 03 read holding registers: 3 registers, values 1234 11 22; crc "
         "ok",
         "1234 11 22"},
        {{"-t", "4", "-r", "500", "-c", "2"},
         "01 03 read holding registers: address 500 (01F4), count 2; crc ok",
         "01 83 read holding registers: exception 02 illegal data address; "
         "crc ok",
         ""},
        {{"-a", "7", "-t", "4", "-r", "0", "-o", "0.5"},
         "07 03 read holding registers: address 0 (0000), count 1; crc ok",
         "",
         ""},
    };
    return p;
}

// mbpoll's "[k]: \tvalue" lines, the values space-separated.
std::string printedValues(const std::string& out) {
    std::string v;
    static const std::regex row(R"(^\[\d+\]:\s+(-?\d+))");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, row))
            v += (v.empty() ? "" : " ") + m[1].str();
    }
    return v;
}

// The bytes after " | " up to the pairing, as lower-case hex.
std::string bytesOf(const std::string& line) {
    const auto bar = line.find(" | ");
    if (bar == std::string::npos) return "";
    std::string s;
    for (std::size_t k = bar + 3; k < line.size() && line[k] != '('; ++k)
        if (std::isxdigit(static_cast<unsigned char>(line[k])))
            s += static_cast<char>(
                std::tolower(static_cast<unsigned char>(line[k])));
    return s;
}

struct Rate {
    long baud;
    char parity;  // N, E, O as both programs take it
    int stopBits;
    bool bus;  // one port with both directions; else COM1 and COM2
    // Recorded raw (csv) and written from it as modbus and modbus-pcapng,
    // the pcapng held frame by frame against what tshark decodes of it.
    bool tshark = false;
};

// One frame as a Modbus dissector's fields give it: who sent it, the
// unit, the function, the address and count asked, the values carried,
// the exception code and whether the CRC was right.  "" where the frame
// has none.
struct Fields {
    std::string role, unit, function, address, count, values, exception, crc;
    bool operator==(const Fields&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << f.role << " unit " << f.unit << " fn " << f.function
              << " address " << f.address << " count " << f.count << " values ["
              << f.values << "] exception " << f.exception << " crc " << f.crc;
}

// taprec's line for a frame, read into the same fields.
Fields fieldsOfLine(const std::string& l) {
    Fields f;
    std::smatch m;
    static const std::regex head(
        R"( [RT] (req|ans)\?? +([0-9A-F]{2}) ([0-9A-F]{2}) )");
    if (!std::regex_search(l, m, head)) return f;
    f.role = m[1].str() == "req" ? "request" : "answer";
    f.unit = std::to_string(std::stoi(m[2].str(), nullptr, 16));
    f.function = std::to_string(std::stoi(m[3].str(), nullptr, 16) & 0x7F);
    const std::string text = l.substr(0, l.find(" | "));
    f.crc = text.find("; crc ok") != std::string::npos ? "good" : "bad";
    if (f.crc == "bad") return f;  // what it says is not read
    if (std::regex_search(text, m, std::regex(R"(address (\d+) )")))
        f.address = m[1].str();
    if (std::regex_search(text, m, std::regex(R"(count (\d+))")))
        f.count = m[1].str();
    if (std::regex_search(text, m, std::regex(R"(values? ([\d ]+))"))) {
        f.values = m[1].str();
        while (!f.values.empty() && f.values.back() == ' ') f.values.pop_back();
    }
    if (std::regex_search(text, m, std::regex(R"(exception ([0-9A-F]{2}))")))
        f.exception = std::to_string(std::stoi(m[1].str(), nullptr, 16));
    return f;
}

// tshark's fields of one packet, tab-separated in the order asked below.
Fields fieldsOfTshark(const std::string& row) {
    std::vector<std::string> c;
    std::string cell;
    std::istringstream in(row);
    while (std::getline(in, cell, '\t')) c.push_back(cell);
    c.resize(13);
    Fields f;
    // Wireshark's own verdict (its Info column), where the package's
    // dissector's role agrees with it.
    const bool query = c[11].find("Query") != std::string::npos,
               response = c[11].find("Response") != std::string::npos;
    const bool answer = c[0].find("answer") != std::string::npos;
    if (query != response && response == answer)
        f.role = answer ? "answer" : "request";
    else
        f.role = "told apart by neither: " + c[11];
    f.unit = c[1];
    f.function = c[2].empty() ? "" : std::to_string(std::stoi(c[2]) & 0x7F);
    f.crc = c[3] == "1" ? "good" : "bad";
    if (f.crc == "bad") return f;
    f.address = c[4];
    f.count = !c[5].empty() ? c[5] : c[6];  // registers, else bits
    // Register values, else bit values.
    std::string v = !c[7].empty() ? c[7] : c[8];
    std::replace(v.begin(), v.end(), ',', ' ');
    // Where tshark gives a write's value as raw data: a single register
    // as its number, coils as their bits, the first the lowest, as many
    // as the count.
    if (v.empty() && !c[10].empty()) {
        if (f.function == "6" && c[10].size() == 4) {
            v = std::to_string(std::stoul(c[10], nullptr, 16));
        } else if (f.function == "15" && !f.count.empty()) {
            const unsigned n = static_cast<unsigned>(std::stoul(f.count));
            for (unsigned k = 0; k < n && k / 8 * 2 + 2 <= c[10].size(); ++k) {
                const unsigned byte = static_cast<unsigned>(
                    std::stoul(c[10].substr(k / 8 * 2, 2), nullptr, 16));
                v += (v.empty() ? "" : " ") +
                     std::to_string(byte >> (k % 8) & 1);
            }
        }
    }
    f.values = v;
    f.exception = c[9];
    return f;
}

// The modbus-pcapng made of the recording, as Wireshark's own Modbus RTU
// dissector decodes it (through the package's dissector), frame by frame
// against taprec's modbus lines of the same recording.
void tsharkDecodesAsTaprec(const rte::test::TempDir& dir,
                           const std::vector<std::string>& lines, bool bus) {
    const std::string out = dir.file("tshark.out");
    rte::test::Spawn t;
    const bool started = start(t,
                               {"/usr/bin/tshark",
                                "-n",
                                "-X",
                                "lua_script:" + std::string(RTE_SOURCE_DIR) +
                                    "/packaging/wireshark/taprec.lua",
                                "-o",
                                "mbrtu.tcp.port:502",
                                "-o",
                                "mbrtu.crc_verification:TRUE",
                                "-r",
                                dir.file("rec.mbus.pcapng"),
                                "-T",
                                "fields",
                                "-E",
                                "occurrence=a",
                                "-E",
                                "aggregator=,",
                                "-e",
                                "taprec_mb.role",
                                "-e",
                                "mbrtu.unit_id",
                                "-e",
                                "modbus.func_code",
                                "-e",
                                "mbrtu.crc16.status",
                                "-e",
                                "modbus.reference_num",
                                "-e",
                                "modbus.word_cnt",
                                "-e",
                                "modbus.bit_cnt",
                                "-e",
                                "modbus.regval_uint16",
                                "-e",
                                "modbus.bitval",
                                "-e",
                                "modbus.exception_code",
                                "-e",
                                "modbus.data",
                                "-e",
                                "_ws.col.Info",
                                "-e",
                                "taprec_mb.guessed"},
                               out, out + ".err");
    ASSERT_TRUE(started) << t.why();
    ASSERT_EQ(reap(t, 60000), 0) << rte::test::readWholeFile(out + ".err");
    std::vector<std::string> rows;
    {
        std::istringstream in(rte::test::readWholeFile(out));
        for (std::string l; std::getline(in, l);) rows.push_back(l);
    }
    std::vector<std::string> frames;
    for (const std::string& l : lines)
        if (l.find(" time-out ") == std::string::npos) frames.push_back(l);
    ASSERT_EQ(rows.size(), frames.size()) << rte::test::readWholeFile(out);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(frames[k] + "\n  tshark: " + rows[k]);
        EXPECT_EQ(fieldsOfTshark(rows[k]), fieldsOfLine(frames[k]));
        // Guessed where taprec guessed: on the bus, every frame.
        EXPECT_EQ(rows[k].substr(rows[k].rfind('\t') + 1), bus ? "1" : "0");
    }
}

class TaprecModbusPeers : public testing::TestWithParam<Rate> {};

TEST_P(TaprecModbusPeers, EveryExchangeDecodedPairedAndTimed) {
    std::string why;
    if (!peersPresent(why)) GTEST_SKIP() << why;
    const Rate r = GetParam();
    rte::test::TempDir dir("modbus-peers");
    ASSERT_TRUE(dir.ok()) << dir.why();
    auto watched = linesim::test::openLine(dir);
    ASSERT_TRUE(watched);
    auto ends = linesim::Line::open(dir.path, why, "master", "slave");
    ASSERT_TRUE(ends) << why;
    linesim::TapSettings settings;
    const int bits = 9 + (r.parity != 'N') + r.stopBits;
    settings.byteTime =
        std::chrono::nanoseconds(1'000'000'000LL * bits / r.baud);
    settings.corrupt = 2;  // the first answer
    settings.bus = r.bus;
    linesim::Tap cable(*ends, *watched, settings);
    linesim::Stop stop;
    std::thread relay([&] { cable.run(stop, why); });
    struct Join {
        linesim::Stop& stop;
        std::thread& t;
        ~Join() {
            stop.fire();
            t.join();
        }
    } join{stop, relay};

    const std::string baud = std::to_string(r.baud),
                      stopBits = std::to_string(r.stopBits),
                      parity(1, r.parity);
    const char* parityName = r.parity == 'E'   ? "even"
                             : r.parity == 'O' ? "odd"
                                               : "none";
    const std::string slaveLog = dir.file("slave.log");
    rte::test::Spawn slave;
    ASSERT_TRUE(
        start(slave,
              {kPython,
               std::string(RTE_SOURCE_DIR) + "/tests/support/modbus_slave.py",
               dir.path + "/slave", baud, parity, stopBits},
              dir.file("slave.out"), slaveLog))
        << slave.why();
    struct Kill {
        rte::test::Spawn& child;
        ~Kill() {
            child.signal(SIGTERM);
            reap(child, 5000);
        }
    } killSlave{slave};
    // Serving once it says so: a request before would be flushed away as
    // its port opens.
    const char* const kRefused = "(22, 'Invalid argument')";
    const bool serving = logged(
        slave, slaveLog, "Serial connection established", 20000, kRefused);
    if (!serving && r.parity != 'N' &&
        rte::test::readWholeFile(slaveLog).find(kRefused) !=
            std::string::npos) {
        // Measured with strace: pyserial-asyncio sets the port twice; a
        // pseudo-terminal keeps no parity bit (PARENB reads back cleared),
        // so the second set changes nothing the pty keeps and the C
        // library's tcsetattr() (Debian 12, glibc 2.36) fails it, EINVAL.
        // mbpoll sets its port once and takes the parity; two stop bits
        // are kept by a pty, so 8N2 runs.
        GTEST_SKIP() << "pymodbus's serial server cannot open a "
                        "pseudo-terminal with parity "
                     << parityName
                     << ": the pty keeps no parity bit and its second "
                        "tcsetattr() fails with EINVAL";
    }
    ASSERT_TRUE(serving) << "the pymodbus server did not open its port: "
                         << rte::test::readWholeFile(slaveLog);

    const std::string rec = dir.file("rec.mbus");
    const std::string raw = dir.file("rec.csv");
    std::vector<std::string> targs = {
        "--com1",      dir.path + "/com1",
        "--baud",      baud,
        "--stop-bits", stopBits,
        "--parity",    parityName,
        "--format",    r.tshark ? "csv" : "modbus",
        "-o",          r.tshark ? raw : rec};
    // On the bus COM2 is named nowhere: taprec records COM1 alone.
    if (!r.bus) targs.insert(targs.end(), {"--com2", dir.path + "/com2"});
    // The suite names COM2 in the environment (never hardware): on the bus
    // it is taken out, so that COM2 is named nowhere.
    std::map<std::string, std::string> env;
    if (r.bus) env["RTE_COM2"] = rte::test::TaprecRun::kUnset;
    rte::test::TaprecRun taprec(dir.path, targs, env);
    ASSERT_TRUE(taprec.ok());
    ASSERT_TRUE(taprec.started()) << taprec.err();

    std::vector<std::string> printed;
    for (std::size_t k = 0; k < polls().size(); ++k) {
        std::vector<std::string> a = {kMbpoll,  "-m", "rtu",      "-b",
                                      baud,     "-P", parityName, "-s",
                                      stopBits, "-0", "-1"};
        // The values to write, after "|", follow the device.
        std::vector<std::string> values;
        bool writes = false;
        for (const std::string& x : polls()[k].args) {
            if (x == "|")
                writes = true;
            else
                (writes ? values : a).push_back(x);
        }
        a.push_back(dir.path + "/master");
        a.insert(a.end(), values.begin(), values.end());
        const std::string out = dir.file("mbpoll" + std::to_string(k) + ".out");
        rte::test::Spawn m;
        ASSERT_TRUE(start(m, a, out, out + ".err")) << m.why();
        const int status = reap(m, 20000);
        const std::string said = rte::test::readWholeFile(out) +
                                 rte::test::readWholeFile(out + ".err");
        // The master's own verdict: the bad CRC, the exception and the
        // absent slave fail it, the rest succeed.
        const bool fails = k == 0 || k + 2 >= polls().size();
        EXPECT_EQ(status != 0, fails) << said;
        printed.push_back(printedValues(said));
        if (k == polls().size() - 2) {
            EXPECT_NE(said.find("Illegal data address"), std::string::npos)
                << said;
        }
        if (k + 1 == polls().size()) {
            EXPECT_NE(said.find("timed out"), std::string::npos) << said;
        }
    }
    // The last time-out is told once it has passed (default time-out); a
    // raw recording read back settles it at its end.
    const long long timeout =
        200'000'000 + 2 * 256 * 1'000'000'000LL * bits / r.baud;
    if (!r.tshark) {
        ASSERT_TRUE(taprec.waitFor(
            [&] {
                return rte::test::readWholeFile(rec).find("time-out 07") !=
                       std::string::npos;
            },
            static_cast<int>(timeout / 1'000'000) + 5000));
    } else {
        // The absent slave's request is the last frame on the line: once
        // its 8 bytes are in, so is everything before.
        ASSERT_TRUE(taprec.waitFor(
            [&] {
                const std::string rows = rte::test::readWholeFile(raw);
                const auto at = rows.find(",7,0x07\n");
                return at != std::string::npos &&
                       std::count(rows.begin() + static_cast<long>(at),
                                  rows.end(), '\n') == 8;
            },
            20000))
            << rte::test::readWholeFile(raw);
    }
    taprec.signal(SIGTERM);
    ASSERT_EQ(taprec.finish(), 0) << taprec.err();
    if (r.tshark) {
        for (const std::string& out : {rec, dir.file("rec.mbus.pcapng")}) {
            rte::test::Spawn from;
            ASSERT_TRUE(start(
                from,
                {rte::test::binDir() + "/taprec", "--from", raw, "-o", out},
                out + ".out", out + ".err"))
                << from.why();
            ASSERT_EQ(reap(from, 20000), 0)
                << rte::test::readWholeFile(out + ".err");
        }
    }

    std::vector<std::string> lines;
    {
        std::istringstream in(rte::test::readWholeFile(rec));
        for (std::string l; std::getline(in, l);)
            if (!l.empty() && l[0] != '#') lines.push_back(l);
    }
    // Two ports: COM1 is the master's, COM2 the slave's.  One port: every
    // role is the decoder's guess, and each must be who really sent it.
    const std::string req = r.bus ? " R req? " : " R req  ";
    const std::string ans = r.bus ? " R ans? " : " T ans  ";
    if (r.bus) {
        EXPECT_NE(
            rte::test::readWholeFile(rec).find("both directions on one line"),
            std::string::npos);
    }
    std::size_t at = 0;
    std::vector<std::string> answersSeen;
    for (std::size_t k = 0; k < polls().size(); ++k) {
        const Poll& p = polls()[k];
        SCOPED_TRACE("poll " + std::to_string(k) + ": " + p.request);
        // A recording read back ends at its last byte: the absent
        // slave's request is its last line, the time-out not yet due.
        const bool last = r.tshark && p.answer.empty();
        ASSERT_LT(at + (last ? 0 : 1), lines.size())
            << "the recording ends early";
        const std::string& q = lines[at];
        EXPECT_NE(q.find(req + p.request), std::string::npos) << q;
        const std::string when = q.substr(0, q.find(" R "));
        if (last) {
            at += 1;
            continue;
        }
        const std::string& a = lines[at + 1];
        if (p.answer.empty()) {
            EXPECT_NE(a.find("time-out 07 03"), std::string::npos) << a;
            at += 2;
            continue;
        }
        if (p.answer == "BAD!") {
            // Paired with nothing; its request then times out.  On the
            // bus its role is still guessed from the slave that was asked.
            EXPECT_NE(a.find(ans + "01 03 crc "), std::string::npos) << a;
            EXPECT_NE(a.find(" BAD! expected "), std::string::npos) << a;
            answersSeen.push_back(bytesOf(a));
            ASSERT_LT(at + 2, lines.size());
            EXPECT_NE(lines[at + 2].find("time-out 01 03"), std::string::npos)
                << lines[at + 2];
            at += 3;
            continue;
        }
        EXPECT_NE(a.find(ans + p.answer), std::string::npos) << a;
        // Paired with its request, and timed: the slave's own time plus
        // the cable's hold, well inside the master's time-out.
        const std::regex paired(
            " \\(answers " + std::regex_replace(when, std::regex("^ +"), "") +
            " after (\\d+\\.\\d) ms\\)$");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(a, m, paired)) << a;
        const double ms = std::stod(m[1].str());
        EXPECT_GT(ms, 0.0) << a;
        EXPECT_LT(ms, 1000.0) << a;
        if (!p.values.empty()) {
            EXPECT_EQ(printed[k], p.values);
        }
        answersSeen.push_back(bytesOf(a));
        at += 2;
    }
    EXPECT_EQ(at, lines.size()) << "frames the master did not ask for";

    // The slave's log: every answer it sent, in order, is an answer line's
    // bytes; the first left it whole and reached the line corrupted.
    std::vector<std::string> sent;
    {
        std::istringstream in(rte::test::readWholeFile(slaveLog));
        static const std::regex line(R"(send: .*- b'([0-9a-f]+)')");
        for (std::string l; std::getline(in, l);) {
            std::smatch m;
            if (std::regex_search(l, m, line)) sent.push_back(m[1].str());
        }
    }
    ASSERT_EQ(sent.size(), answersSeen.size())
        << rte::test::readWholeFile(slaveLog);
    for (std::size_t k = 0; k < sent.size(); ++k) {
        if (k == 0) {
            ASSERT_EQ(sent[0].size(), answersSeen[0].size());
            const std::size_t n = sent[0].size();
            EXPECT_EQ(sent[0].substr(0, n - 2),
                      answersSeen[0].substr(0, n - 2));
            const unsigned was = std::stoul(sent[0].substr(n - 2), nullptr, 16);
            const unsigned is =
                std::stoul(answersSeen[0].substr(n - 2), nullptr, 16);
            EXPECT_EQ(was ^ 0xFF, is);
        } else {
            EXPECT_EQ(sent[k], answersSeen[k]) << k;
        }
    }
    const std::string all = rte::test::readWholeFile(rec);
    EXPECT_NE(
        all.find("# summary: 23 frames, 12 requests (0 broadcast, 0 "
                 "retries), 10 answers "
                 "(0 unasked, 0 from another slave or function), " +
                 std::string(r.tshark ? "1" : "2") + " time-outs, 1 bad CRCs"),
        std::string::npos)
        << all;
    if (r.tshark) {
        tsharkDecodesAsTaprec(dir, lines, r.bus);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, TaprecModbusPeers,
    testing::Values(Rate{9600, 'N', 1, false}, Rate{115200, 'N', 1, false},
                    Rate{19200, 'N', 2, false}, Rate{9600, 'E', 1, false},
                    Rate{115200, 'N', 2, false}, Rate{9600, 'N', 1, true},
                    Rate{115200, 'N', 1, true}, Rate{19200, 'N', 2, true},
                    Rate{19200, 'E', 1, true},
                    Rate{115200, 'N', 1, false, true},
                    Rate{19200, 'N', 1, true, true}),
    [](const testing::TestParamInfo<Rate>& i) {
        return std::to_string(i.param.baud) + "_8" +
               std::string(1, i.param.parity) +
               std::to_string(i.param.stopBits) + (i.param.bus ? "_bus" : "") +
               (i.param.tshark ? "_tshark" : "");
    });

}  // namespace

// Why a port did not open, as the window tells it: each cause a user can
// act on, from a real pseudo-terminal or a path that is missing, not a
// terminal or not permitted, in duotap's status box and divport's popup;
// and the one table both the window and stderr take the cause from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform.h"
#include "serial/line_driver.h"
#include "serial/line_settings.h"
#include "serial/open_failure.h"
#include "serial/serial_ports.h"
#include "support/api_engine.h"
#include "support/files.h"
#include "support/monitor_session.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "ui/port_text.h"

using rte::test::PtyPair;
using rte::test::RunOptions;
using rte::test::RunResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// As root every permission bit and the exclusive hold of a terminal are
// waived; the run drops the capabilities that waive them, so the program
// meets what a user meets.
void asAUser(RunOptions& o) {
    if (::geteuid() != 0) return;
    std::vector<std::string> args = {
        "--bounding-set", "-dac_override,-dac_read_search,-sys_admin", "--",
        o.program};
    args.insert(args.end(), o.args.begin(), o.args.end());
    o.program = "/usr/bin/setpriv";
    o.args = std::move(args);
}

struct CauseCase {
    const char* what;
    // Makes the device COM1 is to open, in `dir`; the PtyPair is there
    // for the cases that need a real line.
    std::function<std::string(const std::string& dir, PtyPair& line)> make;
    const char* cause;
};

const CauseCase kCauses[] = {
    {"missing",
     [](const std::string& dir, PtyPair&) { return dir + "/ttyUSB7"; },
     "no existeix"},
    {"not permitted",
     [](const std::string&, PtyPair& line) {
         ::chmod(line.slavePath().c_str(), 0);
         return line.slavePath();
     },
     "permís denegat; l'usuari ha de ser del grup dialout"},
    {"held by another program",
     [](const std::string&, PtyPair& line) {
         // What a terminal program holding the line does.
         ::ioctl(line.slave(), TIOCEXCL);
         return line.slavePath();
     },
     "l'usa un altre programa"},
    {"a plain file",
     [](const std::string& dir, PtyPair&) {
         rte::test::writeWholeFile(dir + "/notes.txt", "not a port\n");
         return dir + "/notes.txt";
     },
     "no és un port sèrie"},
};

void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.what; }

class PortCause : public ::testing::TestWithParam<CauseCase> {};

TEST_P(PortCause, IsNamedWithTheDeviceInTheWindowOfBothPrograms) {
    const CauseCase& c = GetParam();
    const rte::test::TempDir tmp("rte-cause");
    ASSERT_TRUE(tmp.ok()) << tmp.why();
    const std::string& dir = tmp.path;
    PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok()) << com1.why() << com2.why();
    const std::string device = c.make(dir, com1);
    const std::string told =
        "No s'ha pogut obrir COM1 (" + device + "): " + c.cause;

    for (const char* program : {"duotap", "divport"}) {
        SCOPED_TRACE(program);
        const bool monitor = std::string(program) == "duotap";
        RunOptions o;
        o.program = rte::test::binDir() + "/" + program;
        o.env = {{"RTE_COM1", device}, {"RTE_COM2", com2.slavePath()}};
        o.script = monitor ? "commit CONFIG\ncommit SCONFI\nprint 2 5\n"
                           : "commit CONFIG1\ncommit SCONFI\n";
        asAUser(o);
        const RunResult r = rte::test::runProgram(o);
        EXPECT_EQ(r.status, 0) << r.describe();
        if (monitor)
            EXPECT_EQ(rte::test::textRecord(r.out, 2, 5),
                      std::vector<std::string>{told});
        else
            EXPECT_THAT(rte::test::popups(r.out),
                        ElementsAre("Atenció! | " + told));
        // stderr tells the same failure once, in its own words.
        EXPECT_EQ(r.errLines().size(), 1u) << r.err;
        EXPECT_THAT(r.err, HasSubstr("COM1: " + device + ": "));
    }
    ::chmod(com1.slavePath().c_str(), 0620);
}

// A refused setting cannot come from a pseudo-terminal through the
// programs (it reads back plain 8 bits, and that is allowed for), so the
// driver that drops mark parity, as many USB adapters do, stands in under
// the calls both programs make: the open fails and the sentence their
// window shows names the device and what it does not take.
class NoMarkParity : public rte::serial::LineDriver {
public:
    int setAttr(int fd, const termios& t) override {
        termios taken = t;
        taken.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
        return LineDriver::setAttr(fd, taken);
    }
};

TEST(PortCauseOfTheDriver, ARefusedSettingIsTheWindowSentence) {
    PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok()) << com1.why() << com2.why();
    rte::test::ApiEngine api(com1.slavePath(), com2.slavePath());
    ASSERT_TRUE(api.ok()) << api.why();
    api.engine().ports().useDriver(std::make_unique<NoMarkParity>());
    char text[200];
    EXPECT_EQ(GetComErrorText(1, text), 0) << "no open has failed yet";
    EXPECT_STREQ(text, "");
    EXPECT_LT(OpenComConfig(1, "", 9600, 3, 7, 1, 512, 512), 0);
    const std::string told = "No s'ha pogut obrir COM1 (" + com1.slavePath() +
                             "): el dispositiu no admet la paritat mark";
    EXPECT_EQ(GetComErrorText(1, text), static_cast<int>(told.size()));
    EXPECT_EQ(std::string(text), told);
    // What the driver does take opens, and the sentence is gone with it.
    EXPECT_EQ(OpenComConfig(1, "", 9600, 1, 7, 2, 512, 512), 0);
    EXPECT_EQ(GetComErrorText(1, text), 0);
    EXPECT_EQ(CloseCom(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Causes, PortCause, ::testing::ValuesIn(kCauses),
                         [](const auto& p) {
                             std::string n = p.param.what;
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

}  // namespace

// The one table: each errno of the open sequence gives one cause, which
// gives both the stderr hint and the window's words.  A pseudo-terminal
// takes every rate and setting, so a refused setting is shown here.
TEST(PortCauseTable, EachErrnoHasOneCauseAndOneSentence) {
    using rte::serial::OpenCause;
    using rte::serial::OpenFailure;
    struct Row {
        int err;
        OpenCause cause;
        const char* hint;
    };
    const Row rows[] = {
        {EACCES, OpenCause::Denied, " (is the user in group dialout?)"},
        {EPERM, OpenCause::Denied, " (is the user in group dialout?)"},
        {ENOENT, OpenCause::Missing, ""},
        {ENXIO, OpenCause::Missing, ""},
        {ENODEV, OpenCause::Missing, ""},
        {EBUSY, OpenCause::Busy, " (in use by another program?)"},
        {EWOULDBLOCK, OpenCause::Busy, " (in use by another program?)"},
        {ENOTTY, OpenCause::NotSerial, ""},
        {EINVAL, OpenCause::Unsupported, ""},
        {EIO, OpenCause::Other, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.err);
        EXPECT_EQ(rte::serial::causeOf(r.err), r.cause);
        EXPECT_EQ(rte::serial::hint(r.cause), r.hint);
    }
    // The sentences a pseudo-terminal cannot provoke (it takes every
    // setting), on COM2 too.
    struct Sentence {
        int port;
        OpenFailure failure;
        const char* cause;
    };
    const std::string dev = "/dev/ttyUSB0";
    using What = rte::RefusedSetting::What;
    using Why = rte::ChipRefusal::Why;
    const Sentence sentences[] = {
        {2,
         {.cause = OpenCause::Unsupported,
          .device = dev,
          .err = EINVAL,
          .refused = {What::rate, 250000}},
         "el dispositiu no admet 250000 bauds"},
        {1,
         {.cause = OpenCause::Unsupported, .device = dev, .err = EINVAL},
         "el dispositiu no admet aquesta configuració"},
        {1,
         {.cause = OpenCause::Other, .device = dev, .err = EIO},
         "error d'entrada i sortida"},
        {1,
         {.cause = OpenCause::Other, .device = dev, .err = EPROTO},
         "error del sistema (EPROTO)"},
        // Each setting a driver may not take, and a chip's refusal.
        {1,
         {.cause = OpenCause::Unsupported,
          .device = dev,
          .refused = {What::dataBits, 5}},
         "el dispositiu no admet 5 bits de dades"},
        {1,
         {.cause = OpenCause::Unsupported,
          .device = dev,
          .refused = {What::parity, 0}},
         "el dispositiu no admet sense paritat"},
        {2,
         {.cause = OpenCause::Unsupported,
          .device = dev,
          .refused = {What::parity, 2}},
         "el dispositiu no admet la paritat parella"},
        {1,
         {.cause = OpenCause::Unsupported,
          .device = dev,
          .refused = {What::stopBits, 2}},
         "el dispositiu no admet 2 bits d'aturada"},
        {1,
         {.cause = OpenCause::Unsupported,
          .device = dev,
          .refused = {What::rate, 10400, 0}},
         "el dispositiu no admet 10400 bauds (va a 0)"},
        {1,
         {.cause = OpenCause::Unsupported,
          .device = dev,
          .chip =
              rte::ChipRefusal{Why::tooFarOff, "PL2303", 3, 46, 12000000, 2.5}},
         "el dispositiu no admet 3 bauds (PL2303 en fa 2,50)"},
        {1,
         {.cause = OpenCause::BadSetting,
          .device = dev,
          .refused = {What::rate, 0}},
         "valor no vàlid (0 bauds)"},
        {1, {.cause = OpenCause::BadSetting, .device = dev}, "valor no vàlid"},
        {2,
         {.cause = OpenCause::SameDevice, .device = dev, .otherPort = 1},
         "és el mateix dispositiu que COM1"},
    };
    for (const Sentence& t : sentences)
        EXPECT_EQ(rte::ui::openFailureText(t.port, t.failure),
                  "No s'ha pogut obrir COM" + std::to_string(t.port) +
                      " (/dev/ttyUSB0): " + t.cause);
    EXPECT_EQ(rte::ui::openFailureText(1, OpenFailure{}), "");
    // The same facts as stderr names them.
    const std::pair<rte::RefusedSetting, const char*> english[] = {
        {{What::dataBits, 5}, "5 data bits"},
        {{What::parity, 0}, "no parity"},
        {{What::parity, 4}, "space parity"},
        {{What::stopBits, 2}, "2 stop bits"},
        {{What::rate, 10400, 9600}, "10400 baud (it runs at 9600)"},
        {{What::rate, 10400}, "10400 baud"},
        {{}, ""},
    };
    for (const auto& [setting, text] : english)
        EXPECT_EQ(rte::serial::settingText(setting), text);
}

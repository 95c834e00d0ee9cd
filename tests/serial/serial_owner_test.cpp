// One owner per port, on pseudo-terminals: a second run is refused and told
// who holds the port, however many start at once, root or not; a holder
// killed outright never locks the port out; COM1 and COM2 on one device
// are refused; a program already reading the device is found and named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "serial/serial_ports.h"
#include "support/all_ok.h"
#include "support/child_process.h"
#include "support/pty.h"
#include "support/report_log.h"

namespace rte::serial {
namespace {

using test::PtyPair;

const LineSettings k9600{9600, 0, 8, 1, 512, 512};

std::string comm() {
    char name[32] = {};
    const int fd = ::open("/proc/self/comm", O_RDONLY);
    const ssize_t n = fd >= 0 ? ::read(fd, name, sizeof name - 1) : -1;
    if (fd >= 0) ::close(fd);
    std::string s(name, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string inUseBy(const std::string& device, pid_t pid) {
    return "COM1: " + device + ": in use by " + comm() + " (pid " +
           std::to_string(pid) + ")\n";
}

// A child that holds COM1 open until told to go, or is killed.
class Holder {
public:
    Holder(const std::string& device, bool asRoot) {
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) < 0) return;
        if (::pipe2(release, O_CLOEXEC) < 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);  // the loser's line is not news
            if (!asRoot && !test::dropCapability(CAP_SYS_ADMIN)) ::_exit(10);
            Ports p(device, "");
            const char got = p.open(1, k9600) == 0 ? 'y' : 'n';
            if (::write(ready[1], &got, 1) != 1) ::_exit(11);
            char c;
            while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        ready_ = ready[0];
        release_ = release[1];
    }
    ~Holder() {
        go();
        wait();
        if (ready_ >= 0) ::close(ready_);
    }
    // Whether the child got the port: 'y', 'n', or 0 when it died first.
    char result() {
        char c = 0;
        while (::read(ready_, &c, 1) < 0 && errno == EINTR) {
        }
        return c;
    }
    void go() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
    }
    void kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }
    void wait() {
        if (pid_ <= 0) return;
        int status;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int ready_ = -1, release_ = -1;
};

class SerialOwner : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::allOk(com1, com2)); }
    PtyPair com1, com2;
};

// Root is bound as well as anyone: the lock is not a permission.
TEST_F(SerialOwner, ASecondRunIsRefusedAndToldWhoHoldsThePort) {
    for (bool asRoot : {true, false}) {
        SCOPED_TRACE(asRoot ? "as root" : "without CAP_SYS_ADMIN");
        Holder first(com1.slavePath(), asRoot);
        ASSERT_EQ(first.result(), 'y');
        const pid_t holder = first.pid();
        const auto second = test::runInChild([&] {
            if (!asRoot && !test::dropCapability(CAP_SYS_ADMIN)) return 10;
            Ports p(com1.slavePath(), "");
            return p.open(1, k9600) == kOpenFailed ? 0 : 11;
        });
        EXPECT_EQ(second.exitCode, 0) << second.stderrText;
        EXPECT_EQ(second.stderrText, inUseBy(com1.slavePath(), holder));
        first.go();
        first.wait();
        Ports after(com1.slavePath(), "");
        EXPECT_EQ(after.open(1, k9600), 0);  // free again once closed
    }
}

TEST_F(SerialOwner, TwoRunsStartedTogetherNeverBothGetThePort) {
    int both = 0, none = 0;
    for (int round = 0; round < 50; ++round) {
        const bool asRoot = round % 2 == 0;
        Holder a(com1.slavePath(), asRoot), b(com1.slavePath(), asRoot);
        const char ra = a.result(), rb = b.result();
        ASSERT_NE(ra, 0);
        ASSERT_NE(rb, 0);
        both += ra == 'y' && rb == 'y';
        none += ra == 'n' && rb == 'n';
    }
    EXPECT_EQ(both, 0);
    // Both giving up is allowed, never both winning; it should be rare.
    EXPECT_LT(none, 25);
    RecordProperty("both_gave_up", none);
}

// SIGKILL leaves no flag behind for the next run, root or not.
TEST_F(SerialOwner, AHolderKilledOutrightNeverBlocksTheNextRun) {
    Holder killed(com1.slavePath(), true);
    ASSERT_EQ(killed.result(), 'y');
    killed.kill();
    killed.wait();
    const auto next = test::runInChild([&] {
        if (!test::dropCapability(CAP_SYS_ADMIN)) return 10;
        Ports p(com1.slavePath(), "");
        return p.open(1, k9600) == 0 ? 0 : 11;
    });
    EXPECT_EQ(next.exitCode, 0) << next.stderrText;
}

TEST_F(SerialOwner, Com1AndCom2OnOneDeviceAreRefusedForTheSecond) {
    // Once by its own name, once through a link to it.
    const std::string link =
        "/tmp/serial_owner_link_" + std::to_string(::getpid());
    ASSERT_EQ(::symlink(com1.slavePath().c_str(), link.c_str()), 0);
    for (const std::string& second : {com1.slavePath(), link}) {
        test::ReportLog log;
        Ports ports(com1.slavePath(), second, log.sink());
        ASSERT_EQ(ports.open(1, k9600), 0);
        log.clear();
        EXPECT_EQ(ports.open(2, k9600), kOpenFailed);
        EXPECT_EQ(log.take(),
                  "COM2: " + second + ": the same device as COM1\n");
        EXPECT_EQ(ports.state(2), PortState::closed);
        EXPECT_EQ(ports.state(1), PortState::open);
        // COM2 on a device of its own is fine.
        EXPECT_EQ(ports.open(2, k9600, com2.slavePath()), 0);
    }
    ::unlink(link.c_str());
}

// A real port's driver in exclusive mode refuses a later open itself
// (EBUSY, for all but root), before any lock is tried: the holder is named
// all the same.  A pseudo-terminal is put in that mode by hand here (the
// ports never take it there).
TEST_F(SerialOwner, AnExclusiveHolderIsNamedWhenTheDriverRefusesTheOpen) {
    int go[2], opened[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(opened, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(com1.master());
        ::close(com2.master());
        ::close(go[1]);
        ::close(opened[0]);
        const int fd = ::open(com1.slavePath().c_str(), O_RDWR | O_NOCTTY);
        const char said = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 ? 'y' : 'n';
        (void)!::write(opened[1], &said, 1);
        char c;
        while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(opened[1]);
    char said = 0;
    pollfd told{opened[0], POLLIN, 0};
    ASSERT_EQ(::poll(&told, 1, 10000), 1) << "the holder never opened";
    ASSERT_EQ(::read(opened[0], &said, 1), 1);
    ::close(opened[0]);
    ASSERT_EQ(said, 'y');
    const auto r = test::runInChild([&] {
        if (!test::dropCapability(CAP_SYS_ADMIN)) return 10;
        Ports p(com1.slavePath(), "");
        return p.open(1, k9600) == kOpenFailed ? 0 : 11;
    });
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText, inUseBy(com1.slavePath(), holder));
    ::close(go[1]);
    int status;
    ::waitpid(holder, &status, 0);
}

// A program that reads the device (cat, a terminal program) takes bytes
// the capture would never see: it is found and named, and once it has
// gone the port opens.  The far end of the line, which holds the port end
// open too, is not such a program.
TEST_F(SerialOwner, AReaderAlreadyOnTheDeviceIsFoundAndNamed) {
    int go[2], opened[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(opened, O_CLOEXEC), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        // A program of its own, not the far end: no pty master of ours.
        ::close(com1.master());
        ::close(com2.master());
        ::close(go[1]);
        ::close(opened[0]);
        const int fd = ::open(com1.slavePath().c_str(), O_RDONLY | O_NOCTTY);
        // Told once the descriptor is there (/proc shows it from then on).
        const char said = fd >= 0 ? 'y' : 'n';
        (void)!::write(opened[1], &said, 1);
        char c;
        while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(fd >= 0 ? 0 : 1);
    }
    ::close(go[0]);
    ::close(opened[1]);
    char said = 0;
    pollfd told{opened[0], POLLIN, 0};
    ASSERT_EQ(::poll(&told, 1, 10000), 1) << "the reader never opened";
    ASSERT_EQ(::read(opened[0], &said, 1), 1);
    ::close(opened[0]);
    ASSERT_EQ(said, 'y') << "the reader could not open the device";
    const auto r = test::runInChild([&] {
        Ports p(com1.slavePath(), "");
        return p.open(1, k9600) == kOpenFailed ? 0 : 1;
    });
    EXPECT_EQ(r.exitCode, 0) << "the port opened beside the reader";
    EXPECT_EQ(r.stderrText, inUseBy(com1.slavePath(), reader));
    ::close(go[1]);
    int status;
    ::waitpid(reader, &status, 0);
    Ports p(com1.slavePath(), "");
    EXPECT_EQ(p.open(1, k9600), 0);
}

}  // namespace
}  // namespace rte::serial

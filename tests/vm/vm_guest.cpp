/*
 * Packs a test case into an initramfs, boots it under QEMU and plays the far ends of the guest's
 * two serial lines over unix sockets. start() must succeed first: it makes the temporary folder,
 * forks the emulator and fills fd_ with the connections. From then on pollOnce() is the one
 * reader, sorting what arrives into received_ and console_, and the waits and blocked writes go
 * through it. finish() follows the console to the case's end mark and reaps the emulator. The
 * rates are parsed from the emulator's trace file, which the destructor removes with the folder.
 */
#include "vm/vm_guest.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace rte::test::vm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kIac = 0xff, kBreak = 0xf3;

// An unset variable and an empty one come out the same, so callers test for empty().
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The environment's RTE_VM_DIR wins over the path compiled in under the same name.
std::string kernelDir() {
    std::string d = env("RTE_VM_DIR");
    if (d.empty()) d = RTE_VM_DIR;
    return d + "/kernel";
}

// The first executable match in PATH order, or "" for none. Empty PATH entries, which a shell
// reads as the current folder, are skipped.
std::string onPath(const std::string& name) {
    std::stringstream path(env("PATH"));
    for (std::string dir; std::getline(path, dir, ':');) {
        const std::string p = dir + "/" + name;
        if (!dir.empty() && access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// A file that cannot be opened reads as "", so failure messages and the trace parsers can use the
// result without a check.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A failure to make the folders is not looked at here, since opening the file then fails too. The
// flush comes before the result is taken, so that a write error such as a full disk shows in it.
bool writeFile(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

// The shell's exit status of `command`, its output in *out.
int shell(const std::string& command, std::string* out) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    // The output was read to its end first, so the child cannot block on a full pipe while it is
    // waited for. A command killed by a signal gives -1, which callers testing for != 0 take as a
    // failure.
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Wraps `s` as one shell word. A single quote inside closes the quoting, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A connection to the emulator's socket at `path`; -1 while it is not
// listening yet.
int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the copy below also needs room for the
    // terminating zero.
    if (path.size() >= sizeof a.sun_path) {
        close(fd);
        return -1;
    }
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    // Set after the connect, so that the connect itself completes or fails at once; reads and
    // writes from here on return EAGAIN instead of blocking.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Software emulation unless RTE_VM_ACCEL=kvm asks for the kernel's: an
// openable /dev/kvm is no sign that it runs a guest (on this workplace's
// machines a KVM guest spins in the kernel before its first line).
bool kvmWanted() {
    // If /dev/kvm cannot be opened for reading and writing, the request is dropped and the guest
    // runs in software emulation.
    if (env("RTE_VM_ACCEL") != "kvm") return false;
    const int fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

std::string unavailable() {
    if (onPath("qemu-system-x86_64").empty())
        return "no qemu-system-x86_64 on PATH (Debian's qemu-system-x86)";
    const std::string k = kernelDir();
    // The folder counts as fetched by its readable file `ok`; the vmlinuz that start() boots is
    // not looked at.
    if (access((k + "/ok").c_str(), R_OK) != 0)
        return "no kernel fetched into " + k +
               " (tests/vm/fetch_kernel.sh, run by make check, found none)";
    if (onPath("busybox").empty())
        return "no busybox on PATH (Debian's busybox-static)";
    for (const char* p : {"duotap", "divport", "taprec"})
        if (access((std::string(RTE_BIN_DIR) + "/" + p).c_str(), X_OK) != 0)
            return std::string("no ") + p + " in " + RTE_BIN_DIR;
    return "";
}

// Empty lines are kept, and a last line without a newline counts as a line. A newline at the very
// end adds none: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        v.push_back(l);
    }
    return v;
}

// The space that ends `head` keeps a name from matching a longer one that begins with it. A mark
// that is absent and one with an empty value both give "".
std::string mark(const std::string& out, std::string_view name) {
    const std::string head = "@@" + std::string(name) + " ";
    std::string value;
    for (const std::string& l : lines(out))
        if (l.rfind(head, 0) == 0) value = l.substr(head.size());
    return value;
}

Guest::Guest(Boot boot) : boot_(std::move(boot)) {}

Guest::~Guest() {
    // pid_ is set back to -1 wherever the emulator is reaped, so this cannot signal a process that
    // later got the same number. Waiting here also means the emulator is gone before its folder is
    // removed.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : fd_)
        if (fd >= 0) close(fd);
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

// For one call per Guest: a second would overwrite dir_ and pid_, and the destructor would lose
// track of the first emulator. After a failure, what was already made stays for the destructor to
// clear.
bool Guest::start() {
    // mkdtemp() writes the real name over the X's, hence a writable array. dir_ is set once that
    // worked, so the destructor does not remove a folder that was not made.
    char tmpl[] = "/tmp/rte-vm.XXXXXX";
    if (!mkdtemp(tmpl)) {
        why_ = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    dir_ = tmpl;
    const std::string src = std::string(RTE_SOURCE_DIR) + "/tests/vm";
    std::string out;
    if (shell("sh " + quoted(src + "/make_initramfs.sh") + " " +
                  quoted(dir_ + "/base.cpio") + " " + quoted(kernelDir()) +
                  " " + quoted(RTE_BIN_DIR) + " " + quoted(src + "/init.sh"),
              &out) != 0) {
        why_ = "make_initramfs.sh failed: " + out;
        return false;
    }
    // The case in an archive of its own, laid over the base one.
    const std::string caseDir = dir_ + "/case";
    if (!writeFile(caseDir + "/case.sh", boot_.caseScript)) {
        why_ = "cannot write the case";
        return false;
    }
    // The keys are paths below the case folder, which becomes the guest's root: the key "s" is /s
    // in the guest.
    for (const auto& [path, text] : boot_.files)
        if (!writeFile(caseDir + "/" + path, text)) {
            why_ = "cannot write " + path;
            return false;
        }
    out.clear();
    // The kernel unpacks archives joined end to end one after the other, so a file of the case
    // replaces one of the same name in the base. case.cpio is written outside the folder that find
    // walks, so it does not pack itself.
    if (shell("cd " + quoted(caseDir) +
                  " && find . | busybox cpio -o -H newc >../case.cpio"
                  " && cat ../base.cpio ../case.cpio >../initrd",
              &out) != 0) {
        why_ = "cannot pack the case: " + out;
        return false;
    }

    const bool usb = boot_.lines == Lines::ftdi;
    // These go to execv() without a shell, so the kernel's command line stays one argument despite
    // its spaces. With panic=-1 a panicking kernel reboots at once, which -no-reboot turns into
    // the emulator's exit: a crashed guest ends the waits instead of running them to their
    // timeouts.
    std::vector<std::string> argv = {
        onPath("qemu-system-x86_64"), "-M", "pc", "-m", "256", "-nodefaults",
        "-no-user-config", "-display", "none", "-no-reboot", "-accel",
        kvmWanted() ? "kvm" : "tcg", "-kernel", kernelDir() + "/vmlinuz",
        "-initrd", dir_ + "/initrd", "-append",
        "console=ttyS2," + std::to_string(kConsoleBaud) +
            " quiet loglevel=0 panic=-1 rte.usb=" + (usb ? "1" : "0"),
        // The emulator listens and starts the guest only once each far
        // end is connected, so nothing the guest sends is lost.  Telnet
        // (for its break) is only spoken by a listening socket.
        "-chardev",
        "socket,id=com1,server=on,wait=on,telnet=on,path=" + dir_ + "/com1",
        "-chardev",
        "socket,id=com2,server=on,wait=on,telnet=on,path=" + dir_ + "/com2",
        "-chardev", "socket,id=con,server=on,wait=on,path=" + dir_ + "/console",
        // One -trace with the file: a second one would send its events to
        // stderr.
        "-trace", "events=" + dir_ + "/events,file=" + dir_ + "/trace"};
    // The order of the -serial options numbers the UARTs. The two null ones hold the places of
    // ttyS0 and ttyS1, so that the console stays ttyS2 as the kernel's command line says.
    if (usb) {
        for (const char* a :
             {"-serial", "null", "-serial", "null", "-serial", "chardev:con",
              "-device", "qemu-xhci", "-device", "usb-serial,chardev=com1",
              "-device", "usb-serial,chardev=com2"})
            argv.push_back(a);
    } else {
        for (const char* a : {"-serial", "chardev:com1", "-serial",
                              "chardev:com2", "-serial", "chardev:con"})
            argv.push_back(a);
    }
    // One event name a line; rateLines() and adapterRates() search the trace for these same names.
    if (!writeFile(dir_ + "/events",
                   "serial_update_parameters\nusb_serial_set_baud\n")) {
        why_ = "cannot write the trace's events";
        return false;
    }
    // Kept for describe() to print; the emulator is started from argv itself.
    for (const std::string& a : argv) command_ += a + " ";

    const std::string log = dir_ + "/qemu.log";
    pid_ = fork();
    if (pid_ < 0) {
        why_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid_ == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (null >= 0) dup2(null, 0);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        // _exit() keeps the forked copy of the test from running exit handlers or writing out
        // buffered output a second time. The parent's waitpid() below notices that the child
        // ended.
        _exit(127);
    }
    // It waits for each connection in turn; until its socket is there,
    // look again every 10 ms.
    const char* names[3] = {"com1", "com2", "console"};
    // One deadline shared by the three connections, not 60 seconds for each.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 3; ++i) {
        while ((fd_[i] = connectTo(dir_ + "/" + names[i])) < 0) {
            int st = 0;
            // Without this check an emulator that refused its arguments would be waited for until
            // the deadline. It is reaped here, so pid_ is cleared.
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                why_ = "the emulator ended at its start: " + readFile(log);
                return false;
            }
            if (Clock::now() > deadline) {
                why_ = std::string("the emulator made no socket ") + names[i] +
                       ": " + readFile(log);
                return false;
            }
            poll(nullptr, 0, 10);
        }
    }
    return true;
}

// Waits until something arrives or the time is up, then does one read on each connection that is
// ready. The result tells whether a connection is still open, not whether data came: a plain
// timeout returns true, and so does an interrupted poll.
bool Guest::pollOnce(int timeoutMs) {
    pollfd p[3];
    int n = 0;
    for (int i = 0; i < 3; ++i)
        if (fd_[i] >= 0) p[n++] = {fd_[i], POLLIN, 0};
    if (n == 0) return false;
    const int r = poll(p, n, timeoutMs);
    if (r < 0 && errno != EINTR) return false;
    bool open = false;
    for (int k = 0; k < n; ++k) {
        // p holds the open connections alone, so its index is not the line's. With fd_ at {-1, 7,
        // 8}, p[0] is descriptor 7 and belongs to index 1, COM2.
        const int i = static_cast<int>(
            std::find(std::begin(fd_), std::end(fd_), p[k].fd) -
            std::begin(fd_));
        if (p[k].revents == 0) {
            open = true;
            continue;
        }
        std::uint8_t buf[4096];
        const ssize_t got = read(fd_[i], buf, sizeof buf);
        // poll() also reports a hang-up here. Bytes still queued are read first, and the read that
        // gives 0 then closes the connection; the -1 takes it out of later polls and makes writes
        // to it fail.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            close(fd_[i]);
            fd_[i] = -1;
            continue;
        }
        open = true;
        if (got < 0) continue;
        if (i == 2) {
            console_.append(reinterpret_cast<char*>(buf),
                            static_cast<std::size_t>(got));
            continue;
        }
        // The emulator opens with telnet's option offers (IAC WILL/DO x),
        // sent before the guest runs; they are no byte of the line.
        for (ssize_t j = 0; j < got; ++j) {
            // 0 is the start, 1 follows an IAC, 2 awaits the option's number and 3 is line data.
            // The bytes ff fb 03 go through 1 and 2 back to 0 and are dropped; a 55 after them is
            // kept and sets 3. The state outlives the call, so an offer split between two reads is
            // still recognised.
            int& st = telnetState_[i];
            const std::uint8_t b = buf[j];
            if (st == 0 && b == kIac && received_[i].empty()) {
                st = 1;
            } else if (st == 1) {
                st = b >= 0xfb ? 2 : 0;
            } else if (st == 2) {
                st = 0;
            } else {
                st = 3;  // the line's own bytes from here on
                received_[i].push_back(b);
            }
        }
    }
    return open;
}

bool Guest::awaitConsole(std::string_view needle, int timeoutMs,
                         std::size_t from, std::size_t* at) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The search runs before the deadline is looked at, so text that has already arrived is
        // found even with a timeout of 0.
        const std::size_t pos = console_.find(needle, from);
        if (pos != std::string::npos) {
            if (at) *at = pos + needle.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - Clock::now())
                              .count();
        if (left <= 0) return false;
        if (!pollOnce(static_cast<int>(std::min<long>(left, 100))) &&
            fd_[2] < 0)
            return console_.find(needle, from) != std::string::npos;
    }
}

// pollOnce() returns as soon as anything comes, so it is called again until the time has passed.
// Less than a whole millisecond left counts as none.
void Guest::pump(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - Clock::now())
                              .count();
        if (left <= 0) return;
        if (!pollOnce(static_cast<int>(left))) return;
    }
}

bool Guest::writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        if (fd < 0) return false;
        const ssize_t w = write(fd, p, n);
        // The socket does not block, so a write may take part of the bytes; the rest is tried
        // again from where it stopped.
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The emulator takes a line's bytes only as its FIFO empties:
        // meanwhile what the guest sends is taken, so neither side blocks.
        pollfd o{fd, POLLOUT, 0};
        // Looks without waiting. With room in the socket the write is retried at once; without it,
        // up to 5 ms go to reading what the guest sends.
        poll(&o, 1, 0);
        if (!(o.revents & POLLOUT)) pollOnce(5);
    }
    return true;
}

// A 0xff alone would start a telnet command, so {55, ff} goes out as 55 ff ff. Any `com` other
// than 2 means COM1.
bool Guest::send(int com, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> wire;
    for (std::uint8_t b : bytes) {
        wire.push_back(b);
        if (b == kIac) wire.push_back(kIac);
    }
    return writeAll(fd_[com == 2 ? 1 : 0], wire.data(), wire.size());
}

bool Guest::pace(int com, const std::vector<std::uint8_t>& bytes, int gapUs) {
    auto next = Clock::now();
    for (std::uint8_t b : bytes) {
        if (!send(com, {b})) return false;
        // Counted from the start, not from the last send, so time lost to rounding is not added
        // up. At 960 us the first gap is cut to 0 ms and passes without a wait, but it still
        // counts towards the following ones.
        next += std::chrono::microseconds(gapUs);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              next - Clock::now())
                              .count();
        if (left > 0) pump(static_cast<int>(left));
    }
    return true;
}

// Written past send(), which would double the 0xff and turn the command into two data bytes.
bool Guest::sendBreak(int com) {
    const std::uint8_t b[2] = {kIac, kBreak};
    return writeAll(fd_[com == 2 ? 1 : 0], b, 2);
}

std::size_t Guest::unread(int com) const {
    int n = 0;
    const int fd = fd_[com == 2 ? 1 : 0];
    // A closed connection or a failed query also gives 0, so 0 does not prove that the line is
    // alive; the send() that follows tells.
    if (fd < 0 || ioctl(fd, SIOCOUTQ, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

// Goes out as it is: the console's socket speaks no telnet, so a 0xff needs no doubling.
bool Guest::tell(std::string_view line) {
    std::string l(line);
    l += '\n';
    return writeAll(fd_[2], reinterpret_cast<const std::uint8_t*>(l.data()),
                    l.size());
}

bool Guest::finish(int timeoutMs) {
    std::size_t at = 0;
    // The wait for the newline makes sure that the status behind the mark has arrived whole before
    // it is read.
    const bool ended = awaitConsole("@@vm end ", timeoutMs, 0, &at) &&
                       awaitConsole("\n", 10000, at);
    // The guest powers off once it is told its end mark came.
    if (ended) tell("bye");
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (pid_ > 0) {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            pid_ = -1;
            break;
        }
        if (Clock::now() > deadline) {
            // exitStatus_ keeps its -1 for an emulator that had to be killed.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            break;
        }
        // Whatever is still on its way out of the guest.
        if (!pollOnce(50)) {
            // With no connection left pollOnce() returns at once, and the loop would spin; so this
            // waits for the exit itself.
            waitpid(pid_, &st, 0);
            exitStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            pid_ = -1;
        }
    }
    // The sockets can still hold output after the emulator is gone. This reads until they are
    // closed.
    while (pollOnce(0)) {
    }
    // True means that the case reached its end mark, whatever its status: a case ending in 1 still
    // gives true, and callers check caseStatus() themselves.
    return ended && caseStatus() >= 0;
}

std::string Guest::caseOutput() const {
    const std::size_t b = console_.find("@@vm begin");
    if (b == std::string::npos) return "";
    const std::size_t start = console_.find('\n', b);
    const std::size_t end = console_.find("@@vm end ", b);
    // From "@@vm begin\nhi\n@@vm end 0", start is 10 and end is 14, so 3 characters are taken:
    // "hi\n". Without an end mark the rest of the console is taken; if the begin line is not
    // complete, the result is empty.
    std::string out = console_.substr(
        start == std::string::npos ? console_.size() : start + 1,
        end == std::string::npos ? std::string::npos : end - start - 1);
    std::string clean;
    for (char c : out)
        if (c != '\r') clean += c;
    return clean;
}

int Guest::caseStatus() const {
    const std::string v = mark(console_, "vm end");
    if (v.empty()) return -1;
    return std::atoi(v.c_str());
}

// Reads the file anew at each call, so the answer grows while the guest runs. The event may stand
// anywhere in a line.
std::vector<std::string> Guest::traceLines(std::string_view event) const {
    std::vector<std::string> v;
    for (const std::string& l : lines(readFile(dir_ + "/trace")))
        if (l.find(event) != std::string::npos) v.push_back(l);
    return v;
}

std::vector<std::string> Guest::rateLines() const {
    std::vector<std::string> v;
    // The space at the end keeps a rate that merely begins with the console's digits from being
    // left out.
    const std::string console =
        "baudrate=" + std::to_string(kConsoleBaud) + " ";
    for (const std::string& l : traceLines("serial_update_parameters "))
        if (l.find(console) == std::string::npos) v.push_back(l);
    return v;
}

std::vector<long> Guest::rates() const {
    std::vector<long> v;
    static const std::regex re("baudrate=([0-9]+)");
    for (const std::string& l : rateLines()) {
        std::smatch m;
        if (std::regex_search(l, m, re)) v.push_back(std::stol(m[1]));
    }
    return v;
}

// The console needs no filtering here, since it is a UART and not one of the adapters.
std::vector<long> Guest::adapterRates() const {
    std::vector<long> v;
    static const std::regex re("usb_serial_set_baud .*baud rate ([0-9]+)");
    for (const std::string& l : traceLines("usb_serial_set_baud")) {
        std::smatch m;
        if (std::regex_search(l, m, re)) v.push_back(std::stol(m[1]));
    }
    return v;
}

// Reads the log and the trace from the folder, so it works as long as the Guest lives. After a
// failed start the files not yet made show as empty.
std::string Guest::describe() const {
    return "emulator: " + command_ + "\nits log:\n" +
           readFile(dir_ + "/qemu.log") + "\nconsole:\n" + console_ +
           "\ntrace:\n" + readFile(dir_ + "/trace");
}

}  // namespace rte::test::vm

// Readers of the recorders' output and the child process that runs one.
#include "recorders.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>

#include "recording_csv.h"

namespace peers {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hexByte(std::string_view s, std::size_t at, std::uint8_t& out) {
    if (at + 1 >= s.size()) return false;
    const int hi = hexDigit(s[at]), lo = hexDigit(s[at + 1]);
    if (hi < 0 || lo < 0) return false;
    out = static_cast<std::uint8_t>(hi * 16 + lo);
    return true;
}

// Hex pairs from s[at], one blank at most between them, appended to `out`;
// returns where they end.
std::size_t hexPairs(std::string_view s, std::size_t at,
                     std::vector<std::uint8_t>& out) {
    std::uint8_t b = 0;
    while (hexByte(s, at, b)) {
        out.push_back(b);
        at += 2;
        if (at < s.size() && s[at] == ' ') ++at;
    }
    return std::min(at, s.size());
}

// Digits at s[at..at+n) as a number; false when any is not a digit.
bool digits(std::string_view s, std::size_t at, std::size_t n, long& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t k = at; k < at + n; ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        out = out * 10 + (s[k] - '0');
    }
    return true;
}

// "YYYY?MM?DD?HH:MM:SS" at s[at..] as UTC seconds since the epoch; the
// separators are whatever the tool prints, the fields are fixed-width.
bool civilTime(std::string_view s, std::size_t at, std::int64_t& seconds) {
    long y, mo, d, h, mi, se;
    if (!digits(s, at, 4, y) || !digits(s, at + 5, 2, mo) ||
        !digits(s, at + 8, 2, d) || !digits(s, at + 11, 2, h) ||
        !digits(s, at + 14, 2, mi) || !digits(s, at + 17, 2, se))
        return false;
    tm t{};
    t.tm_year = static_cast<int>(y - 1900);
    t.tm_mon = static_cast<int>(mo - 1);
    t.tm_mday = static_cast<int>(d);
    t.tm_hour = static_cast<int>(h);
    t.tm_min = static_cast<int>(mi);
    t.tm_sec = static_cast<int>(se);
    seconds = static_cast<std::int64_t>(timegm(&t));
    return true;
}

// The fraction after a time's seconds, as nanoseconds; `len` its digits.
std::int64_t fractionNs(std::string_view s, std::size_t at, std::size_t& len) {
    std::int64_t v = 0;
    len = 0;
    while (at + len < s.size() && s[at + len] >= '0' && s[at + len] <= '9') {
        if (len < 9) v = v * 10 + (s[at + len] - '0');
        ++len;
    }
    for (std::size_t k = len; k < 9; ++k) v *= 10;
    return v;
}

// The first ISO 8601 time in a header line ("2026-12-22T11:50:39.123456Z")
// as CLOCK_REALTIME nanoseconds; 0 when it has none.
std::int64_t isoStart(std::string_view l) {
    for (std::size_t at = 0; at + 19 <= l.size(); ++at) {
        std::int64_t s = 0;
        if (l[at + 4] != '-' || l[at + 10] != 'T' || !civilTime(l, at, s))
            continue;
        std::size_t flen = 0;
        const std::int64_t frac = at + 19 < l.size() && l[at + 19] == '.'
                                      ? fractionNs(l, at + 20, flen)
                                      : 0;
        return s * 1'000'000'000LL + frac;
    }
    return 0;
}

// "seconds.micros" at the start of `l` as nanoseconds; `end` is where the
// number ends.  False when it is not one.
bool startSeconds(std::string_view l, std::int64_t& ns, std::size_t& end) {
    const std::size_t dot = l.find('.');
    long whole = 0;
    if (dot == std::string_view::npos || dot == 0 || !digits(l, 0, dot, whole))
        return false;
    std::size_t flen = 0;
    ns = whole * 1'000'000'000LL + fractionNs(l, dot + 1, flen);
    end = dot + 1 + flen;
    return flen > 0;
}

// A csv recording (recording_csv.h): the column line and one row a byte;
// the wall-clock start as an ISO 8601 time in the details taprec tells on
// stderr, or (the layout of old, the naive loop's) in a comment line
// before the column line.
class CsvParser : public Parser {
public:
    using Parser::Parser;
    void details(std::string_view text) override {
        if (startNs_ != 0) return;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string_view l = text.substr(at, end - at);
            if (l.find("csv recording started ") != std::string_view::npos) {
                startNs_ = isoStart(l);
                return;
            }
            at = end + 1;
        }
    }

protected:
    void line(std::string_view l) override {
        if (l.empty()) return;
        if (!columns_) {
            if (l[0] == '#' && startNs_ == 0)
                startNs_ = isoStart(l);
            else if (l == recording::kColumns)
                columns_ = recording::Layout::byte;
            else if (l == recording::kValueColumns)
                columns_ = recording::Layout::value;
            else if (l[0] != '#')
                bad(l);
            return;
        }
        recording::Row row;
        std::string cause;
        // Rows before any start time cannot be placed.
        if (startNs_ == 0 || !recording::parseRow(l, row, cause, *columns_)) {
            bad(l);
            return;
        }
        sink_(row.port, startNs_ + row.time, &row.byte, 1);
    }

private:
    std::int64_t startNs_ = 0;
    std::optional<recording::Layout> columns_;
};

// taprec's live format: "# " header lines, one with the wall-clock start,
// then a line a burst: its first byte's time since the start, the gap, the
// tag, the bytes in hex, " ..." when the burst was cut at its length limit.
class LiveParser : public Parser {
public:
    using Parser::Parser;

protected:
    void line(std::string_view l) override {
        if (l.empty()) return;
        if (l[0] == '#') {
            if (startNs_ == 0) startNs_ = isoStart(l);
            return;
        }
        std::int64_t t = 0;
        std::size_t at = 0;
        if (startNs_ == 0 || !startSeconds(l, t, at)) {
            bad(l);
            return;
        }
        // The gap, then the tag.
        const std::size_t tag = l.find(' ', at + 1);
        if (tag == std::string_view::npos || tag + 2 >= l.size() ||
            (l[tag + 1] != 'R' && l[tag + 1] != 'T') || l[tag + 2] != ' ') {
            bad(l);
            return;
        }
        const int port = l[tag + 1] == 'R' ? 1 : 2;
        bytes_.clear();
        const std::string_view rest = l.substr(hexPairs(l, tag + 3, bytes_));
        if (bytes_.empty() || !(rest.empty() || rest == "...")) {
            bad(l);
            return;
        }
        sink_(port, startNs_ + t, bytes_.data(), bytes_.size());
    }

private:
    std::int64_t startNs_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// A stamp line names the port and the time; the lines of hex pairs after
// it are its bytes, the stamp going with the first of them.
class StampedRuns : public Parser {
public:
    using Parser::Parser;

protected:
    void stamped(int port, std::int64_t ns) {
        port_ = port;
        stamp_ = ns;
    }
    void run(std::string_view l, std::size_t at) {
        bytes_.clear();
        hexPairs(l, at, bytes_);
        if (bytes_.empty() || port_ == 0) {
            bad(l);
            return;
        }
        sink_(port_, stamp_, bytes_.data(), bytes_.size());
        stamp_ = 0;
    }

private:
    int port_ = 0;
    std::int64_t stamp_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// "YYYY-MM-DD HH:MM:SS.uuuuuu: NAME" before each run of bytes of one port,
// then lines of "XX " pairs, a tab and their characters.
class JpnevulatorParser : public StampedRuns {
public:
    using StampedRuns::StampedRuns;

protected:
    void line(std::string_view l) override {
        std::int64_t s = 0;
        if (l.size() > 28 && l[4] == '-' && l[26] == ':' &&
            civilTime(l, 0, s)) {
            std::size_t flen = 0;
            const std::string_view name = l.substr(28);
            const int port = name == "COM1" ? 1 : name == "COM2" ? 2 : 0;
            stamped(port, s * 1'000'000'000LL + fractionNs(l, 20, flen));
            if (port == 0) bad(l);
            return;
        }
        run(l, 0);
    }
};

// socat -x: "> YYYY/MM/DD HH:MM:SS.FFFFFFFFF  length=N from=A to=B" for
// each transfer ('>' from the first address, '<' from the second), lines of
// " xx" pairs, then "--".  This socat prints the microseconds in the nine
// digits after the point (0.5 s shows as .000500000), so a fraction below
// one million is taken as microseconds.
class SocatParser : public StampedRuns {
public:
    using StampedRuns::StampedRuns;

protected:
    void line(std::string_view l) override {
        std::int64_t s = 0;
        if (l.size() > 22 && (l[0] == '>' || l[0] == '<') && l[1] == ' ' &&
            civilTime(l, 2, s) && l[21] == '.') {
            std::size_t flen = 0;
            std::int64_t frac = fractionNs(l, 22, flen);
            if (flen == 9 && frac < 1'000'000) frac *= 1000;
            stamped(l[0] == '>' ? 1 : 2, s * 1'000'000'000LL + frac);
            return;
        }
        if (l == "--") return;
        if (l.empty() || l[0] != ' ') {
            bad(l);
            return;
        }
        run(l, 1);
    }
};

double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

}  // namespace

void Parser::feed(std::string_view text) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            partial_.append(text);
            return;
        }
        if (partial_.empty()) {
            line(text.substr(0, nl));
        } else {
            partial_.append(text.substr(0, nl));
            line(partial_);
            partial_.clear();
        }
        text.remove_prefix(nl + 1);
    }
}

void Parser::finish() {
    if (!partial_.empty()) line(partial_);
    partial_.clear();
}

void Parser::bad(std::string_view l) {
    if (junk_++ == 0) firstJunk_ = std::string(l.substr(0, 120));
}

std::vector<std::string> commandFor(const Tool& tool, const std::string& com1,
                                    const std::string& com2, unsigned baud) {
    std::vector<std::string> out;
    for (std::string a : tool.argv) {
        for (auto [key, value] :
             {std::pair<std::string, std::string>{"@1", com1},
              {"@2", com2},
              {"@B", std::to_string(baud)}}) {
            for (std::size_t at; (at = a.find(key)) != std::string::npos;)
                a.replace(at, key.size(), value);
        }
        out.push_back(a);
    }
    return out;
}

std::unique_ptr<Parser> makeParser(Format format, Sink sink) {
    switch (format) {
        case Format::csv:
            return std::make_unique<CsvParser>(std::move(sink));
        case Format::live:
            return std::make_unique<LiveParser>(std::move(sink));
        case Format::jpnevulator:
            return std::make_unique<JpnevulatorParser>(std::move(sink));
        case Format::socat:
            return std::make_unique<SocatParser>(std::move(sink));
    }
    return nullptr;
}

bool Child::start(const std::vector<std::string>& argv, const std::string& home,
                  const std::string& stderrFile, bool stderrToo,
                  std::string& why) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const int err = ::open(stderrFile.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0) {
        why = stderrFile + ": " + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string homeVar = "HOME=" + home;
    pid_ = fork();
    if (pid_ == 0) {
        // Started as from a terminal, whatever this harness was started
        // with: a shell script's background job has SIGINT ignored, and a
        // tool that keeps an ignored SIGINT ignored (taprec, as under
        // nohup) would then outlive the SIGINT that stop() sends it.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(out[1], 1);
        dup2(stderrToo ? out[1] : err, 2);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("TZ", "UTC", 1);
        unsetenv("RTE_TRACE");
        unsetenv("RTE_COM1");
        unsetenv("RTE_COM2");
        execvp(args[0], args.data());
        std::fprintf(stderr, "%s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    ::close(out[1]);
    ::close(err);
    if (pid_ < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        ::close(out[0]);
        return false;
    }
    outFd_ = out[0];
    return true;
}

Child::~Child() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
}

std::string Child::read(std::chrono::milliseconds timeout) {
    if (outFd_ < 0) return {};
    pollfd p{outFd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
    char buf[1 << 16];
    const ssize_t n = ::read(outFd_, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && errno == EINTR) return {};
        ::close(outFd_);
        outFd_ = -1;
        return {};
    }
    return std::string(buf, static_cast<std::size_t>(n));
}

bool Child::exited() {
    if (reaped_) return true;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info,
                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
}

bool Child::waitingOn(const std::string& dev1, const std::string& dev2) const {
    const std::string proc = "/proc/" + std::to_string(pid_);
    bool open1 = false, open2 = false;
    if (DIR* d = opendir((proc + "/fd").c_str())) {
        while (dirent* e = readdir(d)) {
            char target[256];
            const std::string link = proc + "/fd/" + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            open1 = open1 || dev1 == target;
            open2 = open2 || dev2 == target;
        }
        closedir(d);
    }
    if (!open1 || !open2) return false;
    // Every thread asleep, and one of them in a wait for input: poll,
    // select, their p- and epoll forms, or a read.
    DIR* d = opendir((proc + "/task").c_str());
    if (!d) return false;
    bool asleep = true, waiting = false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = proc + "/task/" + e->d_name;
        std::ifstream stat(task + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), {});
        const std::size_t paren = all.rfind(')');
        if (paren == std::string::npos || paren + 2 >= all.size()) continue;
        if (all[paren + 2] != 'S') asleep = false;
        std::ifstream sys(task + "/syscall");
        long nr = -1;
        if (sys >> nr) {
            static const long kWaits[] = {0, 7, 23, 232, 270, 271, 281, 441};
            for (long w : kWaits) waiting = waiting || nr == w;
        }
    }
    closedir(d);
    return asleep && waiting;
}

Memory Child::memory() const {
    Memory m;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    long value = 0;
    std::string unit;
    while (status >> key) {
        if (key == "VmRSS:" && status >> value >> unit)
            m.rssKiB = value;
        else if (key == "VmHWM:" && status >> value >> unit)
            m.hwmKiB = value;
    }
    return m;
}

void Child::stop(int sig,
                 const std::function<void(std::string_view)>& consume) {
    if (pid_ <= 0 || reaped_) return;
    kill(pid_, sig);
    // The output ends when the child (and anything it started) is gone.  A
    // child still there 5 s later gets SIGTERM, 15 s later SIGKILL, and
    // ending() says so.
    const auto t0 = std::chrono::steady_clock::now();
    int escalated = 0;
    while (!atEnd()) {
        const std::string s = read(std::chrono::milliseconds(100));
        if (!s.empty()) consume(s);
        const auto waited = std::chrono::steady_clock::now() - t0;
        if (escalated == 0 && waited > std::chrono::seconds(5)) {
            kill(pid_, SIGTERM);
            ending_ = "not gone 5 s after the signal; SIGTERM sent";
            escalated = 1;
        } else if (escalated == 1 && waited > std::chrono::seconds(15)) {
            kill(pid_, SIGKILL);
            ending_ = "not gone 15 s after the signal; SIGKILL sent";
            escalated = 2;
        }
    }
    rusage use{};
    int st = 0;
    while (wait4(pid_, &st, 0, &use) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = st;
    cpu_ = seconds(use.ru_utime) + seconds(use.ru_stime);
}

std::int64_t realLessMonotonicNs() {
    // The smallest of a few bracketed readings: the one least disturbed.
    std::int64_t best = 0, bestSpan = -1;
    for (int k = 0; k < 5; ++k) {
        timespec a{}, r{}, b{};
        clock_gettime(CLOCK_MONOTONIC, &a);
        clock_gettime(CLOCK_REALTIME, &r);
        clock_gettime(CLOCK_MONOTONIC, &b);
        const auto ns = [](const timespec& t) {
            return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
        };
        const std::int64_t span = ns(b) - ns(a);
        if (bestSpan < 0 || span < bestSpan) {
            bestSpan = span;
            best = ns(r) - (ns(a) + span / 2);
        }
    }
    return best;
}

}  // namespace peers

/*
 * Brings up a private X server and, if asked, a window manager, then drives and observes windows
 * by running xdotool against that display. start() has to succeed first: startServer() learns the
 * display number through a pipe and leaves it in display_, which openbox and the later xdotool
 * runs receive as DISPLAY. With openbox, waitForStartup() holds start() back until a mark file
 * appears in the temporary home. The loops here work against steady-clock deadlines, and why_
 * keeps the text of the latest recorded failure. Window ids travel as text: find() returns one,
 * and geometry() and takesInput() take it back.
 */
#include "support/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

#include "support/run_program.h"

namespace rte::test {

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kOpenbox = "/usr/bin/openbox";
constexpr const char* kXdotool = "/usr/bin/xdotool";

}  // namespace

// The first missing program gives the text in `why`; when the result is true, `why` is left as it
// was. With WindowManager::none the answer rests on Xvfb alone.
bool Desktop::available(std::string& why, WindowManager wm) {
    if (::access(kXvfb, X_OK) != 0)
        why = "Xvfb is not installed";
    else if (wm == WindowManager::none)
        return true;
    else if (::access(kOpenbox, X_OK) != 0)
        why = "openbox is not installed";
    else if (::access(kXdotool, X_OK) != 0)
        why = "xdotool is not installed";
    else
        return true;
    return false;
}

Desktop::~Desktop() {
    // openbox is a client of the server, so it is ended while its display still exists.
    wm_.end(SIGTERM);
    server_.end(SIGTERM);
}

bool Desktop::start(WindowManager wm) {
    if (!home_.ok()) {
        why_ = home_.why();
        return false;
    }
    if (!startServer(5000)) return false;
    if (wm == WindowManager::none) return true;
    const std::string readyMark = home_.file("openbox-ready");
    // The entries are changed in a copy that goes to openbox alone, so the test process keeps its
    // own DISPLAY and HOME.
    auto env = Spawn::environment();
    env["DISPLAY"] = display_;
    env["HOME"] = home_.path;
    env["XDG_CONFIG_HOME"] = home_.file("config");
    const std::string ready = "/usr/bin/touch " + readyMark;
    if (!wm_.start({.argv = {kOpenbox, "--sm-disable", "--startup", ready},
                    .env = env,
                    .out = Spawn::kNull,
                    .err = Spawn::kNull})) {
        why_ = wm_.why();
        return false;
    }
    return waitForStartup(readyMark, 10000);
}

bool Desktop::startServer(int ms) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The display number comes back on the child's descriptor 3.
    if (!server_.start({.argv = {kXvfb, "-displayfd", "3", "-nolisten", "tcp",
                                 "-screen", "0", "1280x1024x24"},
                        .out = Spawn::kNull,
                        .err = Spawn::kNull,
                        .more = {{3, fds[1]}}})) {
        why_ = server_.why();
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::close(fds[1]);
    // This process has closed its copy of the write end, so an Xvfb that dies early shows up as
    // end of file in read() and the loop stops without waiting out `ms`.
    std::string number;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Only the newline proves the number complete: a read may deliver 1 and the next one 2 with
    // the newline, which must give :12 and not :1.
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fds[0], POLLIN, 0};
        // Time already used up must not reach poll(), which takes a negative value as no limit.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        why_ = "Xvfb did not report a display within " + std::to_string(ms) +
               " ms";
        return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

// openbox runs its --startup command once it has taken the screen, set
// itself up and managed the windows there: from then on it places, frames
// and focuses a new window as it would any later one.  Owning the screen's
// selection comes earlier, and a window shown in between may be handled
// as one that was there before.
bool Desktop::waitForStartup(const std::string& mark, int ms) {
    const int in = ::inotify_init1(IN_CLOEXEC);
    // The folder is watched because the mark does not exist yet. The watch is in place before the
    // first look at the mark, so one made in between still wakes the poll below.
    if (in < 0 || ::inotify_add_watch(in, home_.path.c_str(),
                                      IN_CREATE | IN_ATTRIB) < 0) {
        why_ = std::string("inotify: ") + std::strerror(errno);
        if (in >= 0) ::close(in);
        return false;
    }
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool ready = false, ended = false;
    for (;;) {
        ready = ::access(mark.c_str(), F_OK) == 0;
        ended = wm_.ended();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (ready || ended || left <= 0) break;
        // openbox ending is no event here: it is looked for once a second.
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long>(left, 1000))) > 0) {
            // Reading empties the queue, without which the next poll() would return at once. What
            // the events say does not matter: the look at the mark decides.
            char events[4096];
            (void)!::read(in, events, sizeof events);
        }
    }
    ::close(in);
    if (ended) {
        why_ = "openbox ended as it started";
    } else if (!ready) {
        why_ = "openbox was not ready on " + display_ + " within " +
               std::to_string(ms) + " ms";
    }
    return ready;
}

// A non-zero exit counts as failure just as a time-out does, and why_ then holds the whole command
// with its arguments, followed by the run's own description.
std::optional<std::string> Desktop::xdo(const std::vector<std::string>& args,
                                        int ms) {
    RunOptions o;
    o.program = kXdotool;
    o.args = args;
    o.env["DISPLAY"] = display_;
    o.trace = false;
    o.timeoutMs = ms;
    const RunResult r = runProgram(o);
    if (r.timedOut || r.status != 0) {
        why_ = "xdotool";
        for (const auto& a : args) why_ += " " + a;
        why_ += ": " + r.describe();
        return std::nullopt;
    }
    return r.out;
}

// Each try gets only the time still left, so repeated failures cannot stretch the wait much past
// `ms`. When several windows match, the first id xdotool prints is returned.
std::optional<std::string> Desktop::find(const std::string& name, int ms) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return std::nullopt;
        // A window that goes while xdotool looks at it makes it fail
        // (BadWindow): look again.
        const auto out =
            xdo({"search", "--sync", "--onlyvisible", "--name", name},
                static_cast<int>(left));
        std::string first;
        if (out) std::istringstream(*out) >> first;
        if (!first.empty()) return first;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Runs xdotool directly and not through xdo(), because here a failing status is the hoped-for
// answer and xdo() would record it in why_. The search goes without --sync, which would wait for a
// window to appear.
bool Desktop::gone(const std::string& name, int ms) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        RunOptions o;
        o.program = kXdotool;
        o.args = {"search", "--onlyvisible", "--name", name};
        o.env["DISPLAY"] = display_;
        o.trace = false;
        if (runProgram(o).status != 0) return true;  // found none
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "a window named " + name + " is still shown";
    return false;
}

// `window` has to be a numeric id such as find() returns, since std::stoul throws on text that
// does not start with a number.
bool Desktop::takesInput(const std::string& window, int ms) {
    return awaitInputSign(display_, std::stoul(window), 1, ms, why_);
}

std::optional<WindowBox> Desktop::geometry(const std::string& window) {
    const auto out = xdo({"getwindowgeometry", "--shell", window});
    if (!out) return std::nullopt;
    // The output is read as KEY=value lines: WIDTH=640 sets width to 640. Other keys are passed
    // over, and a key that does not appear leaves its field at 0.
    WindowBox b;
    std::istringstream in(*out);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int v = std::atoi(line.c_str() + eq + 1);
        if (key == "X") b.x = v;
        if (key == "Y") b.y = v;
        if (key == "WIDTH") b.width = v;
        if (key == "HEIGHT") b.height = v;
    }
    return b;
}

}  // namespace rte::test

/*
 * Runs a program to its end under a poll loop and gathers what it wrote. A run builds the
 * environment in layers, joins three pipes to a Spawn in a process group of its own, then feeds
 * stdin and drains stdout and stderr together, so that neither side blocks on a full pipe. The
 * onOut hook and the optional signal are driven from the same loop, after each round of reading.
 * The helpers at the end rewrite a RunOptions, so they must be called before runProgram().
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "support/files.h"
#include "support/spawn.h"
#include "support/test_hooks.h"

extern char** environ;

namespace rte::test {

namespace {

// Setting the variable to -1 makes a second close harmless and takes the stream out of the loop,
// since poll() skips negative descriptors.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::vector<std::string> RunResult::lines(const std::string& text) {
    std::vector<std::string> v;
    std::size_t pos = 0;
    // A newline ends a line: "a\n\n" gives "a" and "", while "a\nb" gives "a" and "b" although the
    // last has no newline. An empty text gives no lines.
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        v.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return v;
}

std::string RunResult::describe() const {
    std::string s = timedOut ? "timed out"
                    : signal ? "killed by signal " + std::to_string(signal)
                             : "status " + std::to_string(status);
    if (!why.empty()) s += " (" + why + ")";
    s += "\n--- stdout:\n" + out + "--- stderr:\n" + err;
    return s;
}

std::string binDir() {
#ifdef RTE_BIN_DIR
    return RTE_BIN_DIR;
#else
    return "bin";
#endif
}

RunResult runProgram(const RunOptions& o) {
    RunResult r;
    // Holds the script and the trace, so it has to outlive both the child and the reading of the
    // trace below.
    const TempDir tmp("rte-run");
    if (!tmp.ok()) {
        r.why = "mkdtemp: " + tmp.why();
        return r;
    }
    const std::string& dir = tmp.path;

    // The child's environment.
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        const auto eq = kv.find('=');
        if (eq != std::string_view::npos)
            env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    // The order decides who wins: inherited values go first, then the run's own settings replace
    // them, and o.env is laid on last. A name in both unset and env is therefore set.
    for (const std::string& name : o.unset) env.erase(name);
    if (o.headless) env[std::string(kUiVar)] = "headless";
    // Settings of the run's own: never the user's, never another test's.
    env["XDG_CONFIG_HOME"] = dir + "/config";
    std::string stdinText;  // the script, when it goes on stdin
    if (o.script) {
        if (o.scriptOnStdin) {
            env[std::string(kScriptVar)] = "-";
            stdinText = *o.script;
        } else {
            const std::string path = dir + "/script.txt";
            if (!writeWholeFile(path, *o.script)) {
                r.why = "cannot write " + path;
                return r;
            }
            env[std::string(kScriptVar)] = path;
        }
    }
    const std::string tracePath = dir + "/trace.txt";
    if (o.trace) env[std::string(kTraceVar)] = tracePath;
    for (const auto& [k, v] : o.env) env[k] = v;

    std::vector<std::string> argv{o.program};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    const std::string cwd = o.cwd.empty() ? dir : o.cwd;

    // Close-on-exec matters because the child is started with keepOthers: if it kept in[1], it
    // would hold its own stdin open and wait for an end of file that cannot come.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        r.why = "pipe failed";
        return r;
    }
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        r.why = "pipe failed";
        return r;
    }
    Spawn child;
    const bool started = child.start({.argv = argv,
                                      .env = env,
                                      .cwd = cwd,
                                      .in = in[0],
                                      .out = out[1],
                                      .err = err[1],
                                      .keepOthers = true,
                                      .newGroup = true});
    if (!started) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        r.why = child.why();
        return r;
    }
    const pid_t pid = child.pid();
    if (o.onStart) o.onStart(static_cast<int>(pid));
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends had to be closed here first, as read() returns 0 only when no writer is
    // left. The write end is made non-blocking so that a long script cannot stall the loop while
    // the child's output waits.
    int toChild = in[1], fromOut = out[0], fromErr = err[0];
    ::fcntl(toChild, F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (stdinText.empty()) closeFd(toChild);

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(o.timeoutMs);
    std::signal(SIGPIPE, SIG_IGN);  // a child that stops reading its stdin
    bool signalled = false;
    // Ends when both output streams have ended, not when the child does: a grandchild that still
    // holds stdout keeps the loop going up to the deadline.
    while (fromOut >= 0 || fromErr >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            // Goes to the whole group, so helpers the program started die with it. The output read
            // so far stays in the result.
            child.signal(SIGKILL, true);
            break;
        }
        pollfd p[3] = {
            {fromOut, POLLIN, 0}, {fromErr, POLLIN, 0}, {toChild, POLLOUT, 0}};
        const int n = ::poll(p, 3, static_cast<int>(left.count()));
        // An interrupted poll() falls through with revents still 0, so the round does nothing and
        // the time left is worked out afresh.
        if (n < 0 && errno != EINTR) break;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(p[i].fd, buf, sizeof buf);
            if (got > 0)
                (i == 0 ? r.out : r.err)
                    .append(buf, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                closeFd(i == 0 ? fromOut : fromErr);
        }
        if (o.onOut && (p[0].revents & (POLLIN | POLLHUP | POLLERR)))
            o.onOut(r.out);
        // Searches all the output so far, so a text split over two reads is still found. An empty
        // signalWhen matches at once, in the first round.
        if (o.signalToSend && !signalled &&
            r.out.find(o.signalWhen) != std::string::npos) {
            child.signal(o.signalToSend);
            signalled = true;
        }
        // A write may take only part: if 65536 of 100000 bytes go in, the next round offers the
        // other 34464. Closing after the last byte gives the child its end of file.
        if (toChild >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = ::write(toChild, stdinText.data() + written,
                                      stdinText.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if (w < 0 && errno != EAGAIN && errno != EINTR) closeFd(toChild);
            if (written >= stdinText.size()) closeFd(toChild);
        }
    }
    closeFd(toChild);
    closeFd(fromOut);
    closeFd(fromErr);
    child.wait(-1);
    // An exit code of -1 means a signal ended the child; status then keeps its -1.
    if (child.exitCode() >= 0)
        r.status = child.exitCode();
    else
        r.signal = child.endedBy();
    if (o.trace) r.trace = readWholeFile(tracePath);
    return r;
}

std::shared_future<void> whenOutHolds(RunOptions& o, std::string needle) {
    // Shared because std::function needs a callable that can be copied and a promise cannot be.
    // Copies of the options share the promise but each has its own `done`, so only one copy may
    // meet the needle: a second set_value() throws.
    auto seen = std::make_shared<std::promise<void>>();
    std::shared_future<void> told = seen->get_future().share();
    // Told once; an earlier hook still hears every change.
    o.onOut = [before = std::move(o.onOut), seen, needle = std::move(needle),
               done = false](const std::string& out) mutable {
        if (before) before(out);
        if (!done && out.find(needle) != std::string::npos) {
            done = true;
            seen->set_value();
        }
    };
    return told;
}

// Wraps the command: "prog x" becomes "setpriv --bounding-set ... -- prog x". Set o.program before
// the call, as setting it later would drop the wrapper.
void withoutPermissionOverride(RunOptions& o) {
    if (::geteuid() != 0) return;
    std::vector<std::string> args = {
        "--bounding-set", "-dac_override,-dac_read_search", "--", o.program};
    args.insert(args.end(), o.args.begin(), o.args.end());
    o.program = "/usr/bin/setpriv";
    o.args = std::move(args);
}

}  // namespace rte::test

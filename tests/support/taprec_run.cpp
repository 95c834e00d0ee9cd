#include "support/taprec_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/files.h"
#include "support/run_program.h"
#include "support/spawn.h"
#include "util/unique_fd.h"

extern char** environ;

namespace rte::test {

TaprecRun::TaprecRun(const std::string& dir,
                     const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     int stdoutFd, int stderrFd,
                     const std::vector<int>& ignoredSignals, bool stdinClosed)
    : dir_(dir) {
    std::map<std::string, std::string> all = Spawn::environment();
    all["XDG_CONFIG_HOME"] = dir + "/config";
    for (const auto& [k, v] : env) {
        if (v == kUnset)
            all.erase(k);
        else
            all[k] = v;
    }
    std::vector<std::string> argv = {binDir() + "/taprec"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The files are emptied here, before the fork, not by the child: a
    // run in a folder an earlier run used would otherwise find that run's
    // start line in stderr until the child got as far as its open, and
    // take it for its own (a replay then began before the recorder had
    // the ports, and the ports' open discarded what it had played).
    const std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
    auto file = [](int given, const std::string& path) {
        return UniqueFd(
            given == -1 ? ::open(path.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                        : -1);
    };
    const UniqueFd outFile = file(stdoutFd, outPath),
                   errFile = file(stderrFd, errPath);
    // A stream the test gave, closed, or the folder's file.
    auto stream = [](int given, const UniqueFd& made) {
        if (given == kClosed) return Spawn::kClosed;
        return given == -1 ? made.get() : given;
    };
    const int out = stream(stdoutFd, outFile), err = stream(stderrFd, errFile);
    if (out == -1 || err == -1) return;  // a file that could not be made
    child_.start({.argv = argv,
                  .env = all,
                  .in = stdinClosed ? Spawn::kClosed : Spawn::kInherit,
                  .out = out,
                  .err = err,
                  .keepOthers = true,  // a test's descriptor named by -o
                  .newGroup = true,
                  .ignored = ignoredSignals});
}

TaprecRun::~TaprecRun() = default;  // Spawn kills and reaps a running one

bool TaprecRun::waitFor(const std::function<bool()>& done, int ms) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the clock, so it is tried at least once even with `ms` at 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool TaprecRun::started(int ms) {
    bool ended = false;
    const bool seen = waitFor(
        [&] {
            if (err().find(": recording COM1 ") != std::string::npos)
                return true;
            ended = child_.ended();
            return ended;
        },
        ms);
    return seen && !ended;
}

void TaprecRun::signal(int sig) { child_.signal(sig); }

bool TaprecRun::pause(int ms) {
    signal(SIGSTOP);
    // The process state is the field after the name in brackets.
    const std::string stat = "/proc/" + std::to_string(pid()) + "/stat";
    return waitFor(
        [&] {
            const std::string s = readWholeFile(stat);
            const auto k = s.rfind(") ");
            return k != std::string::npos && k + 2 < s.size() &&
                   s[k + 2] == 'T';
        },
        ms);
}

int TaprecRun::finish(int ms) {
    if (!ok()) return -1;
    if (!child_.wait(ms)) {
        child_.signal(SIGKILL);
        child_.wait(-1);
    }
    return child_.exitCode();
}

// Read afresh on each call, so a running child's output so far is seen.
std::string TaprecRun::out() const { return readWholeFile(dir_ + "/stdout"); }
std::string TaprecRun::err() const { return readWholeFile(dir_ + "/stderr"); }

}  // namespace rte::test

#include "support/taprec_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/files.h"
#include "support/run_program.h"
#include "util/unique_fd.h"

extern char** environ;

namespace rte::test {

TaprecRun::TaprecRun(const std::string& dir,
                     const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     int stdoutFd, int stderrFd,
                     const std::vector<int>& ignoredSignals, bool stdinClosed)
    : dir_(dir) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    all["XDG_CONFIG_HOME"] = dir + "/config";
    for (const auto& [k, v] : env) {
        if (v == kUnset)
            all.erase(k);
        else
            all[k] = v;
    }
    std::vector<std::string> envText, argText = {binDir() + "/taprec"};
    for (const auto& [k, v] : all) envText.push_back(k + "=" + v);
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> envp, argv;
    for (auto& s : envText) envp.push_back(s.data());
    for (auto& s : argText) argv.push_back(s.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);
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
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = stdoutFd == -1 ? outFile.get() : stdoutFd;
        const int err = stderrFd == -1 ? errFile.get() : stderrFd;
        if ((out < 0 && out != kClosed) || (err < 0 && err != kClosed) ||
            (out >= 0 && ::dup2(out, 1) < 0) ||
            (err >= 0 && ::dup2(err, 2) < 0))
            ::_exit(126);
        if (out == kClosed) ::close(1);
        if (err == kClosed) ::close(2);
        if (stdinClosed) ::close(0);
        ::setpgid(0, 0);
        for (int sig : ignoredSignals) ::signal(sig, SIG_IGN);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

TaprecRun::~TaprecRun() {
    if (pid_ > 0 && status_ == -2) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

bool TaprecRun::reap(bool wait) {
    if (status_ != -2) return true;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, wait ? 0 : WNOHANG);
    if (r != pid_) return false;
    if (WIFEXITED(st)) {
        status_ = WEXITSTATUS(st);
    } else {
        status_ = -1;
        killedBy_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    }
    return true;
}

bool TaprecRun::waitFor(const std::function<bool()>& done, int ms) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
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
            ended = reap(false);
            return ended;
        },
        ms);
    return seen && !ended;
}

void TaprecRun::signal(int sig) {
    if (pid_ > 0 && status_ == -2) ::kill(pid_, sig);
}

bool TaprecRun::pause(int ms) {
    signal(SIGSTOP);
    // The process state is the field after the name in brackets.
    const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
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
    if (!waitFor([&] { return reap(false); }, ms)) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    return status_;
}

std::string TaprecRun::out() const { return readWholeFile(dir_ + "/stdout"); }
std::string TaprecRun::err() const { return readWholeFile(dir_ + "/stderr"); }

}  // namespace rte::test

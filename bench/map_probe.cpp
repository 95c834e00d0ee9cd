// The launch probe of bench/gui_launch.sh, from outside the program: it
// watches the X display for the program's first window, so the product
// itself carries no measuring code.
//
//   map_probe PROGRAM [ARG...]
//
// Prints on stdout `mapped_ms=T`, the time from just before the program
// is started to its first top-level window mapped on the display (no
// window manager runs, so the map is the program's own), then `rss_kib=K`, the
// program's VmRSS one second later; then ends the program with SIGTERM (the
// programs quit their loop on it, as on the quit command) and waits for it.
// Exit status 1, with the cause on stderr, when no window came within 30 s.
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

long residentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

void endChild(pid_t pid) {
    ::kill(pid, SIGTERM);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: map_probe PROGRAM [ARG...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "map_probe: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("map_probe: fork");
        return 1;
    }
    if (pid == 0) {
        ::close(ConnectionNumber(d));
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }

    const auto limit = t0 + std::chrono::seconds(30);
    double mappedMs = -1;
    while (mappedMs < 0) {
        while (mappedMs < 0 && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && e.xmap.event == root &&
                !e.xmap.override_redirect)
                mappedMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - t0)
                        .count();
        }
        if (mappedMs >= 0) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              limit - Clock::now())
                              .count();
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
            std::fprintf(stderr, "map_probe: %s showed no window in 30 s\n",
                         argv[1]);
            endChild(pid);
            return 1;
        }
    }
    std::printf("mapped_ms=%.1f\n", mappedMs);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("rss_kib=%ld\n", residentKib(pid));
    endChild(pid);
    XCloseDisplay(d);
    return 0;
}

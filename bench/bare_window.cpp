// The anchor for the launch figures: a bare Qt6 window (one empty QWidget,
// shown by QApplication::exec) that reports the same two figures as the
// programs do under RTE_BENCH_MAPPED_EXIT: `mapped_ms=T` at its first
// paint, T counted from RTE_BENCH_T0 (CLOCK_REALTIME nanoseconds, set by
// bench/gui_launch.sh just before the exec), and `rss_kib=K` one second
// later, both on stderr; then it quits.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

long residentKib() {
    std::ifstream status("/proc/self/status");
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

double msSinceT0() {
    const char* t0 = std::getenv("RTE_BENCH_T0");
    if (!t0 || !*t0) return -1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long double nowNs =
        static_cast<long double>(now.tv_sec) * 1e9L + now.tv_nsec;
    return static_cast<double>((nowNs - std::strtold(t0, nullptr)) / 1e6L);
}

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (reported_) return;
        reported_ = true;
        std::fprintf(stderr, "mapped_ms=%.1f\n", msSinceT0());
        QTimer::singleShot(1000, this, [] {
            std::fprintf(stderr, "rss_kib=%ld\n", residentKib());
            QApplication::quit();
        });
    }

private:
    bool reported_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle("bare");
    window.resize(400, 300);
    window.show();
    return QApplication::exec();
}

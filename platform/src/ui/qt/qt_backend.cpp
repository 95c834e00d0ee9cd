#include "ui/qt/qt_backend.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QImageWriter>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "ui/qt/input_guard.h"
#include "ui/qt/panel_window.h"
#include "ui/qt/quit_signals.h"
#include "ui/qt/stdio_window.h"
#include "ui/qt/window_system.h"
#include "util/report.h"

namespace rte::ui::qt {

namespace {

using namespace std::chrono_literals;

// How often a long callback lets the windows repaint.
constexpr auto kPumpEvery = 30ms;

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt aborts the process when it cannot reach a display, so look first.
bool displayReachable(std::string& why) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0)
        return true;
    if (envSet("WAYLAND_DISPLAY") && !(platform && *platform)) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why =
            "no display: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are "
            "unset";
        return false;
    }
    // A local display ":N[.S]" has its socket in /tmp/.X11-unix.
    if (display[0] == ':') {
        const std::string number(display + 1, std::strcspn(display + 1, "."));
        const std::string socket = "/tmp/.X11-unix/X" + number;
        std::error_code ec;
        if (!number.empty() && !std::filesystem::exists(socket, ec)) {
            why = std::string("display ") + display + ": no X server (" +
                  socket + " does not exist)";
            return false;
        }
    }
    return true;
}

// The backend that owns Qt, for the exit handler below.
QtBackend* liveBackend = nullptr;

// Qt's plugins and libraries keep static state that the C++ run-time
// destroys at exit in reverse order of construction; an engine that
// outlives main() would otherwise take its windows down after the state
// they need.  So the backend ends Qt from an exit handler registered after
// Qt's own (again each time the loop returns: later ones run first).
void shutdownAtExit() {
    if (liveBackend) liveBackend->shutdown();
}

void shutdownLastAtExit() { (void)std::atexit(shutdownAtExit); }

// The offscreen platform (scripted runs, screenshots) tells on stderr each
// time a window asks it for something it has no use for; those notices are
// noise for the user, every other message of Qt goes through.
QtMessageHandler previousHandler = nullptr;
bool filterInstalled = false;

void filterPlatformNotices(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (previousHandler) previousHandler(type, context, message);
}

long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

std::unique_ptr<QtBackend> QtBackend::create(int& argc, char** argv,
                                             std::string& why) {
    if (!displayReachable(why)) return nullptr;
    std::unique_ptr<QtBackend> b(new QtBackend());  // private ctor
    if (!b->start(argc, argv, why)) return nullptr;
    return b;
}

bool QtBackend::start(int& argc, char** argv, std::string& why) {
    made_ = std::chrono::steady_clock::now();
    if (!QApplication::instance()) {
        // Our own copy of the arguments: QApplication keeps references to
        // them for its whole life and may take its own options out.
        for (int i = 0; argv && i < argc && argv[i]; ++i)
            args_.emplace_back(argv[i]);
        if (args_.empty()) args_.emplace_back("duotap");
        for (auto& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        argc_ = static_cast<int>(args_.size());
        app_ = std::make_unique<QApplication>(argc_, argv_.data());
        const std::string program =
            std::filesystem::path(args_[0]).filename().string();
        QGuiApplication::setDesktopFileName(QString::fromStdString(program));
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!windowSystem() && !filterInstalled) {
        previousHandler = qInstallMessageHandler(filterPlatformNotices);
        filterInstalled = true;
    }
    shutdownLastAtExit();
    liveBackend = this;
    loadTranslations();

    context_ = std::make_unique<QObject>();
    guard_ = std::make_unique<InputGuard>([this](const QWidget* top) {
        for (const auto& [h, w] : windows_)
            if (w.get() == top) return true;
        return false;
    });
    qApp->installEventFilter(guard_.get());
    signals_ = QuitSignals::create([this] { onSignal(); }, why);
    if (!signals_) return false;
    stdio_ = std::make_unique<StdioWindow>();
    benchMapped_ = std::getenv("RTE_BENCH_MAPPED_EXIT") &&
                   std::strcmp(std::getenv("RTE_BENCH_MAPPED_EXIT"), "1") == 0;
    return true;
}

void QtBackend::loadTranslations() {
    QLocale::setDefault(QLocale(QLocale::Catalan, QLocale::Spain));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto t = std::make_unique<QTranslator>();
    if (t->load(QStringLiteral("qtbase_ca"), dir)) {
        QCoreApplication::installTranslator(t.get());
        translator_ = std::move(t);
    } else {
        reportLine((dir + "/qtbase_ca.qm: cannot be loaded; Qt's own texts "
                          "stay untranslated")
                       .toStdString());
    }
}

QtBackend::~QtBackend() { shutdown(); }

void QtBackend::shutdown() {
    if (liveBackend == this) liveBackend = nullptr;
    if (model_) model_->removeObserver(this);
    model_ = nullptr;
    if (QApplication::instance()) {
        if (guard_) qApp->removeEventFilter(guard_.get());
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    graveyard_.clear();
    windows_.clear();
    stdio_.reset();
    signals_.reset();
    guard_.reset();
    context_.reset();
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
    app_.reset();
}

void QtBackend::attach(Model& model) {
    if (model_) model_->removeObserver(this);
    model_ = &model;
    model.addObserver(this);
    for (const auto& [h, p] : model.panels()) {
        panelAdded(p);
        if (p.visible) panelVisibility(p);
    }
}

// ---- the loop and its tasks ---------------------------------------------

int QtBackend::run() {
    if (quitRequested_ || !context_) {
        quitRequested_ = false;
        return 0;
    }
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    quitRequested_ = false;
    shutdownLastAtExit();
    return 0;
}

void QtBackend::quit() {
    quitRequested_ = true;
    if (loop_) loop_->quit();
}

void QtBackend::post(std::function<void()> task) {
    postDelayed(0, std::move(task));
}

void QtBackend::postDelayed(int ms, std::function<void()> task) {
    if (!context_) return;  // shut down
    QTimer::singleShot(
        std::max(ms, 0), context_.get(),
        [this, t = std::move(task)]() mutable { runTask(std::move(t)); });
}

void QtBackend::runTask(std::function<void()> task) {
    // A task never runs inside a callback nor inside another task (a popup's
    // own loop could otherwise start one): it waits for them to end.
    if (inTask_ || (model_ && model_->busy())) {
        deferred_.push_back(std::move(task));
        return;
    }
    inTask_ = true;
    task();
    inTask_ = false;
    flushDeferred();
}

void QtBackend::flushDeferred() {
    while (!deferred_.empty()) {
        post(std::move(deferred_.front()));
        deferred_.pop_front();
    }
}

// ---- the model seen through the windows -----------------------------------

void QtBackend::panelAdded(const Panel& p) {
    if (windows_.count(p.handle)) return;
    const int h = p.handle;
    PanelWindow::Hooks hooks;
    hooks.commit = [this, h](int id) { userCommit(h, id); };
    hooks.edited = [this, h](int id, int v) { userEdited(h, id, v); };
    hooks.refresh = [this, h](int id) { userRefresh(h, id); };
    hooks.closeRequested = [this, h] { userClose(h); };
    hooks.firstPaint = [this] { firstPaint(); };
    windows_[h] = std::make_unique<PanelWindow>(p, std::move(hooks));
}

void QtBackend::panelRemoved(int handle) {
    auto it = windows_.find(handle);
    if (it == windows_.end()) return;
    it->second->hide();
    // The window may be the one whose button is running this callback:
    // delete it once control is back in the loop.
    graveyard_.push_back(std::move(it->second));
    windows_.erase(it);
    bury();
}

void QtBackend::bury() {
    if (buryPosted_ || graveyard_.empty()) return;
    buryPosted_ = true;
    QTimer::singleShot(0, context_.get(), [this] {
        buryPosted_ = false;
        if (inCommit_ > 0 || (model_ && model_->busy()))
            return;  // retried after the commit
        graveyard_.clear();
    });
}

QWidget* QtBackend::shownPanel() const {
    for (const auto& [h, w] : windows_)
        if (w->isVisible()) return w.get();
    return nullptr;
}

void QtBackend::panelVisibility(const Panel& p) {
    auto it = windows_.find(p.handle);
    if (it == windows_.end()) return;
    PanelWindow* w = it->second.get();
    if (!p.visible) {
        if (w->isVisible()) {
            lastCentre_ = w->geometry().center();
            haveLastCentre_ = true;
        }
        w->hide();
        return;
    }
    if (w->isVisible()) return;
    // A panel that takes over from another opens where that one stands
    // (or stood, when it was hidden first).
    const QWidget* other = shownPanel();
    if (other || haveLastCentre_) {
        QRect r(QPoint(0, 0), w->size());
        r.moveCenter(other ? other->geometry().center() : lastCentre_);
        w->move(r.topLeft());
    }
    w->sync(p);
    w->show();
    if (windowSystem()) {
        w->raise();
        w->activateWindow();
    }
}

void QtBackend::controlChanged(const Panel& p, const Control& c, Change what) {
    auto it = windows_.find(p.handle);
    if (it == windows_.end()) return;
    switch (what) {
        case Change::Value:
            it->second->showValue(c);
            break;
        case Change::Dimmed:
            it->second->showDimmed(c);
            break;
        case Change::Lines:
            it->second->markLines(c.def.id);
            scheduleSync();
            break;
    }
}

void QtBackend::scheduleSync() {
    if (syncPosted_) return;
    syncPosted_ = true;
    QTimer::singleShot(0, context_.get(), [this] {
        syncPosted_ = false;
        syncAll();
    });
}

void QtBackend::syncAll() {
    if (!model_) return;
    for (const auto& [h, w] : windows_)
        if (w->hasPendingLines())
            if (const Panel* p = model_->panel(h)) w->sync(*p);
}

void QtBackend::busyChanged(bool busy) {
    if (busy) {
        guard_->engage();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    syncAll();
    QApplication::restoreOverrideCursor();
    guard_->release();
    if (!inTask_) flushDeferred();
    if (!graveyard_.empty() && inCommit_ == 0) bury();
}

void QtBackend::pump() {
    if (!context_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ < kPumpEvery) return;
    lastPump_ = now;
    syncAll();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- what the user does ----------------------------------------------------

void QtBackend::userCommit(int handle, int id) {
    if (!model_ || model_->busy()) return;
    const Panel* p = model_->panel(handle);
    const Control* c = p ? model_->control(handle, id) : nullptr;
    if (!p || !p->visible || !c || c->dimmed) return;
    ++inCommit_;
    model_->dispatch(handle, id, EVENT_COMMIT);
    --inCommit_;
    if (inCommit_ == 0) bury();
}

void QtBackend::userEdited(int handle, int id, int value) {
    if (!model_ || model_->busy()) return;
    model_->setValue(handle, id, value);
    userRefresh(handle, id);
    const Control* c = model_->control(handle, id);
    if (c && c->callback && c->def.kind != ControlKind::Command)
        userCommit(handle, id);
}

void QtBackend::userRefresh(int handle, int id) {
    auto it = windows_.find(handle);
    const Control* c = model_ ? model_->control(handle, id) : nullptr;
    if (it != windows_.end() && c) it->second->showValue(*c);
}

void QtBackend::userClose(int handle) {
    if (!model_ || model_->busy()) return;
    const Panel* p = model_->panel(handle);
    if (!p) return;
    if (p->def.resource == 2) {
        quit();  // as the quit command does: main goes on and closes the ports
        return;
    }
    // Any other panel: back to the main panel, nothing applied.
    Panel* main = model_->panelByResource(2);
    model_->hide(handle);
    if (main) model_->display(main->handle);
}

void QtBackend::onSignal() {
    quit();
    // A key capture waits for a key: give it one, so it ends now.
    if (stdio_->isVisible()) stdio_->postKeys(1);
    // A dialog the callback waits on is answered "cancel".
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

void QtBackend::firstPaint() {
    if (!benchMapped_ || benchReported_) return;
    benchReported_ = true;
    double ms = std::chrono::duration<double, std::milli>(
                    std::chrono::steady_clock::now() - made_)
                    .count();
    if (const char* t0 = std::getenv("RTE_BENCH_T0"); t0 && *t0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const long double nowNs =
            static_cast<long double>(now.tv_sec) * 1e9L + now.tv_nsec;
        ms = static_cast<double>((nowNs - std::strtold(t0, nullptr)) / 1e6L);
    }
    std::fprintf(stderr, "mapped_ms=%.1f\n", ms);
    QTimer::singleShot(1000, context_.get(), [this] {
        std::fprintf(stderr, "rss_kib=%ld\n", residentKib());
        quit();
    });
}

// ---- the stdio window -------------------------------------------------------

void QtBackend::setStdioVisible(bool visible) {
    if (!stdio_) return;
    if (!visible) {
        stdio_->hide();
        return;
    }
    if (!stdio_->isVisible()) {
        stdio_->adjustSize();
        if (QWidget* over = shownPanel()) {
            QRect r(QPoint(0, 0), stdio_->size());
            r.moveCenter(over->geometry().center());
            stdio_->move(r.topLeft());
        }
        stdio_->show();
    }
    for (const Keys& k : pendingKeys_) scheduleKeys(k.ms, k.count);
    pendingKeys_.clear();
}

void QtBackend::scheduleKeys(int ms, int count) {
    if (!stdio_) return;
    if (!stdio_->isVisible()) {
        pendingKeys_.push_back({ms, count});
        return;
    }
    QTimer::singleShot(std::max(ms, 0), stdio_.get(),
                       [this, count] { stdio_->postKeys(count); });
}

bool QtBackend::keyHit() {
    if (!stdio_) return false;
    pump();
    return stdio_->waiting() > 0;
}

void QtBackend::getKey() {
    if (stdio_) stdio_->take();
}

// ---- pictures ---------------------------------------------------------------

PanelWindow* QtBackend::window(int handle) const {
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second.get();
}

int QtBackend::snap(const Panel& panel, const std::string& file,
                    std::string& why) {
    PanelWindow* w = window(panel.handle);
    if (!w) {
        why = "panel " + std::to_string(panel.def.resource) + " has no window";
        return -1;
    }
    syncAll();
    QCoreApplication::sendPostedEvents();
    w->relayout();
    const QPixmap picture = w->grab();
    if (picture.isNull()) {
        why =
            "panel " + std::to_string(panel.def.resource) + " cannot be drawn";
        return -1;
    }
    QImageWriter writer(QString::fromStdString(file), "png");
    if (!writer.write(picture.toImage())) {
        why = file + ": " + writer.errorString().toStdString();
        return -1;
    }
    return 0;
}

}  // namespace rte::ui::qt

namespace rte::ui {

std::unique_ptr<Backend> makeQtBackend(int& argc, char** argv,
                                       std::string& why) {
    return qt::QtBackend::create(argc, argv, why);
}

}  // namespace rte::ui

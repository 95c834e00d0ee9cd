#include "ui/qt/qt_backend.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <memory>
#include <vector>

#include "ui/qt/input_guard.h"
#include "ui/qt/input_sign.h"
#include "ui/qt/key_capture.h"
#include "ui/qt/panel_picture.h"
#include "ui/qt/panel_windows.h"
#include "ui/qt/qt_app.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/quit_signals.h"
#include "ui/qt/report_line.h"
#include "ui/qt/stdio_window.h"
#include "ui/qt/task_queue.h"

namespace rte::ui::qt {

namespace {

using namespace std::chrono_literals;

// How often a long callback lets the windows repaint.
constexpr auto kPumpEvery = 30ms;

// What a process ending by exit() leaves of Qt: the windows and the
// QApplication itself.  By then the C run-time is destroying static state
// in reverse order of construction, and Qt's plugins make theirs lazily
// (the first popup, the first window), after the engine's: a window
// destroyed now may find its platform plugin's state already gone.  So
// they are kept, reachable from here for any leak checker, and the
// process's end takes them, as it takes a Qt application's own when exit()
// is called from a slot.
std::vector<std::shared_ptr<void>>* leftToTheEnd = nullptr;  // never freed

}  // namespace

std::unique_ptr<QtBackend> QtBackend::create(int& argc, char** argv,
                                             std::string& why,
                                             Diagnostics* diagnostics) {
    if (!QtApp::displayReachable(why)) return nullptr;
    std::unique_ptr<QtBackend> b(new QtBackend());  // private ctor
    b->diagnostics_ = diagnostics;
    if (!b->start(argc, argv, why)) return nullptr;
    return b;
}

bool QtBackend::start(int& argc, char** argv, std::string& why) {
    app_ = std::make_unique<QtApp>(argc, argv, diagnostics_);
    tasks_ = std::make_unique<TaskQueue>(
        [this] { return model_ && model_->busy(); });
    // A key typed in a panel during a key capture is a key for the capture:
    // the user need not find the prompt window first.  While busy, only a
    // stop command gets through, and Escape operates it.
    InputGuard::Hooks guarded;
    guarded.isPanel = [this](const QWidget* top) {
        return windows_->isPanel(top);
    };
    guarded.operable = [this](const QWidget* w) { return operableNow(w); };
    guarded.strayKey = [this](int key) {
        if (keys_ && keys_->visible() && StdioWindow::isKeystroke(key))
            keys_->press();
    };
    guarded.escape = [this](const QWidget* top) { stopFrom(top); };
    // Each panel window says whether it takes input now, for a program
    // driving the desktop from outside (a test) to wait on.
    sign_ = std::make_unique<InputSign>();
    guarded.changed = [this](bool takes) {
        if (windows_)
            windows_->forEach(
                [&](PanelWindow& w) { sign_->markIfCreated(w, takes); });
    };
    guard_ = std::make_unique<InputGuard>(std::move(guarded));
    qApp->installEventFilter(guard_.get());
    signals_ = QuitSignals::create([this] { onSignal(); }, why);
    if (!signals_) return false;
    keys_ = std::make_unique<KeyCapture>();
    // The sign is there before the window is: one seen on screen always
    // tells whether it takes input.
    windows_ = std::make_unique<PanelWindows>(
        [this] { return inCommit_ == 0 && !(model_ && model_->busy()); },
        [this](PanelWindow& w) { sign_->mark(w, takesInput()); });
    return true;
}

QtBackend::~QtBackend() { shutdown(); }

void QtBackend::shutdown() {
    if (model_) model_->removeObserver(this);
    model_ = nullptr;
    if (!app_) return;  // shut down already, or left to the process's end
    if (QApplication::instance()) {
        if (guard_) qApp->removeEventFilter(guard_.get());
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    windows_.reset();
    keys_.reset();
    signals_.reset();
    guard_.reset();
    sign_.reset();
    tasks_.reset();
    app_.reset();
}

void QtBackend::leaveToProcessEnd() {
    if (model_) model_->removeObserver(this);
    model_ = nullptr;
    if (!app_) return;
    if (!leftToTheEnd) leftToTheEnd = new std::vector<std::shared_ptr<void>>;
    leftToTheEnd->insert(leftToTheEnd->end(),
                         {std::move(app_), std::move(tasks_), std::move(sign_),
                          std::move(guard_), std::move(signals_),
                          std::move(keys_), std::move(windows_)});
}

void QtBackend::attach(Model& model) {
    if (model_) model_->removeObserver(this);
    model_ = &model;
    windows_->setModel(&model);
    model.addObserver(this);
    for (const auto& [h, p] : model.panels()) {
        panelAdded(p);
        if (p.visible) panelVisibility(p);
    }
}

// ---- the loop and its tasks ---------------------------------------------

int QtBackend::run() {
    if (quitRequested_ || !tasks_) {
        quitRequested_ = false;
        return 0;
    }
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    quitRequested_ = false;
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
    if (tasks_) tasks_->post(ms, std::move(task));  // else shut down
}

// ---- the model seen through the windows -----------------------------------

void QtBackend::panelAdded(const Panel& p) {
    const int h = p.handle;
    PanelWindow::Hooks hooks;
    hooks.commit = [this, h](int id) { userCommit(h, id); };
    hooks.edited = [this, h](int id, int v) { userEdited(h, id, v); };
    hooks.refresh = [this, h](int id) { userRefresh(h, id); };
    hooks.texted = [this, h](int id, const std::string& t) {
        if (!model_ || model_->busy()) return;
        model_->setText(h, id, t);
        userRefresh(h, id);
    };
    hooks.closeRequested = [this, h] { userClose(h); };
    hooks.escape = [this, h] { userEscape(h); };
    hooks.adapterRates = [this](long rate) { return adapterRates(rate); };
    windows_->add(p, std::move(hooks));
}

void QtBackend::panelRemoved(int handle) { windows_->remove(handle); }

QWidget* QtBackend::shownPanel() const { return windows_->shown(); }

void QtBackend::panelVisibility(const Panel& p) {
    if (!p.visible) {
        windows_->hide(p.handle);
        return;
    }
    windows_->show(p);
    if (unshownReports_.empty()) return;
    if (PanelWindow* w = reportWindow()) {
        for (const std::string& t : unshownReports_) w->showReport(text(t));
        unshownReports_.clear();
    }
}

// ---- the diagnostics' reports -------------------------------------------

PanelWindow* QtBackend::reportWindow() const {
    if (!model_ || !windows_) return nullptr;
    if (const Panel* main = model_->mainPanel())
        return windows_->window(main->handle);
    for (const auto& [h, p] : model_->panels())
        if (p.visible) return windows_->window(h);
    return nullptr;
}

void QtBackend::showReport(const std::string& t) {
    if (PanelWindow* w = reportWindow())
        w->showReport(text(t));
    else
        unshownReports_.push_back(t);
    // Only the last ones would be shown anyway.
    if (unshownReports_.size() > ReportLine::kShown)
        unshownReports_.erase(unshownReports_.begin());
}

void QtBackend::panelTitle(const Panel& p) {
    if (PanelWindow* w = windows_->window(p.handle)) w->showTitle(p);
}

void QtBackend::controlChanged(const Panel& p, const Control& c, Change what) {
    PanelWindow* w = windows_->window(p.handle);
    if (!w) return;
    switch (what) {
        case Change::Value:
        case Change::Text:
            w->showValue(c);
            break;
        case Change::Dimmed:
            w->showDimmed(c);
            break;
        case Change::Lines:
            windows_->markLines(p.handle, c.def.id);
            break;
    }
}

void QtBackend::busyChanged(bool busy) {
    if (busy) {
        guard_->engage();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    windows_->syncAll();
    QApplication::restoreOverrideCursor();
    guard_->release();
    if (!tasks_->running()) tasks_->flush();
    if (inCommit_ == 0) windows_->bury();
}

void QtBackend::pump() {
    if (!tasks_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ < kPumpEvery) return;
    lastPump_ = now;
    windows_->syncAll();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- what the user does ----------------------------------------------------

// The controls operable while busy, on shown panels, that are not dimmed;
// each as the panel's handle, its id and its widget.
template <class F>
void QtBackend::forOperable(F&& f) const {
    if (!model_ || !model_->busy()) return;
    for (const auto& [h, id] : model_->operableWhileBusy()) {
        const Control* c = model_->control(h, id);
        if (!c || c->dimmed) continue;
        PanelWindow* w = windows_->window(h);
        if (QWidget* widget = w ? w->widgetFor(id) : nullptr) f(h, id, *widget);
    }
}

bool QtBackend::operableNow(const QWidget* target) const {
    bool yes = false;
    forOperable([&](int, int, const QWidget& widget) {
        if (&widget == target || widget.isAncestorOf(target)) yes = true;
    });
    return yes;
}

// Escape in a panel while a callback runs: what its stop command does.
void QtBackend::stopFrom(const QWidget* top) {
    std::vector<std::pair<int, int>> stops;
    forOperable([&](int h, int id, const QWidget& widget) {
        if (widget.window() == top) stops.emplace_back(h, id);
    });
    for (const auto& [h, id] : stops)
        model_->dispatchWhileBusy(h, id, EVENT_COMMIT);
}

void QtBackend::userCommit(int handle, int id) {
    if (!model_) return;
    if (model_->busy()) {  // only a control operable while busy gets it
        model_->dispatchWhileBusy(handle, id, EVENT_COMMIT);
        return;
    }
    const Panel* p = model_->panel(handle);
    const Control* c = p ? model_->control(handle, id) : nullptr;
    if (!p || !p->visible || !c || c->dimmed) return;
    ++inCommit_;
    model_->dispatch(handle, id, EVENT_COMMIT);
    --inCommit_;
    if (inCommit_ == 0) windows_->bury();
}

bool QtBackend::takesInput() const { return guard_ && !guard_->engaged(); }

void QtBackend::userEdited(int handle, int id, int value) {
    if (!model_ || model_->busy()) return;
    model_->setValue(handle, id, value);
    userRefresh(handle, id);
    const Control* c = model_->control(handle, id);
    if (c && c->callback && c->def.kind != ControlKind::Command)
        userCommit(handle, id);
}

void QtBackend::userRefresh(int handle, int id) {
    PanelWindow* w = windows_->window(handle);
    const Control* c = model_ ? model_->control(handle, id) : nullptr;
    if (w && c) w->showValue(*c);
}

bool QtBackend::isMain(const Panel& p) { return p.def.main; }

void QtBackend::userClose(int handle) {
    if (!model_) return;
    const Panel* p = model_->panel(handle);
    if (!p) return;
    Panel* main = model_->mainPanel();
    if (!main || main->handle == handle) {
        // As the quit command does: main goes on and closes the ports.  A
        // capture under way is stopped first and its records kept.
        quitFromOutside();
        return;
    }
    if (model_->busy()) return;
    // Any other panel: back to the main panel, nothing applied.
    model_->hide(handle);
    model_->display(main->handle);
}

// Escape does on a panel what its close box does, but never quits: on the
// main panel, or when no panel is marked main, it does nothing.  (While a
// callback runs the input guard takes Escape: it operates the panel's stop
// command.)
void QtBackend::userEscape(int handle) {
    const Panel* p = model_ ? model_->panel(handle) : nullptr;
    if (p && !isMain(*p) && model_->mainPanel()) userClose(handle);
}

void QtBackend::quitFromOutside() {
    requestQuit();
    // A key capture waits for a key: give it one, so it ends now.
    if (keys_->visible()) keys_->press();
}

void QtBackend::onSignal() {
    quitFromOutside();
    // A dialog the callback waits on is answered "cancel".
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

// ---- the stdio window -------------------------------------------------------

void QtBackend::setStdioVisible(bool visible) {
    if (!keys_) return;
    if (visible)
        keys_->show(shownPanel());
    else
        keys_->hide();
}

void QtBackend::setStdioPrompt(std::string_view prompt) {
    if (keys_) keys_->window().setPrompt(text(prompt));
}

void QtBackend::pressKeys(int count) {
    if (keys_) keys_->type(count);
}

bool QtBackend::keyHit() {
    if (!keys_) return false;
    pump();
    return keys_->hit();
}

void QtBackend::getKey() {
    if (keys_) keys_->take();
}

// ---- for tests, benchmarks and pictures -----------------------------------

PanelWindow* QtBackend::window(int handle) const {
    return windows_->window(handle);
}

StdioWindow& QtBackend::stdioWindow() { return keys_->window(); }

void QtBackend::syncNow() { windows_->syncAll(); }

int QtBackend::snap(const Panel& panel, const std::string& file,
                    std::string& why) {
    const std::string name = "panel " + std::to_string(panel.def.resource);
    PanelWindow* w = window(panel.handle);
    if (!w) {
        why = name + " has no window";
        return kNoPanel;
    }
    windows_->syncAll();
    return writePicture(*w, name, file, why);
}

}  // namespace rte::ui::qt

namespace rte::ui {

std::unique_ptr<Backend> makeQtBackend(int& argc, char** argv, std::string& why,
                                       Diagnostics* diagnostics) {
    return qt::QtBackend::create(argc, argv, why, diagnostics);
}

}  // namespace rte::ui

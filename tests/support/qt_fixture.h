// The fixture of the in-process Qt backend tests: a QtBackend (offscreen)
// on a model of the test's own, with a main panel (resource 2: a long
// command, a counting command, a text box and a numeric) and a
// configuration panel (resource 1), and helpers that act as the user.
//
// Contract: one fixture lives at a time in a process (the callbacks report
// through the one `calls` record); the backend is gone before the model.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ui/model.h"
#include "ui/qt/panel_window.h"
#include "ui/qt/qt_backend.h"

namespace rte::test {

using rte::ui::ControlDef;
using rte::ui::ControlKind;
using rte::ui::Model;
using rte::ui::PanelDef;
using rte::ui::qt::PanelWindow;
using rte::ui::qt::QtBackend;

inline ControlDef command(int id, const char* caption, const char* cb, int left,
                          int top) {
    ControlDef c;
    c.id = id;
    c.kind = ControlKind::Command;
    c.caption = caption;
    c.callback = cb;
    c.geometry = {top, left, 100, 28};
    return c;
}

inline ControlDef textBox(int id, int left, int top, int width, int height) {
    ControlDef c;
    c.id = id;
    c.kind = ControlKind::TextBox;
    c.caption = "Captura";
    c.geometry = {top, left, width, height};
    return c;
}

inline ControlDef numeric(int id, int value, int left, int top) {
    ControlDef c;
    c.id = id;
    c.kind = ControlKind::Numeric;
    c.caption = "Segons";
    c.value = value;
    c.min = 0;
    c.max = 100;
    c.geometry = {top, left, 120, 26};
    return c;
}

// The baud rate ring: a few items, and any typed integer.
inline ControlDef baudRing(int id, int left, int top) {
    ControlDef c;
    c.id = id;
    c.kind = ControlKind::Ring;
    c.caption = "Velocitat";
    c.items = {{"9600", 9600}, {"19200", 19200}};
    c.value = 9600;
    c.editable = true;
    c.geometry = {top, left, 140, 26};
    return c;
}

// What the test callbacks see; one test runs at a time in a process.
struct Calls {
    QtBackend* backend = nullptr;
    int longRuns = 0;
    int counted = 0;
    int applied = 0;
    int reentered = 0;
    bool inLong = false;
    bool waitCursorSeen = false;
    std::function<void()> duringLong;
    int longMs = 300;
    // When set, the long callback pumps until it holds instead of for
    // longMs (then a fail-safe only): a test that acts inside a callback
    // waits there for what it acted on, not for a time.
    std::function<bool()> longUntil;
    bool longGaveUp = false;  // longUntil never held within longMs
};
inline Calls calls;

inline int LONG(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (calls.inLong) ++calls.reentered;
    calls.inLong = true;
    ++calls.longRuns;
    if (calls.duringLong) calls.duringLong();
    // As a capture does: short blocking waits, the backend pumped between.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(calls.longMs);
    while (std::chrono::steady_clock::now() < end &&
           !(calls.longUntil && calls.longUntil())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        calls.backend->pump();
        const QCursor* c = QApplication::overrideCursor();
        if (c && c->shape() == Qt::WaitCursor) calls.waitCursorSeen = true;
    }
    if (calls.longUntil && !calls.longUntil()) calls.longGaveUp = true;
    calls.inLong = false;
    return 0;
}

inline int COUNT(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) ++calls.counted;
    return 0;
}

inline int APPLY(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) ++calls.applied;
    return 0;
}

// Turns the loop until `done` holds; false after the fail-safe limit.
inline bool until(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Handles every event posted before the call, and those they post in
// turn: a marker posted behind them has come through, twice.  The
// window system's own events (a show, a new size) are not ordered with
// posted ones: wait for what they bring with until() first.  False past
// the fail-safe limit.
inline bool syncEvents(int ms = 10000) {
    for (int round = 0; round < 2; ++round) {
        // Shared, as a marker left behind by a failed wait still arrives.
        auto reached = std::make_shared<bool>(false);
        QTimer::singleShot(0, qApp, [reached] { *reached = true; });
        if (!until([&reached] { return *reached; }, ms)) return false;
    }
    return true;
}

// Installed as an event filter: counts the events of one type that reach
// the object, and lets them all through.
struct EventCounter : QObject {
    explicit EventCounter(QEvent::Type counted) : type(counted) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type) ++count;
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

class QtBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        calls = Calls{};
        std::string why;
        backend_ = QtBackend::create(argc_, argv_, why);
        ASSERT_TRUE(backend_) << why;
        calls.backend = backend_.get();
        backend_->attach(model_);
    }
    void TearDown() override {
        calls.backend = nullptr;
        backend_.reset();
    }

    // Main panel (resource 2, marked main): a long command, a counting one,
    // a text box of 96 columns.
    int addMain(int boxWidth = 806) {
        PanelDef p;
        p.resource = 2;
        p.title = "Principal";
        p.width = boxWidth + 140;
        p.height = 400;
        p.main = true;
        ControlDef capture = textBox(2, 12, 32, boxWidth, 300);
        capture.columns = 96;  // a full line of the capture
        p.controls = {capture, command(4, "Llarg", "LONG", boxWidth + 24, 32),
                      command(6, "Comptar", "COUNT", boxWidth + 24, 80),
                      numeric(11, 5, 12, 350)};
        return model_.addPanel(p, {{4, LONG}, {6, COUNT}});
    }
    int addConfig() {
        PanelDef p;
        p.resource = 1;
        p.title = "Configuració";
        p.width = 300;
        p.height = 200;
        p.controls = {numeric(8, 9, 120, 20), baudRing(6, 120, 60),
                      command(20, "Aplicar", "APPLY", 180, 150)};
        return model_.addPanel(p, {{20, APPLY}});
    }

    // Both panels loaded and the configuration one shown; its handle.
    int showConfig() {
        addMain();
        const int config = addConfig();
        model_.display(config);
        settleShown(config);
        return config;
    }

    PanelWindow* win(int h) { return backend_->window(h); }

    // Waits until the panel's window is shown (a show's events come from
    // the window system), then syncs; the test fails past the fail-safe.
    void settleShown(int h) {
        EXPECT_TRUE(until([&] { return win(h) && win(h)->isVisible(); }))
            << "panel " << h << " never shown";
        EXPECT_TRUE(syncEvents());
    }

    // Runs the loop; a loop still going after `limitMs` is ended by quit(),
    // a fail-safe so that a test of what ends it fails instead of hanging.
    // True when the loop ended by itself first.
    bool runEndsWithin(int limitMs) {
        bool ranTooLong = false;
        backend_->postDelayed(limitMs, [&] {
            ranTooLong = true;
            backend_->quit();
        });
        backend_->run();
        return !ranTooLong;
    }

    // A real click as the window system delivers one: press and release
    // posted to the button's centre.
    static void postClick(QWidget* w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        const QPointF global = w->mapToGlobal(at);
        QCoreApplication::postEvent(
            w, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(
            w, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }

    int argc_ = 1;
    char arg0_[10] = "rte_tests";
    char* argv_[2] = {arg0_, nullptr};
    Model model_;  // outlives the backend
    std::unique_ptr<QtBackend> backend_;
};

}  // namespace rte::test

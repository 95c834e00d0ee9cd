// The Qt window backend, with QT_QPA_PLATFORM=offscreen: the real widgets,
// no display.  In-process tests drive a QtBackend on a model of their own;
// the program tests run duotap and divport through the widgets and compare
// their transcripts with the headless backend's.
#include "support/pty.h"
#include "support/run_program.h"
#include "support/xvfb.h"
#include "ui/model.h"
#include "ui/qt/panel_window.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/stdio_window.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

using rte::ui::ControlKind;
using rte::ui::ControlSpec;
using rte::ui::Model;
using rte::ui::PanelSpec;
using rte::ui::qt::PanelWindow;
using rte::ui::qt::QtBackend;

namespace {

// ---- a model of our own -------------------------------------------------

ControlSpec command(int id, const char* caption, const char* cb, int left, int top) {
    // Geometry is stored top first, although the parameters come left first: command(4, ..., 830,
    // 32) gives {32, 830, 100, 28}. Swapping them here would move the buttons without any compile
    // error.
    ControlSpec c;
    c.id = id;
    c.kind = ControlKind::Command;
    c.caption = caption;
    c.callback = cb;
    c.geometry = {top, left, 100, 28};
    return c;
}

ControlSpec textBox(int id, int left, int top, int width, int height) {
    ControlSpec c;
    c.id = id;
    c.kind = ControlKind::TextBox;
    c.caption = "Captura";
    c.geometry = {top, left, width, height};
    return c;
}

// The range is fixed at 0 to 100, and the values the tests use (5, 9, 42 and 7) lie inside it. A
// test value outside it would bring range handling into tests that are about something else.
ControlSpec numeric(int id, int value, int left, int top) {
    ControlSpec c;
    c.id = id;
    c.kind = ControlKind::Numeric;
    c.caption = "Segons";
    c.value = value;
    c.min = 0;
    c.max = 100;
    c.geometry = {top, left, 120, 26};
    return c;
}

// What the test callbacks see; one test runs at a time in a process.
struct Calls {
    // Borrowed from the fixture: SetUp fills it in and TearDown clears it before the backend goes.
    // LONG uses it without a null check, so it may wait in its loop only between the two.
    QtBackend* backend = nullptr;
    int longRuns = 0;
    int counted = 0;
    int applied = 0;
    // Commits of LONG that came in while an earlier one was still in its loop; stays 0 as long as
    // the backend blocks re-entry.
    int reentered = 0;
    bool inLong = false;
    // Set once a busy cursor is seen and kept for the rest of the test, so one sighting in any
    // pass of the loop is enough.
    bool waitCursorSeen = false;
    // Called at the start of a LONG commit, before the wait loop. This is where a test sets timers
    // or posts input that has to land while the callback is running.
    std::function<void()> duringLong;
    // Length of LONG's wait. With 0 the deadline has already come when the loop first checks it,
    // so LONG returns without pumping once.
    int longMs = 300;
} calls;

// Stands in for a capture: runs the test's hook, then sleeps and pumps until longMs has passed.
// The deadline is taken after the hook returns, so time spent in the hook does not shorten the
// wait.
int LONG(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // Must be tested before the flag is set below, otherwise the first, ordinary run would count
    // as a re-entry.
    if (calls.inLong) ++calls.reentered;
    calls.inLong = true;
    ++calls.longRuns;
    if (calls.duringLong) calls.duringLong();
    // As a capture does: short blocking waits, the backend pumped between.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(calls.longMs);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        calls.backend->pump();
        // Null when no override cursor is set, hence the check before its shape is read.
        const QCursor* c = QApplication::overrideCursor();
        if (c && c->shape() == Qt::WaitCursor) calls.waitCursorSeen = true;
    }
    calls.inLong = false;
    return 0;
}

int COUNT(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) ++calls.counted;
    return 0;
}

int APPLY(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) ++calls.applied;
    return 0;
}

// Gives a test its own model and a backend attached to it. Panels are added to the model, and the
// backend supplies the matching window through win(). The tests then act on either side and turn
// the event loop to see the effect on the other.
class QtBackendTest : public ::testing::Test {
protected:
    // The platform is set without overwriting, so a QT_QPA_PLATFORM given by the caller wins. The
    // shared counters are reset before the backend exists, which keeps a hook or count from an
    // earlier test out of this one.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        calls = Calls{};
        std::string why;
        backend_ = QtBackend::create(argc_, argv_, why);
        ASSERT_TRUE(backend_) << why;
        calls.backend = backend_.get();
        backend_->attach(model_);
    }
    // The backend is destroyed here while model_ is still alive, since it was attached to that
    // model. The pointer the callbacks use is cleared first so that it never dangles.
    void TearDown() override {
        calls.backend = nullptr;
        backend_.reset();
    }

    // Main panel (resource 2): a long command, a counting one, a text box.
    int addMain(int boxWidth = 806) {
        // Positions follow from the box width. With 806 the panel is 946 wide, the box spans 12 to
        // 818 and the commands start at 830 and end at 930. The order of the controls list matters
        // too: the tab order test expects 2, 4, 6, 11.
        PanelSpec p;
        p.resource = 2;
        p.title = "Principal";
        p.width = boxWidth + 140;
        p.height = 400;
        p.controls = {textBox(2, 12, 32, boxWidth, 300), command(4, "Llarg", "LONG", boxWidth + 24, 32),
                      command(6, "Comptar", "COUNT", boxWidth + 24, 80), numeric(11, 5, 12, 350)};
        // Functions are bound by control id. The text box and the numeric have no entry, so only
        // the two commands run test code.
        return model_.addPanel(p, {{4, LONG}, {6, COUNT}});
    }
    int addConfig() {
        PanelSpec p;
        p.resource = 1;
        p.title = "Configuració";
        p.width = 300;
        p.height = 200;
        p.controls = {numeric(8, 9, 120, 20), command(20, "Aplicar", "APPLY", 180, 150)};
        return model_.addPanel(p, {{20, APPLY}});
    }

    PanelWindow* win(int h) { return backend_->window(h); }

    // Turns the event loop for at least ms milliseconds. The time is checked only between turns,
    // so a click that starts LONG holds this up until LONG returns, and the call may then overrun.
    // The short sleep avoids spinning while timers fall due.
    static void processFor(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A real click as the window system delivers one: press and release
    // posted to the button's centre.
    static void postClick(QWidget* w) {
        // Nothing happens until the loop turns, so callers follow this with processFor or are
        // already inside a pumped callback. For a 100 by 28 button the point is (50, 14).
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        const QPointF global = w->mapToGlobal(at);
        // Qt's queue takes ownership of posted events, which is why they are allocated with new
        // and not deleted here.
        QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        // The last button argument is the state after the event: left is still down for the press,
        // and nothing is down for the release.
        QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }

    // Qt's application object refers to argc and argv for as long as it lives, so they are members
    // and not locals of SetUp.
    int argc_ = 1;
    // Nine characters and the terminating zero fill the ten bytes exactly; a longer name needs a
    // larger array.
    char arg0_[10] = "rte_tests";
    char* argv_[2] = {arg0_, nullptr};
    Model model_;  // outlives the backend
    // Declared last so that it is destroyed first, even if TearDown did not get to reset it.
    std::unique_ptr<QtBackend> backend_;
};

// ---- layout -----------------------------------------------------------------

class QtBackendWidth : public QtBackendTest, public ::testing::WithParamInterface<int> {};

// However narrow the file makes the capture box, a full 96-column line
// fits at the default size: no wrapping, no horizontal scroll bar, and
// the commands beside it are moved out of its way.
TEST_P(QtBackendWidth, TheCaptureBoxShowsAFull96ColumnLine) {
    const int h = addMain(GetParam());
    // Inserted before the panel is displayed, so the first layout already has the full line to
    // show.
    model_.insertLine(h, 2, -1, std::string(96, 'R'));
    model_.display(h);
    processFor(50);
    PanelWindow* w = win(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), w->defaultSize());
    QPlainTextEdit* view = w->textView(2);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
    // QFontInfo describes the font actually found on the system, not the one asked for. A
    // proportional substitute would make a 96-column width meaningless.
    EXPECT_TRUE(QFontInfo(view->font()).fixedPitch());
    // A maximum of 0 means there is nothing to scroll sideways, so the whole line fits in the
    // viewport.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "box width " << view->width();
    EXPECT_GE(w->widgetFor(4)->x(), view->geometry().right()) << "command overlaps the box";
}

// Spread over 96 columns, 300 pixels leave about 3 per character and 560 about 6, so the box has
// to grow well past its given width. 806, the default of addMain, leaves about 8.
INSTANTIATE_TEST_SUITE_P(Widths, QtBackendWidth, ::testing::Values(300, 560, 806));

TEST_F(QtBackendTest, AWiderWindowGivesItsRoomToTheTextBox) {
    const int h = addMain();
    model_.display(h);
    processFor(20);
    PanelWindow* w = win(h);
    // Both rectangles are copies taken before the resize, so the comparisons below are against the
    // old layout.
    const QRect box = w->textView(2)->geometry();
    const QRect button = w->widgetFor(4)->geometry();
    w->resize(w->width() + 200, w->height() + 100);
    processFor(20);
    // All 200 extra pixels go to the box; the button keeps its size and moves right by the same
    // 200. Sharing the gain between them would fail both checks.
    EXPECT_EQ(w->textView(2)->width(), box.width() + 200);
    EXPECT_GT(w->textView(2)->height(), box.height());
    EXPECT_EQ(w->widgetFor(4)->size(), button.size());
    EXPECT_EQ(w->widgetFor(4)->x(), button.x() + 200);
}

TEST_F(QtBackendTest, TabOrderIsTheFileOrderAndTheTitleIsThePanels) {
    const int h = addMain();
    // The window is available as soon as the panel has been added; this test never displays it.
    PanelWindow* w = win(h);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Principal"));
    // The next widget Tab reaches (parts of a widget that take no Tab skipped).
    auto next = [](QWidget* from) {
        // The focus chain is a ring, so the walk ends at the latest when it is back at its start,
        // and then returns the starting widget itself.
        QWidget* n = from->nextInFocusChain();
        while (n != from && !(n->focusPolicy() & Qt::TabFocus)) n = n->nextInFocusChain();
        return n;
    };
    EXPECT_EQ(next(w->textView(2)), w->widgetFor(4));
    EXPECT_EQ(next(w->widgetFor(4)), w->widgetFor(6));
    EXPECT_EQ(next(w->widgetFor(6)), w->widgetFor(11));
}

// ---- model to widgets ----------------------------------------------------------

// Lines reach the view in one update per turn of the loop, whatever way
// the model changed; the view then shows its last line.
TEST_F(QtBackendTest, TextBoxLinesArriveInBatches) {
    // Counts changes of the view's document while the model is edited in several ways. Edits made
    // without a turn of the loop must leave the document alone; the next turns must bring it level
    // with the model in at most two changes, however many lines were involved.
    const int h = addMain();
    model_.display(h);
    processFor(20);
    QPlainTextEdit* view = win(h)->textView(2);
    int changes = 0;
    QObject::connect(view->document(), &QTextDocument::contentsChange, view,
                     [&changes](int, int, int) { ++changes; });

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The rows build on one another and must stay in this order. After 10000 lines, -1 puts \"x\"
    // at index 10000; index 10001 then equals the line count, so \"y\" is appended as well.
    const Step steps[] = {
        {"10000 appended", [&] { for (int i = 0; i < 10000; ++i) model_.insertLine(h, 2, -1, "L" + std::to_string(i)); }},
        {"two more appended", [&] { model_.insertLine(h, 2, -1, "x"); model_.insertLine(h, 2, 10001, "y"); }},
        {"one inserted at the top", [&] { model_.insertLine(h, 2, 0, "top"); }},
        {"emptied, then two lines", [&] { model_.resetText(h, 2); model_.insertLine(h, 2, -1, "a"); model_.insertLine(h, 2, -1, "b"); }},
        {"emptied", [&] { model_.resetText(h, 2); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        changes = 0;
        s.change();
        // Checked before any event is processed: an update made directly from insertLine or
        // resetText would already show here.
        EXPECT_EQ(changes, 0) << "the view was touched per line";
        processFor(10);
        EXPECT_LE(changes, 2);
        const auto& lines = model_.control(h, 2)->lines;
        std::string joined;
        // The newline goes between lines and not after the last, which is the form toPlainText
        // returns; no lines give an empty string.
        for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
        EXPECT_EQ(view->toPlainText().toStdString(), joined);
        // Holds after the insertion at the top too: the view goes to its end wherever the change
        // was made.
        EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    }
}

TEST_F(QtBackendTest, ValuesAndDimmedStatesGoBothWays) {
    const int h = addMain();
    PanelWindow* w = win(h);
    auto* spin = static_cast<QSpinBox*>(w->widgetFor(11));
    model_.setValue(h, 11, 42);
    // Read back with no turn of the loop in between: unlike text lines, values and dimmed states
    // are passed on at once.
    EXPECT_EQ(spin->value(), 42);
    // setValue emits the same valueChanged signal as an edit by hand, and the model must have
    // followed it by the time this returns. 7 differs from both 42 and the 0 in v, so a stale or
    // unwritten result cannot pass.
    spin->setValue(7);  // as the user does
    int v = 0;
    model_.getValue(h, 11, v);
    EXPECT_EQ(v, 7);
    model_.setDimmed(h, 6, true);
    EXPECT_FALSE(w->widgetFor(6)->isEnabled());
    model_.setDimmed(h, 6, false);
    EXPECT_TRUE(w->widgetFor(6)->isEnabled());
}

// ---- input while a callback runs ----------------------------------------------

TEST_F(QtBackendTest, AClickWhenIdleRunsTheCallback) {
    const int h = addMain();
    model_.display(h);
    processFor(20);
    postClick(win(h)->widgetFor(6));
    processFor(60);
    EXPECT_EQ(calls.counted, 1);
}

// During a long callback the window keeps being served (pump), but a click
// on the panel reaches nothing, starts no callback, and is not replayed
// once the callback has returned.  The cursor shows busy meanwhile.
TEST_F(QtBackendTest, AClickDuringACallbackIsDroppedNotReplayed) {
    // LONG is started by a real click, and timers then fire from inside its pump: clicks on both
    // commands at 50 ms and a close at 100 ms, well within its 300 ms. The checks cover the ways
    // such input could leak through: reaching the button, running COUNT, re-entering LONG or
    // closing the window.
    const int h = addMain();
    model_.display(h);
    processFor(20);
    PanelWindow* w = win(h);
    // Counts the presses that get through to the button itself.
    struct Reached : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++presses;
            // Returning false lets the event carry on to the button, so watching does not itself
            // swallow the click.
            return false;
        }
    } reached;
    calls.duringLong = [&] {
        // Installed only once LONG is running. It sees events before the button does, so a press
        // counts even if the button would then ignore it.
        w->widgetFor(6)->installEventFilter(&reached);
        QTimer::singleShot(50, w, [w] { postClick(w->widgetFor(6)); postClick(w->widgetFor(4)); });
        QTimer::singleShot(100, w, [w] { w->close(); });
    };
    postClick(w->widgetFor(4));
    // Longer than the 300 ms callback on purpose: the remaining time is when a click that had been
    // kept back would be replayed.
    processFor(500);
    EXPECT_EQ(reached.presses, 0);
    EXPECT_EQ(calls.longRuns, 1);
    EXPECT_EQ(calls.reentered, 0);
    EXPECT_EQ(calls.counted, 0);
    EXPECT_TRUE(calls.waitCursorSeen);
    // The busy cursor has to be taken off again when the callback returns, or it would stay over
    // the whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w->isVisible()) << "a close during the callback was taken";
}

// "Rebent...." is on screen while the capture runs: lines a callback puts
// in a text box are shown, and painted, before the callback returns.
TEST_F(QtBackendTest, TextBoxesArePaintedWhileACallbackRuns) {
    const int h = addMain();
    model_.display(h);
    processFor(20);
    QPlainTextEdit* view = win(h)->textView(2);
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    // A scroll area paints its contents on its viewport, so the filter goes there and not on the
    // view.
    view->viewport()->installEventFilter(&paints);
    QString shownDuring;
    int paintedDuring = 0;
    calls.duringLong = [&] {
        model_.insertLine(h, 2, -1, "Rebent....");
        // Reset after the insertion so that paints from displaying the panel do not count. The
        // view takes up new lines only when the loop turns, so no paint of this line is lost.
        paints.count = 0;
        // Half way through the 300 ms wait, so both values are recorded while LONG is still
        // running.
        QTimer::singleShot(150, view, [&] {
            shownDuring = view->toPlainText();
            paintedDuring = paints.count;
        });
    };
    // Dispatched directly, so this returns only when LONG has finished and the recorded values can
    // be checked straight away.
    model_.dispatch(h, 4, EVENT_COMMIT);
    EXPECT_EQ(shownDuring, QStringLiteral("Rebent...."));
    EXPECT_GT(paintedDuring, 0);
}

// A click the window system queued while a callback ran without letting
// the loop turn is not delivered once it returns.
TEST_F(QtBackendTest, AClickQueuedDuringACallbackIsNotReplayedAfterIt) {
    const int h = addMain();
    model_.display(h);
    processFor(20);
    PanelWindow* w = win(h);
    // With no wait LONG never pumps, so the click posted by the hook is still in the queue when
    // the callback returns. That is the case tested here, as opposed to input that arrives during
    // a pump.
    calls.longMs = 0;
    calls.duringLong = [w] { postClick(w->widgetFor(6)); };
    model_.dispatch(h, 4, EVENT_COMMIT);
    processFor(100);
    EXPECT_EQ(calls.counted, 0);
    postClick(w->widgetFor(6));  // and the panel takes clicks again afterwards
    processFor(60);
    EXPECT_EQ(calls.counted, 1);
}

// A task falls due 10 ms into a callback that lasts 300 ms and pumps all the while. It must be
// held until the callback is over, which it records by asking the model whether it is busy.
TEST_F(QtBackendTest, TasksWaitForTheRunningCallback) {
    const int h = addMain();
    model_.display(h);
    bool taskSawBusy = false, taskRan = false;
    calls.duringLong = [&] {
        backend_->postDelayed(10, [&] { taskRan = true; taskSawBusy = model_.busy(); });
    };
    backend_->post([&] { model_.dispatch(h, 4, EVENT_COMMIT); });
    // Leaves about 300 ms after the callback for the held task to run before the loop ends.
    backend_->postDelayed(600, [&] { backend_->quit(); });
    backend_->run();
    // Needed beside the next check: taskSawBusy also stays false if the task never ran.
    EXPECT_TRUE(taskRan);
    EXPECT_FALSE(taskSawBusy);
}

// ---- the stdio window -------------------------------------------------------------

TEST_F(QtBackendTest, EachKeyInTheStdioWindowIsOneKeystroke) {
    backend_->setStdioVisible(true);
    auto& stdio = backend_->stdioWindow();
    EXPECT_TRUE(stdio.isVisible());
    EXPECT_FALSE(backend_->keyHit());
    // Three presses but only two keystrokes: Shift on its own carries no text and must not be
    // queued. After two getKey calls nothing may be left.
    QCoreApplication::postEvent(&stdio, new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier));
    QCoreApplication::postEvent(&stdio, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(&stdio, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
    processFor(20);
    EXPECT_TRUE(backend_->keyHit());
    backend_->getKey();
    EXPECT_TRUE(backend_->keyHit());
    backend_->getKey();
    EXPECT_FALSE(backend_->keyHit()) << "a modifier alone counted as a key";
    backend_->setStdioVisible(false);
    EXPECT_FALSE(stdio.isVisible());
}

// A key capture: the callback polls KeyHit while the stdio window shows;
// scheduled keys reach it as real key events even though panels are
// closed to input meanwhile.
TEST_F(QtBackendTest, ScheduledKeysEndAKeyCaptureInsideACallback) {
    const int h = addMain();
    model_.display(h);
    // Scheduled before the callback begins, so the keys fall due while it is polling.
    backend_->scheduleKeys(80, 3);
    bool ended = false;
    int drained = 0;
    // The hook does the polling here, so LONG's own wait is switched off and it returns right
    // after the hook.
    calls.longMs = 0;
    calls.duringLong = [&] {
        backend_->setStdioVisible(true);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // This loop never calls pump. The keys can only arrive because keyHit lets events through,
        // as a program that polls for a key expects.
        while (std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (backend_->keyHit()) {
                ended = true;
                while (backend_->keyHit()) { backend_->getKey(); ++drained; }
                break;
            }
        }
        backend_->setStdioVisible(false);
    };
    model_.dispatch(h, 4, EVENT_COMMIT);
    EXPECT_TRUE(ended);
    // One to three, not exactly three: draining stops as soon as the queue is empty, and later
    // keys may not have arrived by then.
    EXPECT_GE(drained, 1);
    EXPECT_LE(drained, 3);
}

// ---- closing panels -------------------------------------------------------------------

TEST_F(QtBackendTest, ClosingTheConfigPanelReturnsToTheMainPanelApplyingNothing) {
    // The main panel is added but never displayed by the test, so finding it visible at the end
    // shows that closing the configuration panel brought it up.
    const int main = addMain();
    const int config = addConfig();
    model_.display(config);
    processFor(20);
    win(config)->close();
    processFor(20);
    EXPECT_FALSE(model_.panel(config)->visible);
    EXPECT_TRUE(model_.panel(main)->visible);
    EXPECT_TRUE(win(main)->isVisible());
    EXPECT_FALSE(win(config)->isVisible());
    EXPECT_EQ(calls.applied, 0);
}

TEST_F(QtBackendTest, ClosingTheMainPanelEndsTheLoop) {
    const int main = addMain();
    model_.display(main);
    backend_->postDelayed(30, [&] { win(main)->close(); });
    bool ranTooLong = false;
    // Fail-safe: without it a close that did not end the loop would hang the test run. The flag
    // tells this ending from the wanted one.
    backend_->postDelayed(5000, [&] { ranTooLong = true; backend_->quit(); });
    QElapsedTimer t;
    t.start();
    backend_->run();
    EXPECT_FALSE(ranTooLong);
    EXPECT_LT(t.elapsed(), 4000);
}

TEST_F(QtBackendTest, SigtermEndsTheLoop) {
    const int main = addMain();
    model_.display(main);
    // Raised from inside the loop in the test process itself. The default action of SIGTERM would
    // kill the process, so this also relies on the backend having its handler in place by then.
    backend_->postDelayed(30, [] { std::raise(SIGTERM); });
    bool ranTooLong = false;
    backend_->postDelayed(5000, [&] { ranTooLong = true; backend_->quit(); });
    backend_->run();
    EXPECT_FALSE(ranTooLong);
}

// ---- popups and pictures --------------------------------------------------------------

TEST_F(QtBackendTest, AScriptedPopupGoesThroughARealMessageBox) {
    // The message box exists only inside messagePopup, out of the test's reach. A filter on the
    // whole application catches its Show event and copies title and text while the box is still
    // there.
    struct Seen : QObject {
        int shown = 0;
        QString title, text;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show)
                if (auto* box = qobject_cast<QMessageBox*>(o)) {
                    ++shown;
                    title = box->windowTitle();
                    text = box->text();
                }
            return false;
        }
    } seen;
    qApp->installEventFilter(&seen);
    backend_->messagePopup("Atenció!", "La pantalla està buida", true);
    // The filter sees every event of the application, so it is taken off once the popup is done.
    qApp->removeEventFilter(&seen);
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Atenció!"));
    EXPECT_EQ(seen.text, QStringLiteral("La pantalla està buida"));
}

TEST_F(QtBackendTest, ScriptedFileAnswersAreTakenInTheDefaultFolder) {
    rte::ui::FileRequest req;
    req.defaultDir = "/srv/dades";
    // The flag means cancelled. \"cap.txt\" is joined to the default folder as /srv/dades/cap.txt,
    // an absolute path is taken as it stands, and a cancelled answer gives no path at all.
    const rte::ui::ScriptedAnswer rel{false, "cap.txt"}, abs{false, "/tmp/x.txt"}, cancel{true, ""};
    EXPECT_EQ(backend_->fileSelect(req, &rel), std::optional<std::string>("/srv/dades/cap.txt"));
    EXPECT_EQ(backend_->fileSelect(req, &abs), std::optional<std::string>("/tmp/x.txt"));
    EXPECT_EQ(backend_->fileSelect(req, &cancel), std::nullopt);
}

TEST_F(QtBackendTest, SnapWritesThePanelAsAPng) {
    const int h = addMain();
    model_.insertLine(h, 2, -1, "R01 T02 ");
    model_.display(h);
    processFor(20);
    const std::string dir = rte::test::makeTempDir("qtsnap");
    ASSERT_FALSE(dir.empty());
    std::string why;
    ASSERT_EQ(backend_->snap(*model_.panel(h), dir + "/p.png", why), 0) << why;
    const QImage img(QString::fromStdString(dir + "/p.png"));
    EXPECT_EQ(img.size(), win(h)->size());
    // The folder does not exist, so writing must fail with a negative result and leave the full
    // path in why.
    EXPECT_LT(backend_->snap(*model_.panel(h), dir + "/no/such/dir/p.png", why), 0);
    EXPECT_NE(why.find(dir + "/no/such/dir/p.png"), std::string::npos) << why;
    std::filesystem::remove_all(dir);
}

}  // namespace

// ---- the programs through the real widgets --------------------------------------------

namespace {

using rte::test::PtyPair;
using rte::test::RunOptions;
using rte::test::RunResult;

// One scripted run of `program` with the given backend, its ports on two
// silent pseudo-terminal lines.
// Leaks of system libraries (D-Bus, fontconfig) are not ours: under ASan a
// child run names the suppressions itself, whatever the runner set.
void suppressSystemLeaks(RunOptions& o) {
    o.env["LSAN_OPTIONS"] = std::string("suppressions=") + RTE_SOURCE_DIR + "/tests/lsan.supp";
}

// Both kinds of run go through here with the same environment except for RTE_UI, so a difference
// between transcripts comes from the backend. The headless option is off even for headless runs
// because RTE_UI makes the choice.
RunResult runWith(const std::string& program, const std::string& ui, const std::string& script,
                  const PtyPair& com1, const PtyPair& com2) {
    RunOptions o;
    suppressSystemLeaks(o);
    o.program = rte::test::binDir() + "/" + program;
    o.headless = false;
    o.env["RTE_UI"] = ui;
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["RTE_COM1"] = com1.slavePath();
    o.env["RTE_COM2"] = com2.slavePath();
    o.env["RTE_PORTIO"] = "emulate";
    o.script = script;
    o.timeoutMs = 60000;
    return rte::test::runProgram(o);
}

// A file that cannot be opened reads as an empty string, so a save that never happened shows up as
// a mismatch with the expected text.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

int count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    // rfind with position 0 can match only at the start of the line, so this counts lines that
    // begin with the prefix.
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

class ProgramThroughWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com1_.ok()) << com1_.why();
        ASSERT_TRUE(com2_.ok()) << com2_.why();
        dir_ = rte::test::makeTempDir("qtprog");
        ASSERT_FALSE(dir_.empty());
    }
    // Also runs when SetUp failed before the folder was made, hence the check for an empty name.
    // The error_code form keeps a failed removal from throwing.
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    PtyPair com1_, com2_;
    std::string dir_;
};

// Configure, a timed and a key capture, load, save, quit: the window
// backend gives the transcript the headless one gives, and saves the same.
TEST_F(ProgramThroughWidgets, DuotapGivesTheHeadlessTranscript) {
    std::string entries;
    for (int i = 0; i < 30; ++i) {
        // One letter, two hex digits, a space and the terminating zero. The entries run R00, T07,
        // R0e and so on to Tcb, since 29 * 7 is 203; the modulo keeps them to two digits if more
        // are added.
        char e[5];
        std::snprintf(e, sizeof e, "%c%02x ", i % 2 ? 'T' : 'R', i * 7 % 256);
        entries += e;
    }
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a program reads it.
        std::ofstream(dir_ + "/in.txt") << entries;
    }
    // The order carries meaning: keys stands before the capture it ends, and each answer before
    // the command that asks for a file. The two print 2 2 lines after a capture and after the load
    // put the text box contents into the transcript.
    const std::string script =
               "commit CONFIG\n"
               "set 1 8 19200\n"
               "commit SCONFI\n"
               "set 2 10 1\n"
               "set 2 11 1\n"
               "commit REBRE\n"
               "print 2 5\n"
               "set 2 10 0\n"
               "keys 150 2\n"
               "commit REBRE\n"
               "print 2 2\n"
               "print 2 5\n"
               "answer " + dir_ + "/in.txt\n"
               "commit CARREGAR\n"
               "print 2 2\n"
               "answer " + dir_ + "/out.txt\n"
               "commit GUARDAR\n"
               "commit SORTIR\n";
    const RunResult headless = runWith("duotap", "headless", script, com1_, com2_);
    const std::string savedHeadless = readAll(dir_ + "/out.txt");
    // Removed so that the second run has to write its own file; otherwise the first one's output
    // could pass for it.
    std::filesystem::remove(dir_ + "/out.txt");
    const RunResult qt = runWith("duotap", "qt", script, com1_, com2_);
    ASSERT_EQ(headless.status, 0) << headless.describe();
    ASSERT_EQ(qt.status, 0) << qt.describe();
    EXPECT_EQ(qt.out, headless.out);
    // Equal transcripts could both lack something, so these two checks make sure that the stdio
    // window and a popup really occurred.
    EXPECT_NE(qt.out.find("stdio shown"), std::string::npos) << qt.out;
    EXPECT_NE(qt.out.find("popup "), std::string::npos) << qt.out;
    EXPECT_EQ(readAll(dir_ + "/out.txt"), entries);
    EXPECT_EQ(savedHeadless, entries);
    const auto trace = qt.traceLines();
    EXPECT_EQ(count(trace, "CloseCom(1)"), 1);
    EXPECT_EQ(count(trace, "CloseCom(2)"), 1);
}

// Takes the same steps under each of the two configurations in one session, so the second capture
// also shows that the program can be reconfigured after the first.
TEST_F(ProgramThroughWidgets, DivportGivesTheHeadlessTranscript) {
    const std::string script =
        "commit CONFIG2\n"
        "commit SCONFI\n"
        "commit REBRE\n"
        "print 2 2\n"
        "commit CONFIG1\n"
        "commit SCONFI\n"
        "commit REBRE\n"
        "print 2 2\n"
        "commit SORTIR\n";
    const RunResult headless = runWith("divport", "headless", script, com1_, com2_);
    const RunResult qt = runWith("divport", "qt", script, com1_, com2_);
    ASSERT_EQ(headless.status, 0) << headless.describe();
    ASSERT_EQ(qt.status, 0) << qt.describe();
    EXPECT_EQ(qt.out, headless.out);
    // Pins actual content, as two equal but empty transcripts would satisfy the comparison above.
    EXPECT_NE(qt.out.find("text 2 2: 4 lines"), std::string::npos) << qt.out;
}

// SIGTERM while the window backend waits for the user: the loop ends, and
// main closes both ports as after the quit command.
TEST_F(ProgramThroughWidgets, SigtermEndsDuotapTheOrderlyWay) {
    RunOptions o;
    suppressSystemLeaks(o);
    o.program = rte::test::binDir() + "/duotap";
    o.headless = false;
    o.env["RTE_UI"] = "qt";
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["RTE_COM1"] = com1_.slavePath();
    o.env["RTE_COM2"] = com2_.slavePath();
    // The sleep is longer than the 15 second limit, so an exit in time with status 0 can only come
    // from the signal and not from the script running out.
    o.script = "sleep 20000\n";
    o.signalWhen = "panel 2 shown";
    o.signalToSend = SIGTERM;
    o.timeoutMs = 15000;
    const RunResult r = rte::test::runProgram(o);
    ASSERT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.status, 0) << r.describe();
    const auto trace = r.traceLines();
    EXPECT_EQ(count(trace, "CloseCom(1)"), 1) << r.trace;
    EXPECT_EQ(count(trace, "CloseCom(2)"), 1) << r.trace;
    // The open parenthesis ends the prefix, so the count takes in both panels whatever their
    // numbers.
    EXPECT_EQ(count(trace, "DiscardPanel("), 2) << r.trace;
}

}  // namespace

// ---- the close box, on a real X server -----------------------------------------------


namespace {

// The window manager's close box on duotap's main panel: the program ends
// as after its quit command, so main closes both ports and discards both
// panels.
TEST(QtWindowSystem, ClosingDuotapsMainWindowClosesThePorts) {
    if (!rte::test::Xvfb::available()) GTEST_SKIP() << "Xvfb is not installed";
    rte::test::Xvfb x;
    ASSERT_TRUE(x.start()) << x.why();
    rte::test::PtyPair com1, com2;
    ASSERT_TRUE(com1.ok() && com2.ok());
    rte::test::RunOptions o;
    suppressSystemLeaks(o);
    o.program = rte::test::binDir() + "/duotap";
    o.headless = false;
    o.env["RTE_UI"] = "qt";
    o.env["DISPLAY"] = x.display();
    // With these unset, Qt chooses its platform from DISPLAY and opens real X windows; an
    // inherited offscreen setting would leave no window to close.
    o.unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
    o.env["RTE_COM1"] = com1.slavePath();
    o.env["RTE_COM2"] = com2.slavePath();
    o.script = "sleep 20000\n";  // keeps the program waiting for the user
    o.timeoutMs = 15000;
    // runProgram blocks until the program ends, so it runs on a thread of its own while this one
    // looks for the window and closes it. The options are captured by copy, so the thread shares
    // nothing with this function.
    auto run = std::async(std::launch::async, [o] { return rte::test::runProgram(o); });
    std::string why;
    // Not an ASSERT: even if no window could be closed, the run is still collected below, and its
    // output helps to explain why.
    EXPECT_TRUE(rte::test::closeViewableWindow(x.display(), 10000, why)) << why;
    const rte::test::RunResult r = run.get();
    ASSERT_FALSE(r.timedOut) << "the close box did not end the program; " << r.describe();
    EXPECT_EQ(r.status, 0) << r.describe();
    const auto trace = r.traceLines();
    EXPECT_EQ(count(trace, "CloseCom(1)"), 1) << r.trace;
    EXPECT_EQ(count(trace, "CloseCom(2)"), 1) << r.trace;
    EXPECT_EQ(count(trace, "DiscardPanel("), 2) << r.trace;
}

}  // namespace

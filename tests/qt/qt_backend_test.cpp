// The Qt window backend, with QT_QPA_PLATFORM=offscreen: the real widgets,
// no display.  Layout, the model seen through the widgets, input while a
// callback runs, the stdio window and the close box; popups, dialogs and
// pictures are in qt_dialogs_test.cpp, the programs in qt_programs_test.cpp.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>
#include <csignal>

#include "support/qt_fixture.h"
#include "ui/qt/stdio_window.h"
#include "ui/resource_file.h"

namespace {

using namespace rte::test;

// ---- layout -----------------------------------------------------------------

class QtBackendWidth : public QtBackendTest,
                       public ::testing::WithParamInterface<int> {};

// However narrow the file makes the capture box, a full 96-column line
// fits at the default size: no wrapping, no horizontal scroll bar, and
// the commands beside it are moved out of its way.
TEST_P(QtBackendWidth, TheCaptureBoxShowsAFull96ColumnLine) {
    const int h = addMain(GetParam());
    model_.insertLine(h, 2, -1, std::string(96, 'R'));
    model_.display(h);
    settleShown(h);
    PanelWindow* w = win(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), w->defaultSize());
    QPlainTextEdit* view = w->textView(2);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(QFontInfo(view->font()).fixedPitch());
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0)
        << "box width " << view->width();
    EXPECT_GE(w->widgetFor(4)->x(), view->geometry().right())
        << "command overlaps the box";
}

INSTANTIATE_TEST_SUITE_P(Widths, QtBackendWidth,
                         ::testing::Values(300, 560, 806));

TEST_F(QtBackendTest, AWiderWindowGivesItsRoomToTheTextBox) {
    const int h = addMain();
    model_.display(h);
    settleShown(h);
    PanelWindow* w = win(h);
    const QRect box = w->textView(2)->geometry();
    const QRect button = w->widgetFor(4)->geometry();
    const QSize bigger(w->width() + 200, w->height() + 100);
    w->resize(bigger);
    ASSERT_TRUE(until([&] { return w->size() == bigger; }));
    ASSERT_TRUE(syncEvents());
    EXPECT_EQ(w->textView(2)->width(), box.width() + 200);
    EXPECT_GT(w->textView(2)->height(), box.height());
    EXPECT_EQ(w->widgetFor(4)->size(), button.size());
    EXPECT_EQ(w->widgetFor(4)->x(), button.x() + 200);
}

TEST_F(QtBackendTest, APanelWithoutASizeTakesItsControlsExtent) {
    PanelDef p;
    p.resource = 3;
    p.controls = {command(1, "A", "", 20, 10), command(2, "B", "", 300, 200)};
    const int h = model_.addPanel(p, {});
    // The last command ends at 400 x 228; a margin beyond that.
    EXPECT_EQ(win(h)->defaultSize(), QSize(412, 240));
}

TEST_F(QtBackendTest, TabOrderIsTheFileOrderAndTheTitleIsThePanels) {
    const int h = addMain();
    PanelWindow* w = win(h);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Principal"));
    // The next widget Tab reaches (parts of a widget that take no Tab skipped).
    auto next = [](QWidget* from) {
        QWidget* n = from->nextInFocusChain();
        while (n != from && !(n->focusPolicy() & Qt::TabFocus))
            n = n->nextInFocusChain();
        return n;
    };
    EXPECT_EQ(next(w->textView(2)), w->widgetFor(4));
    EXPECT_EQ(next(w->widgetFor(4)), w->widgetFor(6));
    EXPECT_EQ(next(w->widgetFor(6)), w->widgetFor(11));
}

// ---- model to widgets
// ----------------------------------------------------------

// Lines reach the view in one update per turn of the loop, whatever way
// the model changed; the view then shows its last line.
TEST_F(QtBackendTest, TextBoxLinesArriveInBatches) {
    const int h = addMain();
    model_.display(h);
    settleShown(h);
    QPlainTextEdit* view = win(h)->textView(2);
    int changes = 0;
    QObject::connect(view->document(), &QTextDocument::contentsChange, view,
                     [&changes](int, int, int) { ++changes; });

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"10000 appended",
         [&] {
             for (int i = 0; i < 10000; ++i)
                 model_.insertLine(h, 2, -1, "L" + std::to_string(i));
         }},
        {"two more appended",
         [&] {
             model_.insertLine(h, 2, -1, "x");
             model_.insertLine(h, 2, 10001, "y");
         }},
        {"one inserted at the top", [&] { model_.insertLine(h, 2, 0, "top"); }},
        {"emptied, then two lines",
         [&] {
             model_.resetText(h, 2);
             model_.insertLine(h, 2, -1, "a");
             model_.insertLine(h, 2, -1, "b");
         }},
        {"emptied", [&] { model_.resetText(h, 2); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        changes = 0;
        s.change();
        EXPECT_EQ(changes, 0) << "the view was touched per line";
        ASSERT_TRUE(syncEvents());
        EXPECT_LE(changes, 2);
        const auto& lines = model_.control(h, 2)->lines;
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i)
            joined += (i ? "\n" : "") + lines[i];
        EXPECT_EQ(view->toPlainText().toStdString(), joined);
        EXPECT_EQ(view->verticalScrollBar()->value(),
                  view->verticalScrollBar()->maximum());
    }
}

// A change of the text's width lays every line out again (a QTextLayout
// each, 173 MB of a 60 MiB capture): the view's width stays what it was
// when lines first overflow it and a scroll bar is needed.
TEST_F(QtBackendTest, ATextBoxKeepsItsWidthWhenLinesOverflowIt) {
    const int h = addMain();
    model_.display(h);
    settleShown(h);
    QPlainTextEdit* view = win(h)->textView(2);
    const int width = view->viewport()->width();
    ASSERT_GT(width, 0);
    for (int i = 0; i < 500; ++i)
        model_.insertLine(h, 2, -1, std::string(200, 'x'));
    ASSERT_TRUE(until([&] { return view->blockCount() == 500; }));
    ASSERT_TRUE(syncEvents());
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0) << "no overflow";
    EXPECT_EQ(view->viewport()->width(), width);
    EXPECT_TRUE(view->verticalScrollBar()->isVisible());
}

TEST_F(QtBackendTest, ValuesAndDimmedStatesGoBothWays) {
    const int h = addMain();
    PanelWindow* w = win(h);
    auto* spin = static_cast<QSpinBox*>(w->widgetFor(11));
    model_.setValue(h, 11, 42);
    EXPECT_EQ(spin->value(), 42);
    spin->setValue(7);  // as the user does
    int v = 0;
    model_.getValue(h, 11, v);
    EXPECT_EQ(v, 7);
    model_.setDimmed(h, 6, true);
    EXPECT_FALSE(w->widgetFor(6)->isEnabled());
    model_.setDimmed(h, 6, false);
    EXPECT_TRUE(w->widgetFor(6)->isEnabled());
}

// A value typed into an editable ring reaches the model once the editor
// loses the focus (to the apply button, say); text that is no number
// brings the model's value back.
TEST_F(QtBackendTest, ATypedRingValueReachesTheModelWhenFocusLeaves) {
    const int config = showConfig();
    auto* ring = static_cast<QComboBox*>(win(config)->widgetFor(6));
    struct Case {
        const char* typed;
        int expected;
    };
    for (const Case& c :
         {Case{"10472", 10472}, Case{"19200", 19200}, Case{"ràpid", 19200}}) {
        SCOPED_TRACE(c.typed);
        ring->setFocus();
        ring->lineEdit()->setText(QString::fromUtf8(c.typed));
        win(config)->widgetFor(20)->setFocus();
        ASSERT_TRUE(syncEvents());
        int v = 0;
        model_.getValue(config, 6, v);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(ring->currentText(), QString::number(c.expected));
    }
}

// Taking the windows down while a panel is shown and its editor has the
// focus (the end of a run quit from the configuration panel): the
// editor's last report, its focus-out, goes nowhere.  ASan shows a fault
// here otherwise.
TEST_F(QtBackendTest, TakingDownAShownPanelWithAFocusedEditorIsSafe) {
    const int config = showConfig();
    auto* ring = static_cast<QComboBox*>(win(config)->widgetFor(6));
    ring->setFocus();
    ring->lineEdit()->setText(QStringLiteral("1234"));
    ASSERT_TRUE(syncEvents());
    ASSERT_TRUE(ring->lineEdit()->hasFocus());
    backend_.reset();
    int v = 0;
    model_.getValue(config, 6, v);
    EXPECT_EQ(v, 9600) << "a value reached the model from a dying window";
}

// ---- input while a callback runs
// ----------------------------------------------

TEST_F(QtBackendTest, AClickWhenIdleRunsTheCallback) {
    const int h = addMain();
    model_.display(h);
    settleShown(h);
    postClick(win(h)->widgetFor(6));
    EXPECT_TRUE(until([] { return calls.counted > 0; }));
    ASSERT_TRUE(syncEvents());
    EXPECT_EQ(calls.counted, 1);
}

// During a long callback the window keeps being served (pump), but a click
// on the panel reaches nothing, starts no callback, and is not replayed
// once the callback has returned.  The cursor shows busy meanwhile.
TEST_F(QtBackendTest, AClickDuringACallbackIsDroppedNotReplayed) {
    const int h = addMain();
    model_.display(h);
    settleShown(h);
    PanelWindow* w = win(h);
    // Counts the presses that get through to the button itself.
    EventCounter reached(QEvent::MouseButtonPress);
    // The clicks and the close come while the callback pumps; it goes on
    // until a marker posted behind them has come through.
    auto delivered = std::make_shared<bool>(false);
    calls.longMs = 10000;
    calls.longUntil = [delivered] { return *delivered; };
    calls.duringLong = [&, delivered] {
        w->widgetFor(6)->installEventFilter(&reached);
        postClick(w->widgetFor(6));
        postClick(w->widgetFor(4));
        QTimer::singleShot(0, w, [w] { w->close(); });
        QTimer::singleShot(0, w, [delivered] { *delivered = true; });
    };
    postClick(w->widgetFor(4));
    ASSERT_TRUE(until([] { return calls.longRuns > 0 && !calls.inLong; }));
    ASSERT_TRUE(syncEvents());
    EXPECT_FALSE(calls.longGaveUp) << "the clicks never came while it ran";
    EXPECT_EQ(reached.count, 0);
    EXPECT_EQ(calls.longRuns, 1);
    EXPECT_EQ(calls.reentered, 0);
    EXPECT_EQ(calls.counted, 0);
    EXPECT_TRUE(calls.waitCursorSeen);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w->isVisible()) << "a close during the callback was taken";
}

// "Rebent...." is on screen while the capture runs: lines a callback puts
// in a text box are shown, and painted, before the callback returns.
TEST_F(QtBackendTest, TextBoxesArePaintedWhileACallbackRuns) {
    const int h = addMain();
    model_.display(h);
    settleShown(h);
    QPlainTextEdit* view = win(h)->textView(2);
    EventCounter paints(QEvent::Paint);
    view->viewport()->installEventFilter(&paints);
    QString shownDuring;
    int paintedDuring = 0;
    // The callback pumps until the view is painted (fail-safe 10 s).
    calls.longMs = 10000;
    calls.longUntil = [&] {
        shownDuring = view->toPlainText();
        paintedDuring = paints.count;
        return paintedDuring > 0;
    };
    calls.duringLong = [&] {
        model_.insertLine(h, 2, -1, "Rebent....");
        paints.count = 0;
    };
    model_.dispatch(h, 4, EVENT_COMMIT);
    EXPECT_FALSE(calls.longGaveUp);
    EXPECT_EQ(shownDuring, QStringLiteral("Rebent...."));
    EXPECT_GT(paintedDuring, 0);
}

// A click the window system queued while a callback ran without letting
// the loop turn is not delivered once it returns.
TEST_F(QtBackendTest, AClickQueuedDuringACallbackIsNotReplayedAfterIt) {
    const int h = addMain();
    model_.display(h);
    settleShown(h);
    PanelWindow* w = win(h);
    calls.longMs = 0;
    calls.duringLong = [w] { postClick(w->widgetFor(6)); };
    model_.dispatch(h, 4, EVENT_COMMIT);
    ASSERT_TRUE(syncEvents());
    EXPECT_EQ(calls.counted, 0);
    // And the panel takes clicks again once it takes input again (the loop
    // may not have turned while the machine was busy elsewhere).
    ASSERT_TRUE(until([&] { return backend_->takesInput(); }));
    postClick(w->widgetFor(6));
    EXPECT_TRUE(until([] { return calls.counted == 1; }));
    ASSERT_TRUE(syncEvents());
    EXPECT_EQ(calls.counted, 1);
}

TEST_F(QtBackendTest, TasksWaitForTheRunningCallback) {
    const int h = addMain();
    model_.display(h);
    bool taskSawBusy = false, taskRan = false;
    // The task, due 10 ms into a 300 ms callback, ends the loop when it
    // runs.
    calls.duringLong = [&] {
        backend_->postDelayed(10, [&] {
            taskRan = true;
            taskSawBusy = model_.busy();
            backend_->quit();
        });
    };
    backend_->post([&] { model_.dispatch(h, 4, EVENT_COMMIT); });
    EXPECT_TRUE(runEndsWithin(60000)) << "the task never ran";
    EXPECT_TRUE(taskRan);
    EXPECT_FALSE(taskSawBusy);
}

// ---- the stdio window
// -------------------------------------------------------------

TEST_F(QtBackendTest, EachKeyInTheStdioWindowIsOneKeystroke) {
    backend_->setStdioVisible(true);
    auto& stdio = backend_->stdioWindow();
    EXPECT_TRUE(stdio.isVisible());
    EXPECT_FALSE(backend_->keyHit());
    QCoreApplication::postEvent(
        &stdio,
        new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier));
    QCoreApplication::postEvent(
        &stdio,
        new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(
        &stdio,
        new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
    ASSERT_TRUE(syncEvents());
    EXPECT_TRUE(backend_->keyHit());
    backend_->getKey();
    EXPECT_TRUE(backend_->keyHit());
    backend_->getKey();
    EXPECT_FALSE(backend_->keyHit()) << "a modifier alone counted as a key";
    backend_->setStdioVisible(false);
    EXPECT_FALSE(stdio.isVisible());
}

// A key capture: the callback polls KeyHit while the stdio window shows;
// pressed keys (a script's, when due) reach it as real key events even
// though panels are closed to input meanwhile.
TEST_F(QtBackendTest, PressedKeysEndAKeyCaptureInsideACallback) {
    const int h = addMain();
    model_.display(h);
    bool ended = false;
    int drained = 0;
    calls.longMs = 0;
    calls.duringLong = [&] {
        backend_->setStdioVisible(true);
        backend_->pressKeys(3);
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (backend_->keyHit()) {
                ended = true;
                while (backend_->keyHit()) {
                    backend_->getKey();
                    ++drained;
                }
                break;
            }
        }
        backend_->setStdioVisible(false);
    };
    model_.dispatch(h, 4, EVENT_COMMIT);
    EXPECT_TRUE(ended);
    EXPECT_GE(drained, 1);
    EXPECT_LE(drained, 3);
}

// ---- closing panels
// -------------------------------------------------------------------

TEST_F(QtBackendTest,
       ClosingTheConfigPanelReturnsToTheMainPanelApplyingNothing) {
    const int main = addMain();
    const int config = addConfig();
    model_.display(config);
    settleShown(config);
    win(config)->close();
    ASSERT_TRUE(until([&] { return !win(config)->isVisible(); }));
    ASSERT_TRUE(syncEvents());
    EXPECT_FALSE(model_.panel(config)->visible);
    EXPECT_TRUE(model_.panel(main)->visible);
    EXPECT_TRUE(win(main)->isVisible());
    EXPECT_FALSE(win(config)->isVisible());
    EXPECT_EQ(calls.applied, 0);
}

TEST_F(QtBackendTest, ClosingTheMainPanelEndsTheLoop) {
    const int main = addMain();
    model_.display(main);
    bool closed = false;
    backend_->postDelayed(30, [&] {
        closed = true;
        win(main)->close();
    });
    // The close ends the loop, however long a busy machine takes to turn
    // it; the limit is a fail-safe only, far past any such wait.
    EXPECT_TRUE(runEndsWithin(60000)) << "the close did not end the loop";
    EXPECT_TRUE(closed);
}

// Which panel is the main one is its file's word, not its number's.
const char* kMainIsPanelOne = R"(
[[panel]]
resource = 2
title = "Dos"
[[panel.control]]
id = 1
kind = "label"
caption = "dos"

[[panel]]
resource = 1
title = "U"
main = true
[[panel.control]]
id = 1
kind = "label"
caption = "u"
)";

TEST_F(QtBackendTest, TheFilesMainPanelIsTheOneWhoseCloseEndsTheLoop) {
    rte::ui::ResourceError err;
    const auto two = rte::ui::parsePanel(kMainIsPanelOne, "t.uir", 2, err);
    ASSERT_TRUE(two) << err.text();
    const auto one = rte::ui::parsePanel(kMainIsPanelOne, "t.uir", 1, err);
    ASSERT_TRUE(one) << err.text();
    const int h2 = model_.addPanel(*two, {});
    const int h1 = model_.addPanel(*one, {});
    model_.display(h2);
    backend_->postDelayed(30, [&] { win(h2)->close(); });
    backend_->postDelayed(60, [&] {
        // Panel 2 was not the main one: back to panel 1, the loop going on.
        EXPECT_FALSE(model_.panel(h2)->visible);
        EXPECT_TRUE(model_.panel(h1)->visible);
        win(h1)->close();
    });
    EXPECT_TRUE(runEndsWithin(5000))
        << "closing the main panel did not end the loop";
    EXPECT_TRUE(model_.panel(h1)->visible) << "the main panel was hidden";
}

// A file that marks no panel main: a close never leaves the user without a
// window, it ends the loop.
TEST_F(QtBackendTest, WithoutAMainPanelClosingAnyPanelEndsTheLoop) {
    PanelDef p;
    p.resource = 1;
    p.controls = {command(1, "A", "", 20, 10)};
    const int h = model_.addPanel(p, {});
    model_.display(h);
    backend_->postDelayed(30, [&] { win(h)->close(); });
    EXPECT_TRUE(runEndsWithin(5000));
}

TEST_F(QtBackendTest, SigtermEndsTheLoop) {
    const int main = addMain();
    model_.display(main);
    backend_->postDelayed(30, [] { std::raise(SIGTERM); });
    EXPECT_TRUE(runEndsWithin(5000));
}

// SIGINT in the middle of a key capture: the capture gets its key, ends,
// and the loop ends after the callback, so main can close the ports.
TEST_F(QtBackendTest, SigintEndsAKeyCaptureThenTheLoop) {
    const int main = addMain();
    model_.display(main);
    calls.longMs = 0;
    bool ended = false;
    calls.duringLong = [&] {
        backend_->setStdioVisible(true);
        QTimer::singleShot(50, [] { std::raise(SIGINT); });
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ended && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = backend_->keyHit();
        }
        while (backend_->keyHit()) backend_->getKey();
        backend_->setStdioVisible(false);
    };
    backend_->post([&] { model_.dispatch(main, 4, EVENT_COMMIT); });
    EXPECT_TRUE(runEndsWithin(8000));
    EXPECT_TRUE(ended);
    EXPECT_EQ(calls.longRuns, 1);
}

}  // namespace

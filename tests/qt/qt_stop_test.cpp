// The stop command in the window backend: while a capture-like callback
// runs (short waits, the backend pumped between), a click on the command
// marked while_busy, or Escape in its panel, reaches it from inside the
// callback; a click on any other control is still dropped.  Outside a
// callback the stop command is dimmed.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <chrono>
#include <functional>
#include <thread>

#include "support/qt_fixture.h"

namespace rte::test {
namespace {

struct Capture {
    bool stopped = false;  // set by STOP
    bool ranOut = false;   // the fail-safe ended the loop instead
    int passes = 0;
    std::function<void()> user;  // what the user does, posted at the start
};
Capture capture;

int STOP(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) capture.stopped = true;
    return 0;
}

int CAPTURE(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (capture.user) capture.user();
    const auto failSafe =
        std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!capture.stopped) {
        if (std::chrono::steady_clock::now() > failSafe) {
            capture.ranOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        calls.backend->pump();
        ++capture.passes;
    }
    return 0;
}

class QtStopTest : public QtBackendTest {
protected:
    int addCapturePanel() {
        ui::PanelDef p;
        p.resource = 2;
        p.title = "Principal";
        p.width = 500;
        p.height = 200;
        p.main = true;
        ControlDef stop = command(15, "Atura", "STOP", 140, 20);
        stop.whileBusy = true;
        p.controls = {command(4, "Rebre", "CAPTURE", 20, 20), stop,
                      command(6, "Comptar", "COUNT", 260, 20)};
        return model_.addPanel(p, {{4, CAPTURE}, {15, STOP}, {6, COUNT}});
    }

    // Runs the capture with `user` acting once it has started; the loop
    // ends after it.
    void runCapture(int main, std::function<void()> user) {
        capture = Capture{};
        capture.user = std::move(user);
        backend_->post([this, main] {
            model_.dispatch(main, 4, EVENT_COMMIT);
            backend_->quit();
        });
        backend_->run();
    }
};

TEST_F(QtStopTest, AClickOnAturaOrEscapeStopsTheCaptureOtherClicksAreDropped) {
    const int main = addCapturePanel();
    model_.display(main);
    settleShown(main);
    EXPECT_TRUE(model_.control(main, 15)->dimmed);  // idle: not operable
    QWidget* stop = win(main)->widgetFor(15);
    QWidget* count = win(main)->widgetFor(6);
    ASSERT_TRUE(stop && count);

    struct Row {
        const char* what;
        std::function<void()> user;
    };
    const Row rows[] = {
        {"a click on Atura",
         [&] {
             postClick(count);  // dropped: not operable while busy
             postClick(stop);
         }},
        {"Escape in the panel",
         [&] {
             QWidget* to = win(main)->focusWidget() ? win(main)->focusWidget()
                                                    : win(main);
             QCoreApplication::postEvent(
                 to, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape,
                                   Qt::NoModifier));
             QCoreApplication::postEvent(
                 to, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape,
                                   Qt::NoModifier));
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        calls.counted = 0;
        runCapture(main, r.user);
        EXPECT_TRUE(capture.stopped);
        EXPECT_FALSE(capture.ranOut) << "the stop never reached the capture";
        EXPECT_GT(capture.passes, 0);
        EXPECT_EQ(calls.counted, 0);
        EXPECT_TRUE(model_.control(main, 15)->dimmed);  // idle again
    }
}

}  // namespace
}  // namespace rte::test

// The find bar, on a desktop as the user has it (Xvfb with openbox): the
// keys go through the X server by xdotool, into the test's own panel of
// two text boxes shown by the window backend.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "support/desktop_test.h"
#include "support/qt_fixture.h"
#include "ui/qt/find_bar.h"

namespace rte::test {
namespace {

using rte::ui::qt::FindBar;

class FindBarOnADesktop : public DesktopTest {
protected:
    void SetUpOnDesktop() override {
        qtInThisProcess();
        std::string why;
        backend_ = QtBackend::create(argc_, argv_, why);
        ASSERT_TRUE(backend_) << why;
        backend_->attach(model_);
        PanelDef p;
        p.resource = 2;
        p.title = "Principal";
        p.width = 900;
        p.height = 420;
        p.controls = {textBox(2, 12, 32, 806, 200),
                      textBox(5, 12, 260, 400, 120),
                      command(4, "Comptar", "COUNT", 830, 32),
                      // At the foot, where the bar opens.
                      command(6, "Sortir", "COUNT", 790, 384)};
        panel_ = model_.addPanel(p, {{4, COUNT}, {6, COUNT}});
        for (const char* l : {"R41 T42 R43", "T44 R45", "R41 T46"})
            model_.insertLine(panel_, 2, -1, l);
        model_.insertLine(panel_, 5, -1, "COM1 R41:");
        model_.display(panel_);
        window_ = std::to_string(backend_->window(panel_)->winId());
        ASSERT_TRUE(
            until([&] { return backend_->window(panel_)->isVisible(); }));
    }
    void TearDown() override { backend_.reset(); }

    bool keys(const std::vector<std::string>& k) {
        std::vector<std::string> args = {"key", "--delay", "30"};
        args.insert(args.end(), k.begin(), k.end());
        return desk_.xdo({"windowactivate", "--sync", window_}) &&
               desk_.xdo(args);
    }
    FindBar& bar() { return *backend_->window(panel_)->findBar(); }
    // The found text and its box.
    std::pair<QString, QPlainTextEdit*> found() {
        QPlainTextEdit* box = bar().lastFound();
        return {box ? box->textCursor().selectedText() : QString(), box};
    }
    int foundAt() {
        QPlainTextEdit* box = bar().lastFound();
        return box ? box->textCursor().selectionStart() : -1;
    }

    int argc_ = 1;
    char arg0_[10] = "rte_tests";
    char* argv_[2] = {arg0_, nullptr};
    Model model_;
    std::unique_ptr<QtBackend> backend_;
    int panel_ = 0;
    std::string window_;
};

// Ctrl+F opens the bar with the focus in it; Enter finds and highlights;
// F3 goes on to the next match (into the other text box after the last
// one of the first), Shift+F3 back; a word found nowhere is said so and
// moves nothing; Escape closes the bar and the highlight goes.
TEST_F(FindBarOnADesktop, FindsInEitherTextBoxForwardAndBack) {
    ASSERT_TRUE(keys({"ctrl+f"})) << desk_.why();
    ASSERT_TRUE(
        until([&] { return bar().isVisible() && bar().editor()->hasFocus(); }));
    ASSERT_TRUE(desk_.xdo({"type", "--delay", "30", "r41"}));
    ASSERT_TRUE(until([&] { return bar().editor()->text() == "r41"; }));
    ASSERT_TRUE(keys({"Return"}));
    auto* capture = backend_->window(panel_)->textView(2);
    auto* status = backend_->window(panel_)->textView(5);
    ASSERT_TRUE(until([&] { return found().second != nullptr; }));
    EXPECT_EQ(found().first, QStringLiteral("R41"));  // case ignored
    EXPECT_EQ(found().second, capture);
    EXPECT_EQ(foundAt(), 0);
    EXPECT_EQ(capture->extraSelections().size(), 1);

    ASSERT_TRUE(keys({"F3"}));  // the second R41, on the third line
    ASSERT_TRUE(until([&] { return foundAt() > 0; }));
    const int second = foundAt();
    EXPECT_EQ(capture->document()->findBlock(second).blockNumber(), 2);

    ASSERT_TRUE(keys({"F3"}));  // none left there: the status box
    ASSERT_TRUE(until([&] { return found().second == status; }));
    EXPECT_EQ(found().first, QStringLiteral("R41"));
    EXPECT_TRUE(capture->extraSelections().isEmpty());

    ASSERT_TRUE(keys({"shift+F3"}));  // back into the capture box's last
    ASSERT_TRUE(until([&] { return found().second == capture; }));
    EXPECT_EQ(foundAt(), second);

    ASSERT_TRUE(keys({"ctrl+a", "BackSpace"}));
    ASSERT_TRUE(desk_.xdo({"type", "--delay", "30", "zzz"}));
    ASSERT_TRUE(keys({"Return"}));
    ASSERT_TRUE(until(
        [&] { return bar().said() == QStringLiteral("No s'ha trobat"); }));
    EXPECT_EQ(found().second, capture);
    EXPECT_EQ(foundAt(), second);

    ASSERT_TRUE(keys({"Escape"}));
    ASSERT_TRUE(until([&] { return !bar().isVisible(); }));
    EXPECT_TRUE(capture->extraSelections().isEmpty());
    EXPECT_TRUE(backend_->window(panel_)->isVisible());  // the panel stays
}

// Opened, the bar takes room of its own at the window's foot: the window
// grows by its height, every control stands where it stood and none is
// under the bar; closed, the room is given back.
TEST_F(FindBarOnADesktop, OpensInRoomOfItsOwnCoveringNoControl) {
    PanelWindow* w = backend_->window(panel_);
    const int height = w->height();
    std::vector<QRect> before;
    for (int id : {2, 5, 4, 6}) before.push_back(w->widgetFor(id)->geometry());
    ASSERT_TRUE(keys({"ctrl+f"})) << desk_.why();
    ASSERT_TRUE(until([&] { return bar().isVisible(); }));
    ASSERT_TRUE(until([&] { return w->height() == height + bar().height(); }))
        << w->height() << " after " << height;
    std::size_t k = 0;
    for (int id : {2, 5, 4, 6}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(w->widgetFor(id)->geometry(), before[k++]);
        EXPECT_FALSE(w->widgetFor(id)->geometry().intersects(bar().geometry()));
    }
    EXPECT_EQ(bar().geometry().bottom(), w->height() - 1);
    ASSERT_TRUE(keys({"Escape"}));
    ASSERT_TRUE(until([&] { return !bar().isVisible(); }));
    ASSERT_TRUE(until([&] { return w->height() == height; })) << w->height();
}

}  // namespace
}  // namespace rte::test

// The standard input/output window: a small window of its own with one
// line of prompt (the platform's words until setPrompt() gives others),
// counting the keystrokes made in it.
//
// Contract:
//  - Every key pressed while the window has the focus is one keystroke,
//    modifier keys alone (Shift, Ctrl, ...) excepted; autorepeat counts.
//  - showEvent takes the keyboard focus; the count starts from zero each
//    time the window is shown, so no keystroke outlives a capture.
//  - The window's close box does not close it: only the program hides it.
#pragma once

#include <QWidget>

class QLabel;

namespace rte::ui::qt {

class StdioWindow : public QWidget {
public:
    StdioWindow();

    // The line it shows; its least size follows the line.
    void setPrompt(const QString& prompt);

    int waiting() const { return keys_; }
    // Removes one keystroke, if any.
    void take() {
        if (keys_ > 0) --keys_;
    }
    // One keystroke more, as a key typed in the window gives.
    void count() { ++keys_; }
    // Whether a key press is a keystroke (modifier keys alone are not).
    static bool isKeystroke(int key);

    // Posts `count` key presses (and releases) to the window, as a keyboard
    // would deliver them; used by scripted runs.
    void postKeys(int count);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* prompt_ = nullptr;
    int keys_ = 0;
};

}  // namespace rte::ui::qt

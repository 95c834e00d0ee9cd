// The key capture's side of the window backend: the stdio window and the
// keystrokes a script schedules for it.
//
// Contract:
//  - show(over) opens the stdio window centred on `over` (the panel on
//    screen, may be null) and kept above it: the window manager is told it
//    belongs to that panel, so a click on the panel does not bury it.
//    Keys scheduled while it was hidden start their clock now.
//  - schedule(ms, count): `count` keystrokes reach the window `ms` ms
//    after it is (next) shown.
//  - press() counts one keystroke, as a key typed in the window does; the
//    backend calls it for a key typed in a panel while the capture runs.
//  - hit() and take() never wait.
#pragma once

#include <memory>
#include <vector>

class QWidget;

namespace rte::ui::qt {

class StdioWindow;

class KeyCapture {
public:
    KeyCapture();
    ~KeyCapture();

    void show(const QWidget* over);
    void hide();
    bool visible() const;
    void schedule(int ms, int count);
    void press();
    bool hit() const;
    void take();

    StdioWindow& window() { return *stdio_; }

private:
    struct Keys {
        int ms, count;
    };
    std::unique_ptr<StdioWindow> stdio_;
    std::vector<Keys> pending_;
};

}  // namespace rte::ui::qt

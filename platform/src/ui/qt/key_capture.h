// The key capture's side of the window backend: the stdio window and the
// keystrokes made in it.
//
// Contract:
//  - show(over) opens the stdio window centred on `over` (the panel on
//    screen, may be null) and kept above it: the window manager is told it
//    belongs to that panel, so a click on the panel does not bury it.
//  - type(count): `count` key presses reach the window as a keyboard
//    delivers them, at the next turn of the loop (a script's keys, when the
//    services find them due).
//  - press() counts one keystroke, as a key typed in the window does; the
//    backend calls it for a key typed in a panel while the capture runs.
//  - hit() and take() never wait.
#pragma once

#include <memory>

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
    void type(int count);
    void press();
    bool hit() const;
    void take();

    StdioWindow& window() { return *stdio_; }

private:
    std::unique_ptr<StdioWindow> stdio_;
};

}  // namespace rte::ui::qt

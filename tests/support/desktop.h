// The one private X server of the tests: Xvfb on a display of its own,
// with openbox managing it (so windows have frames, placement and focus
// as a user's do) unless a test wants the bare server, and xdotool to act
// on it as the user would, with the keyboard and the mouse.
//
// Contract:
//  - available(why, wm) is false (`why` says) unless Xvfb is installed,
//    and openbox and xdotool too for WindowManager::openbox; tests then
//    skip.
//  - start(wm) runs Xvfb on a display number it picks itself
//    (-displayfd), waiting at most 5 s for it; with openbox it then runs
//    openbox on it, with a fresh HOME so no one's own settings count, and
//    returns once openbox has run its start-up command (it is set up and
//    manages the screen); false with why() set otherwise.  The destructor
//    ends openbox, then Xvfb (SIGTERM, then waits for each).
//  - xdo() runs xdotool with `args` on the display and returns its stdout;
//    nullopt (why() says) when it failed or took more than `ms`.
//  - find() waits (xdotool's own --sync) until a visible window whose
//    title matches `name` exists and returns its id; gone() waits, looking
//    every 20 ms, until none is visible.  Both give up after `ms`.
//  - geometry() is a window's own area (not its frame), in screen
//    coordinates.
//  - takesInput() waits, on the window's property events, until a panel
//    window of the window backend says it takes user input (no callback
//    runs and the input guard's grace time is over): a key or click sent
//    before may be dropped, as a person's would.  Gives up after `ms`.
#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/spawn.h"
#include "support/xvfb.h"

namespace rte::test {

struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowBox&) const = default;
    friend void PrintTo(const WindowBox& b, std::ostream* os) {
        *os << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
    }
};

enum class WindowManager { none, openbox };

class Desktop {
public:
    Desktop() = default;
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    static bool available(std::string& why,
                          WindowManager wm = WindowManager::openbox);
    bool start(WindowManager wm = WindowManager::openbox);
    const std::string& display() const { return display_; }
    const std::string& why() const { return why_; }

    std::optional<std::string> xdo(const std::vector<std::string>& args,
                                   int ms = 10000);
    std::optional<std::string> find(const std::string& name, int ms = 10000);
    bool gone(const std::string& name, int ms = 10000);
    std::optional<WindowBox> geometry(const std::string& window);
    bool takesInput(const std::string& window, int ms = 10000);

private:
    bool startServer(int ms);
    bool waitForStartup(const std::string& mark, int ms);
    Spawn server_;
    std::string display_;
    TempDir home_{"rte-desktop"};
    Spawn wm_;
    std::string why_;
};

}  // namespace rte::test

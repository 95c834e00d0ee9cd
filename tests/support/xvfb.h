// What the window tests do to a display from outside, as an X client of
// their own (the display itself is a Desktop's, support/desktop.h): ask a
// program's window to close, as a window manager's close box does
// (WM_DELETE_WINDOW), read its input sign, and find where it stands.
//
// Contract:
//  - closeViewableWindow() waits at most `ms` for a top-level window to be
//    mapped on the display (of that width when `width` is positive, of any
//    other width when it is negative), sends the first one
//    WM_DELETE_WINDOW as a close box does, and waits, within the same `ms`,
//    until it is no longer shown (unmapped or destroyed).  It returns false
//    with `why` set when there was none, X cannot be reached, or the window
//    stayed.  The request goes at once: a caller whose program refuses a
//    close at some moment (a panel other than the main one, while a
//    callback runs) first waits for a sign that the moment is over.
//    libX11 is opened at run time, so the tests link nothing of X.
//  - inputSign() reads whether a panel window of the window backend takes
//    user input now (its `_RTE_TAKES_INPUT` property): 1 it does, 0 its
//    input guard drops input (a callback runs, or its grace time), -1 with
//    `why` set when the window has no such sign or is not there.
//    awaitInputSign() waits at most `ms` until it reads `value` and
//    returns false with `why` set when it did not.
//  - Waits are poll() calls on the X connection for the events that tell
//    of the change waited for, never spins or sleeps.
#pragma once

#include <sys/types.h>

#include <string>

namespace rte::test {

bool closeViewableWindow(const std::string& display, int ms, std::string& why,
                         int width = 0);

int inputSign(const std::string& display, unsigned long window,
              std::string& why);
bool awaitInputSign(const std::string& display, unsigned long window, int value,
                    int ms, std::string& why);

// Where a program's top-level window (or the frame a window manager put
// it in) stands among the screen's windows: 0 at the bottom, higher above;
// -1 with `why` set when it is not there.
int stackingOrder(const std::string& display, unsigned long window,
                  std::string& why);

}  // namespace rte::test

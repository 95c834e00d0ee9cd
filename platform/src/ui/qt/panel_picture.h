// A panel window as a PNG file, drawn as it stands on screen.
//
// Contract: writePicture() lays the controls out for the window's size
// first (a window never shown has none yet), returns 0 when the file was
// written, negative with `why` naming the file and the cause otherwise.
// On a window system a shown panel is taken from the screen with its
// window manager's frame (waiting at most a second for the frame); else,
// and when the screen gives nothing, the window alone is drawn.  The file
// is written as util::writeRegularFile() writes: never through a symbolic
// link, never into a FIFO or a device, never waiting.
#pragma once

#include <string>

namespace rte::ui::qt {

class PanelWindow;

// `name` says which panel it is in `why` ("panel 2").
int writePicture(PanelWindow& window, const std::string& name,
                 const std::string& file, std::string& why);

}  // namespace rte::ui::qt

// The panel, popup and stdio-window operations of platform.h: check the
// arguments, trace the call, forward to the UI services of the engine.
#include <string>

#include "engine/engine.h"
#include "platform.h"
#include "ui/services.h"
#include "util/c_string.h"

using rte::engine;
using rte::Engine;
using rte::traced;
using rte::TracePtr;
using rte::traceStr;

namespace {

using rte::kBadArgument;
using rte::kNoEngine;

// A call that takes one number (a panel, a code) and is the UI services'
// to do: traced with it.
int onUi(std::string_view name, int n, int (rte::ui::Services::*op)(int)) {
    // The engine pointer doubles as the "has InitRunTime succeeded" test. Before that there is no
    // trace to write to either, so kNoEngine goes back without a line. The same guard opens the
    // operations below.
    Engine* e = engine();
    if (!e) return kNoEngine;
    // The operation runs while the arguments of traced() are evaluated, so its line is written
    // after the work is done and can carry the result. Anything the operation itself traces comes
    // out above it.
    return traced(e, name, (e->ui().*op)(n), n);
}

using Services = rte::ui::Services;

}  // namespace

int LoadPanel(int parent, const char* file, int resource) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    const int r =
        file ? e->ui().loadPanel(parent, file, resource) : kBadArgument;
    // Only a positive result is a panel to prepare; a failure code must not be passed on as one.
    // This happens before the trace line of the load.
    if (r > 0) e->preparePanel(r);
    return traced(e, "LoadPanel", r, parent, traceStr(file), resource);
}

int DisplayPanel(int panel) {
    return onUi("DisplayPanel", panel, &Services::display);
}

int HidePanel(int panel) { return onUi("HidePanel", panel, &Services::hide); }

int DiscardPanel(int panel) {
    return onUi("DiscardPanel", panel, &Services::discard);
}

int RunUserInterface() {
    Engine* e = engine();
    if (!e) return kNoEngine;
    // Traced at entry: the callbacks' own calls follow it in the trace.
    if (e->trace().enabled()) e->trace().call("RunUserInterface", {});
    // The result of the run goes to the program only: the line above was written before it was
    // known.
    return e->ui().run();
}

int QuitUserInterface(int code) {
    return onUi("QuitUserInterface", code, &Services::quit);
}

// The model fills a local, and the program's variable is written only on success, so a failed read
// leaves it as it was.
int GetCtrlVal(int panel, int control, int* value) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    int v = 0;
    int r = value ? e->ui().model().getValue(panel, control, v) : kBadArgument;
    if (r >= 0) *value = v;
    return traced(e, "GetCtrlVal", r, panel, control, TracePtr{});
}

// Goes through the int version, which does the checks and writes the one trace line. A null
// pointer is handed on as null so that it is refused there; the negative code then keeps the write
// below from happening. A stored -1 arrives as the largest unsigned value.
int GetCtrlVal(int panel, int control, unsigned* value) {
    int v = 0;
    const int r = GetCtrlVal(panel, control, value ? &v : nullptr);
    if (r >= 0) *value = static_cast<unsigned>(v);
    return r;
}

int SetCtrlVal(int panel, int control, int value) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    return traced(e, "SetCtrlVal",
                  e->ui().model().setValue(panel, control, value), panel,
                  control, value);
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    // Dimming is the one attribute handled, and any nonzero value turns it on: 1 and 5 do the
    // same. Other attributes are refused without touching the control.
    const int r = attribute == ATTR_DIMMED
                      ? e->ui().model().setDimmed(panel, control, value != 0)
                      : kBadArgument;
    return traced(e, "SetCtrlAttribute", r, panel, control, attribute, value);
}

int ResetTextBox(int panel, int control, const char* text) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    auto& m = e->ui().model();
    // A null text is refused before the reset, so the box keeps its lines.
    int r = text ? m.resetText(panel, control) : kBadArgument;
    // A text to start with becomes the box's lines, one per '\n'.
    if (r >= 0 && *text) {
        std::string_view rest(text);
        for (;;) {
            const auto nl = rest.find('\n');
            // "a\nb" gives the lines "a" and "b"; "a\n" gives "a" and an empty one, since what
            // follows the last '\n' is inserted even when nothing is left.
            r = m.insertLine(panel, control, -1, rest.substr(0, nl));
            // Must come before the prefix is removed: with no '\n' left, nl + 1 would wrap to 0,
            // nothing would be cut and the loop would never end. On a failed insert the lines
            // already added stay, and that failure is the result.
            if (r < 0 || nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
    return traced(e, "ResetTextBox", r, panel, control, traceStr(text));
}

int InsertTextBoxLine(int panel, int control, int index, const char* text) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    // Unlike ResetTextBox, the text is handed over whole, without splitting at '\n'.
    const int r = text ? e->ui().model().insertLine(panel, control, index, text)
                       : kBadArgument;
    return traced(e, "InsertTextBoxLine", r, panel, control, index,
                  traceStr(text));
}

int GetNumTextBoxLines(int panel, int control, int* count) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    int n = 0;
    const int r =
        count ? e->ui().model().lineCount(panel, control, n) : kBadArgument;
    if (r >= 0) *count = n;
    return traced(e, "GetNumTextBoxLines", r, panel, control, TracePtr{});
}

namespace {

// The line, or the (negative) reason there is none.
int findLine(Engine* e, int panel, int control, int index,
             const std::string*& line) {
    auto& m = e->ui().model();
    int n = 0;
    // The count itself is not used. The call tells a bad panel or control, with the model's own
    // code, from a bad index, which is all that a null line can mean afterwards.
    const int r = m.lineCount(panel, control, n);
    if (r < 0) return r;
    line = m.line(panel, control, index);
    return line ? 0 : rte::kBadValue;
}

}  // namespace

int GetTextBoxLineLength(int panel, int control, int index, int* length) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    const std::string* line = nullptr;
    int r = length ? findLine(e, panel, control, index, line) : kBadArgument;
    // The length leaves out the closing zero: for "abc" it is 3, and GetTextBoxLine needs a buffer
    // of 4.
    if (r >= 0) *length = static_cast<int>(line->size());
    return traced(e, "GetTextBoxLineLength", r, panel, control, index,
                  TracePtr{});
}

int GetTextBoxLine(int panel, int control, int index, std::span<char> buffer) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    const std::string* line = nullptr;
    int r = buffer.empty() ? kBadArgument
                           : findLine(e, panel, control, index, line);
    // The line with its zero; "" when there is none or it would not fit.
    if (r >= 0 && !rte::util::copyWithZero(*line, buffer)) r = rte::kTooLong;
    // Covers every failure, so a program that ignores the result still finds a terminated string.
    if (r < 0 && !buffer.empty()) buffer[0] = '\0';
    return traced(e, "GetTextBoxLine", r, panel, control, index, TracePtr{});
}

int MessagePopup(const char* title, const char* message) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    const int r =
        title && message ? e->ui().messagePopup(title, message) : kBadArgument;
    return traced(e, "MessagePopup", r, traceStr(title), traceStr(message));
}

int FileSelectPopup(const char* defaultDir, const char* defaultSpec,
                    const char* typeList, const char* title, int buttonLabel,
                    int restrictDir, int restrictExt, int allowCancel,
                    int allowMakeDir, std::span<char> path) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    int r = kBadArgument;
    // Also keeps size() - 1 below from wrapping around on an empty span.
    if (!path.empty()) {
        path[0] = '\0';
        rte::ui::FileRequest req;
        req.defaultDir = e->dialogFolder(defaultDir ? defaultDir : "");
        req.defaultSpec = defaultSpec ? defaultSpec : "";
        req.typeList = typeList ? typeList : "";
        req.title = title ? title : "";
        req.restrictExtension = restrictExt != 0;
        req.allowCancel = allowCancel != 0;
        req.allowMakeDir = allowMakeDir != 0;
        // One place is kept for the closing zero: a buffer of 260 allows 259 characters.
        req.maxPathLength = path.size() - 1;
        (void)restrictDir;  // the dialog may always leave the default folder
        r = e->ui().fileSelect(req, path);
        // Only a positive result is reported as a choice.
        if (r > 0) e->dialogChose(path.data());
    }
    return traced(e, "FileSelectPopup", r, traceStr(defaultDir),
                  traceStr(defaultSpec), traceStr(typeList), traceStr(title),
                  buttonLabel, restrictDir, restrictExt, allowCancel,
                  allowMakeDir, TracePtr{});
}

int SetStdioWindowVisibility(int visible) {
    Engine* e = engine();
    if (!e) return kNoEngine;
    return traced(e, "SetStdioWindowVisibility",
                  e->ui().setStdioVisible(visible != 0), visible);
}

int KeyHit() {
    Engine* e = engine();
    if (!e) return kNoEngine;
    return traced(e, "KeyHit", e->ui().keyHit());
}

int GetKey() {
    Engine* e = engine();
    if (!e) return kNoEngine;
    return traced(e, "GetKey", e->ui().getKey());
}

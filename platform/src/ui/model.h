// The user-interface model: panels, controls, values, dimmed states and
// text-box lines.  It knows no backend and no Qt; backends observe it and
// show it, and feed user events back through Model::dispatch.
//
// Contract:
//  - Handles are positive and never reused within one model.
//  - Text-box lines are kept as bytes, exactly as inserted.
//  - dispatch() runs one callback at a time: a dispatch while a callback is
//    running is refused (returns kBusy) and the event is dropped.
//  - Every mutation notifies the observers after the model has changed,
//    and only when something did change (showing a shown panel is silent).
//    Observers must not mutate the model from a notification.
//  - Results: 0 (or a handle) on success; kNoPanel, kNoControl, kWrongKind
//    or kBadValue otherwise (util/result.h).
//  - Values: numeric values are clamped into [min, max] when min < max;
//    a toggle holds 0 or 1; a ring that is not editable only takes the
//    value of one of its items.  Values belong to numeric, ring and toggle
//    controls; lines to text boxes; a path (text) to device choosers.
//    Other kinds refuse with kWrongKind.
//  - Discarding a shown panel first reports it hidden, then removed.
//  - dispatch() does not look at visibility or dimmed state: callers that
//    act for the user (script driver, backends) check those first.
//  - A control marked whileBusy is dimmed while no callback runs: the
//    model undims every such control when a callback starts and dims it
//    again when it returns (observers hear of both).  dispatchWhileBusy()
//    is the one way into a callback while another runs: it calls the
//    callback of such a control, on a shown panel, only while a callback
//    runs and only one level deep; anything else is refused: kBusy when
//    the moment is wrong, kNotSupported for any other control.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform_types.h"
#include "util/result.h"

namespace rte::ui {

// Device: the device chooser of one COM port; its value is a path (text),
// read by the platform when the port is opened with no device named.
enum class ControlKind {
    Command,
    TextBox,
    Numeric,
    Ring,
    Toggle,
    Label,
    Device
};

struct RingItem {
    std::string label;
    int value = 0;
};

struct Geometry {
    int top = 0, left = 0, width = 0, height = 0;
};

// A control as the resource file describes it.
struct ControlDef {
    int id = 0;
    ControlKind kind = ControlKind::Label;
    std::string caption;
    int value = 0;         // initial value (ring: the item's value)
    int min = 0, max = 0;  // numeric range; min == max means unbounded
    bool dimmed = false;   // initial dimmed state
    Geometry geometry;
    std::string callback;  // commands (and optionally others): callback name
    std::vector<RingItem> items;  // ring only
    bool editable = false;  // ring: the user may type a value not in items
    bool rateHint = false;  // ring: a baud rate, shown with what a UART makes
    bool remember = false;  // value kinds: kept in the user's settings
    int port = 0;           // device: the COM port it chooses for (1, 2)
    // Operable only while a callback runs (a stop command): dimmed at any
    // other time, and operated from inside the running callback.
    bool whileBusy = false;
    int columns = 0;       // text box: characters a line shows whole at the
                           // panel's default size (0: no such need)
    bool notices = false;  // text box: where the platform's notices go
    bool wrap = false;     // text box: long lines wrap at its width
    // command: the file dialog its callback opens chooses a file to write,
    // so choosing one that exists asks before it is replaced.
    bool saves = false;
    int line = 0;  // where it stands in its file (for messages)
};

struct PanelDef {
    int resource = 0;
    std::string title;
    bool portsInTitle = false;  // the title names the devices once open
    int width = 0, height = 0;
    std::vector<ControlDef> controls;  // in file order (tab order)
    bool main = false;        // closing it ends the run; closing another
                              // panel goes back to it
    std::string stdioPrompt;  // what the stdio window says over this panel
                              // ("": the platform's own words)
    std::string file;         // the resource file it came from
    int line = 0;             // where it stands in that file
};

// A device a chooser offers: what to open and what it is.
struct DeviceChoice {
    std::string path;
    std::string description;
};

struct Control {
    ControlDef def;
    int value = 0;
    bool dimmed = false;
    std::vector<std::string> lines;     // text boxes
    std::string text;                   // device choosers: the chosen path
    std::vector<DeviceChoice> offered;  // device choosers: what is present
    CtrlCallbackPtr callback = nullptr;
    // Text boxes: counts every change to `lines` but a line added at the
    // end, so a view that shows N lines and sees the same count knows its
    // N lines are still the first N, without a copy to compare.
    std::uint64_t linesEdited = 0;
};

struct Panel {
    int handle = 0;
    PanelDef def;
    std::string title;  // as shown: def.title, with the devices once open
    bool visible = false;
    std::map<int, Control> controls;  // by control number
};

enum class Change { Value, Dimmed, Lines, Text };

class ModelObserver {
public:
    virtual ~ModelObserver() = default;
    virtual void panelAdded(const Panel&) {}
    virtual void panelRemoved(int /*handle*/) {}
    virtual void panelVisibility(const Panel&) {}
    virtual void panelTitle(const Panel&) {}
    virtual void controlChanged(const Panel&, const Control&, Change) {}
    // A callback starts or ends (busy state for the view).
    virtual void busyChanged(bool /*busy*/) {}
};

class Model {
public:
    // Adds a loaded panel (hidden).  Callbacks already bound by name.
    int addPanel(PanelDef def, const std::map<int, CtrlCallbackPtr>& bound);
    // Returns a negative code for an unknown handle.
    int display(int handle);
    int hide(int handle);
    int discard(int handle);

    Panel* panel(int handle);
    const Panel* panel(int handle) const;
    Panel* panelByResource(int resource);  // first loaded with that number
    Panel* mainPanel();                    // first loaded marked main
    const Panel* shownPanel() const;       // first shown, if any
    Control* control(int handle, int id);

    int getValue(int handle, int id, int& out) const;
    int setValue(int handle, int id, int value);
    int setDimmed(int handle, int id, bool dimmed);
    // Device choosers only (kWrongKind otherwise); any path is taken.
    int setText(int handle, int id, std::string_view text);
    int setTitle(int handle, std::string_view title);

    int resetText(int handle, int id);
    // index -1 or past the end appends; index < -1 is refused.
    int insertLine(int handle, int id, int index, std::string_view text);
    int lineCount(int handle, int id, int& out) const;
    const std::string* line(int handle, int id, int index) const;

    // Finds the (first) control bound to the callback named `name`.
    struct Found {
        Panel* panel;
        Control* control;
    };
    Found findByCallback(std::string_view name);

    // Calls the control's callback with the event and returns its result;
    // kNoPanel or kNoControl when the control does not exist, kNoCallback
    // when it has none, kBusy when a callback is already running.
    // `after` (when set) runs once the callback has returned, still busy.
    int dispatch(int handle, int id, int event, int data1 = 0, int data2 = 0);
    int dispatchWhileBusy(int handle, int id, int event);
    void setAfterCallback(std::function<void()> after) {
        after_ = std::move(after);
    }
    bool busy() const { return busy_; }
    // The whileBusy controls of shown panels (in handle, then id order).
    std::vector<std::pair<int, int>> operableWhileBusy() const;
    // True while the running callback is that of a control marked `saves`.
    bool runningSaves() const { return runningSaves_; }

    void addObserver(ModelObserver* o);
    void removeObserver(ModelObserver* o);

    const std::map<int, Panel>& panels() const { return panels_; }

private:
    void notify(auto&& f);
    int setVisible(int handle, bool visible);
    void dimWhileBusyControls(bool dimmed);
    std::map<int, Panel> panels_;
    std::vector<ModelObserver*> observers_;
    int nextHandle_ = 1;
    bool busy_ = false;
    bool inBusyCallback_ = false;
    std::vector<std::pair<int, int>> whileBusy_;  // (handle, id), all panels
    std::function<void()> after_;
    bool runningSaves_ = false;
};

}  // namespace rte::ui

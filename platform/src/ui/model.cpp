/*
 * Holds the panels in a map by handle and tells the observers of changes once they are stored. The
 * setters share one path: find the panel and control, check the kind, compare with what is held,
 * store, notify. Values go through one table of kinds, both when a panel is added and when a value
 * is set later. dispatch() wraps a callback in the busy state, and the controls listed in
 * whileBusy_ are undimmed for that time so that dispatchWhileBusy() can reach them from inside it.
 */
#include "ui/model.h"

#include <algorithm>

namespace rte::ui {

namespace {

// The kinds that hold a value, each with the value it really holds when
// asked to take `v` (false: it cannot take it at all).  A kind not here
// holds none; a new kind that holds one is a row.
struct ValueKind {
    ControlKind kind;
    bool (*coerce)(const ControlDef& def, int v, int& out);
};

const ValueKind kValueKinds[] = {
    {ControlKind::Numeric,
     [](const ControlDef& def, int v, int& out) {
         // With a range of 0 to 10, 15 becomes 10; with 0 to 0 it stays 15. The test also keeps
         // std::clamp from being called with min above max, which is undefined.
         out = def.min < def.max ? std::clamp(v, def.min, def.max) : v;
         return true;
     }},
    {ControlKind::Toggle,
     [](const ControlDef&, int v, int& out) {
         out = v != 0 ? 1 : 0;
         return true;
     }},
    {ControlKind::Ring,
     [](const ControlDef& def, int v, int& out) {
         // A fixed ring without items therefore refuses every value, and `out` is left as it was.
         if (!def.editable &&
             std::none_of(def.items.begin(), def.items.end(),
                          [v](const RingItem& i) { return i.value == v; }))
             return false;
         out = v;
         return true;
     }},
};

const ValueKind* valueKind(ControlKind k) {
    for (const ValueKind& r : kValueKinds)
        if (r.kind == k) return &r;
    return nullptr;
}

bool holdsValue(ControlKind k) { return valueKind(k) != nullptr; }

// False covers two cases, a kind without a row and a value the kind refuses; setValue() asks
// holdsValue() first to tell them apart.
bool coerce(const ControlDef& def, int v, int& out) {
    const ValueKind* r = valueKind(def.kind);
    return r && r->coerce(def, v, out);
}

// Sets `p` and `c` to panel `handle` and its control `id` and returns 0,
// or returns kNoPanel / kNoControl for the first one missing.  Written once
// for the const and the non-const model.
template <class Panels, class P, class C>
int findIn(Panels& panels, int handle, int id, P*& p, C*& c) {
    // The pointers are set only when both lookups succeed, so a caller must return on a nonzero
    // result before using them.
    auto pi = panels.find(handle);
    if (pi == panels.end()) return kNoPanel;
    auto ci = pi->second.controls.find(id);
    if (ci == pi->second.controls.end()) return kNoControl;
    p = &pi->second;
    c = &ci->second;
    return 0;
}

}  // namespace

void Model::notify(auto&& f) {
    // A copy: an observer may remove itself while being told.
    const auto observers = observers_;
    // An observer removed during this round is still called in it, so it has to stay alive until
    // the round ends; one added now hears only of later changes.
    for (ModelObserver* o : observers) f(*o);
}

int Model::addPanel(PanelDef def, const std::map<int, CtrlCallbackPtr>& bound) {
    const int handle = nextHandle_++;
    Panel p;
    p.handle = handle;
    for (const ControlDef& cs : def.controls) {
        Control c;
        c.def = cs;
        // A panel can be loaded from inside a callback, when busy_ is already true: its whileBusy
        // controls then start operable, unless the definition dims them.
        c.dimmed = cs.dimmed || (cs.whileBusy && !busy_);
        if (cs.whileBusy) whileBusy_.emplace_back(handle, cs.id);
        // A ring whose initial value is not among its items starts at 0, as does a kind that holds
        // no value.
        if (!coerce(cs, cs.value, c.value)) c.value = 0;
        if (auto it = bound.find(cs.id); it != bound.end())
            c.callback = it->second;
        p.controls.emplace(cs.id, std::move(c));
    }
    // Moved only after the loop, which still reads def.controls; from here on the definition is
    // read through p.def.
    p.def = std::move(def);
    p.title = p.def.title;
    auto [it, inserted] = panels_.emplace(handle, std::move(p));
    (void)inserted;
    // Map nodes stay in place, so this reference holds even as other panels are added.
    const Panel& added = it->second;
    notify([&](ModelObserver& o) { o.panelAdded(added); });
    return handle;
}

int Model::display(int handle) { return setVisible(handle, true); }

int Model::hide(int handle) { return setVisible(handle, false); }

int Model::setVisible(int handle, bool visible) {
    Panel* p = panel(handle);
    if (!p) return kNoPanel;
    if (p->visible != visible) {
        p->visible = visible;
        notify([&](ModelObserver& o) { o.panelVisibility(*p); });
    }
    return 0;
}

int Model::discard(int handle) {
    // Hidden first, so that an observer sees it go from the screen before
    // it goes from the model.
    if (setVisible(handle, false) < 0) return kNoPanel;
    // Pointers to the panel and its controls end here, which is why the last notification carries
    // only the handle.
    panels_.erase(handle);
    std::erase_if(whileBusy_,
                  [&](const auto& hc) { return hc.first == handle; });
    notify([&](ModelObserver& o) { o.panelRemoved(handle); });
    return 0;
}

Panel* Model::panel(int handle) {
    auto it = panels_.find(handle);
    return it == panels_.end() ? nullptr : &it->second;
}

const Panel* Model::panel(int handle) const {
    auto it = panels_.find(handle);
    return it == panels_.end() ? nullptr : &it->second;
}

Panel* Model::panelByResource(int resource) {
    // The map runs in handle order and handles only grow, so the first match is the earliest
    // loaded panel still present.
    for (auto& [h, p] : panels_)
        if (p.def.resource == resource) return &p;
    return nullptr;
}

Panel* Model::mainPanel() {
    for (auto& [h, p] : panels_)
        if (p.def.main) return &p;
    return nullptr;
}

const Panel* Model::shownPanel() const {
    for (const auto& [h, p] : panels_)
        if (p.visible) return &p;
    return nullptr;
}

Control* Model::control(int handle, int id) {
    Panel* p = panel(handle);
    if (!p) return nullptr;
    auto it = p->controls.find(id);
    return it == p->controls.end() ? nullptr : &it->second;
}

int Model::getValue(int handle, int id, int& out) const {
    const Panel* p = nullptr;
    const Control* c = nullptr;
    if (const int r = findIn(panels_, handle, id, p, c)) return r;
    if (!holdsValue(c->def.kind)) return kWrongKind;
    out = c->value;
    return 0;
}

int Model::setValue(int handle, int id, int value) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (const int r = findIn(panels_, handle, id, p, c)) return r;
    if (!holdsValue(c->def.kind)) return kWrongKind;
    int v = 0;
    if (!coerce(c->def, value, v)) return kBadValue;
    // Compares the value after coercion: a numeric control at its maximum of 10 that is set to 15
    // stays at 10 and nobody is told.
    if (c->value != v) {
        c->value = v;
        notify(
            [&](ModelObserver& o) { o.controlChanged(*p, *c, Change::Value); });
    }
    return 0;
}

int Model::setText(int handle, int id, std::string_view text) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (const int r = findIn(panels_, handle, id, p, c)) return r;
    if (c->def.kind != ControlKind::Device) return kWrongKind;
    if (c->text != text) {
        c->text = std::string(text);
        notify(
            [&](ModelObserver& o) { o.controlChanged(*p, *c, Change::Text); });
    }
    return 0;
}

int Model::setTitle(int handle, std::string_view title) {
    Panel* p = panel(handle);
    if (!p) return kNoPanel;
    if (p->title != title) {
        p->title = std::string(title);
        notify([&](ModelObserver& o) { o.panelTitle(*p); });
    }
    return 0;
}

int Model::setDimmed(int handle, int id, bool dimmed) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (const int r = findIn(panels_, handle, id, p, c)) return r;
    if (c->dimmed != dimmed) {
        c->dimmed = dimmed;
        notify([&](ModelObserver& o) {
            o.controlChanged(*p, *c, Change::Dimmed);
        });
    }
    return 0;
}

int Model::resetText(int handle, int id) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (const int r = findIn(panels_, handle, id, p, c)) return r;
    if (c->def.kind != ControlKind::TextBox) return kWrongKind;
    if (!c->lines.empty()) {
        c->lines.clear();
        // Raised before the notification, so an observer that compares counts already sees that
        // its lines are out of date.
        ++c->linesEdited;
        notify(
            [&](ModelObserver& o) { o.controlChanged(*p, *c, Change::Lines); });
    }
    return 0;
}

int Model::insertLine(int handle, int id, int index, std::string_view text) {
    Panel* p = nullptr;
    Control* c = nullptr;
    if (const int r = findIn(panels_, handle, id, p, c)) return r;
    if (c->def.kind != ControlKind::TextBox) return kWrongKind;
    if (index < -1) return kBadValue;
    auto& lines = c->lines;
    // With three lines, index -1 or 3 appends and leaves linesEdited alone; index 1 pushes the
    // second and third lines down, so the count goes up. In an empty box index 0 is an append.
    if (index == -1 || static_cast<std::size_t>(index) >= lines.size())
        lines.emplace_back(text);
    else {
        lines.emplace(lines.begin() + index, text);
        ++c->linesEdited;
    }
    notify([&](ModelObserver& o) { o.controlChanged(*p, *c, Change::Lines); });
    return 0;
}

int Model::lineCount(int handle, int id, int& out) const {
    const Panel* p = nullptr;
    const Control* c = nullptr;
    if (const int r = findIn(panels_, handle, id, p, c)) return r;
    if (c->def.kind != ControlKind::TextBox) return kWrongKind;
    out = static_cast<int>(c->lines.size());
    return 0;
}

// The pointer leads into the control's own lines and lasts only until they are next changed or the
// panel is discarded.
const std::string* Model::line(int handle, int id, int index) const {
    const Panel* p = panel(handle);
    if (!p || index < 0) return nullptr;
    auto it = p->controls.find(id);
    if (it == p->controls.end()) return nullptr;
    const auto& lines = it->second.lines;
    if (static_cast<std::size_t>(index) >= lines.size()) return nullptr;
    return &lines[static_cast<std::size_t>(index)];
}

Model::Found Model::findByCallback(std::string_view name) {
    for (auto& [h, p] : panels_)
        for (auto& [id, c] : p.controls)
            if (c.callback && c.def.callback == name) return {&p, &c};
    return {nullptr, nullptr};
}

int Model::dispatch(int handle, int id, int event, int data1, int data2) {
    if (busy_) return kBusy;
    if (!panel(handle)) return kNoPanel;
    Control* c = control(handle, id);
    if (!c) return kNoControl;
    if (!c->callback) return kNoCallback;
    // Copied: the callback may discard the very panel it belongs to.
    const CtrlCallbackPtr fn = c->callback;
    busy_ = true;
    // Read before the call, since the control may be gone when the callback returns.
    runningSaves_ = c->def.saves;
    notify([](ModelObserver& o) { o.busyChanged(true); });
    dimWhileBusyControls(false);
    const int result = fn(handle, id, event, nullptr, data1, data2);
    if (after_) after_();
    // Comes after the callback and after_, so the whileBusy controls of panels loaded meanwhile
    // are dimmed too. Observers hear of the dimming while busy() is still true, and busy_ is
    // cleared before they are told that the callback ended.
    dimWhileBusyControls(true);
    busy_ = false;
    runningSaves_ = false;
    notify([](ModelObserver& o) { o.busyChanged(false); });
    return result;
}

void Model::dimWhileBusyControls(bool dimmed) {
    const auto controls = whileBusy_;  // a callback may discard a panel
    // A handle in the copy may no longer exist; setDimmed() then returns kNoPanel, which is
    // ignored here.
    for (const auto& [h, id] : controls) (void)setDimmed(h, id, dimmed);
}

int Model::dispatchWhileBusy(int handle, int id, int event) {
    // Refuses in two situations: no callback is running, or one has already been entered this way.
    if (!busy_ || inBusyCallback_) return kBusy;
    const Panel* p = panel(handle);
    Control* c = control(handle, id);
    if (!p || !p->visible || !c || !c->def.whileBusy || !c->callback ||
        c->dimmed)
        return kNotSupported;
    // Copied for the same reason as in dispatch(). The nested call leaves busy_ and the dimming
    // alone and does not run after_; these belong to the outer callback.
    const CtrlCallbackPtr fn = c->callback;
    inBusyCallback_ = true;
    const int result = fn(handle, id, event, nullptr, 0, 0);
    inBusyCallback_ = false;
    return result;
}

std::vector<std::pair<int, int>> Model::operableWhileBusy() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& [h, id] : whileBusy_) {
        const Panel* p = panel(h);
        if (p && p->visible) out.emplace_back(h, id);
    }
    // whileBusy_ follows loading and file order: (1, 7) before (1, 3) comes out as (1, 3), (1, 7).
    std::sort(out.begin(), out.end());
    return out;
}

// Null and repeated pointers are ignored, so an observer is told once per change. The model does
// not own its observers: each must be removed before it is destroyed.
void Model::addObserver(ModelObserver* o) {
    if (o &&
        std::find(observers_.begin(), observers_.end(), o) == observers_.end())
        observers_.push_back(o);
}

void Model::removeObserver(ModelObserver* o) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o),
                     observers_.end());
}

}  // namespace rte::ui

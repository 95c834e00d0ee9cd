// The UI model: values by kind, text-box lines as bytes, visibility
// notifications, and one callback at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/model.h"

using namespace rte::ui;
using namespace rte;  // the result codes

namespace {

// Describes one small panel in memory and drives the UI model with it directly, with no window,
// file or engine. A test makes its own Model, adds the panel, and then works through the returned
// handle and the control ids, checking result codes and the values read back. Recorder turns
// observer calls into short strings, so a test can compare their exact order. The callbacks used
// for dispatch are plain functions that reach the model through the shared pointer current, which
// a test must set before it dispatches.
ControlDef def(int id, ControlKind kind) {
    ControlDef c;
    c.id = id;
    c.kind = kind;
    return c;
}

PanelDef samplePanel() {
    PanelDef p;
    p.resource = 2;
    // The order of the controls matters: EditableRingTakesAnyValue reaches the ring as
    // controls[2].
    p.controls.push_back(def(2, ControlKind::TextBox));
    ControlDef num = def(11, ControlKind::Numeric);
    num.min = 0;
    num.max = 10;
    num.value = 3;
    p.controls.push_back(num);
    ControlDef ring = def(8, ControlKind::Ring);
    ring.items = {{"9600", 9600}, {"10400", 10400}};
    ring.value = 9600;
    p.controls.push_back(ring);
    p.controls.push_back(def(12, ControlKind::Toggle));
    ControlDef cmd = def(4, ControlKind::Command);
    // Dimmed from the start, so that setDimmed(true) changes nothing and setDimmed(false) is a
    // real change.
    cmd.dimmed = true;
    cmd.callback = "REBRE";
    p.controls.push_back(cmd);
    p.controls.push_back(def(20, ControlKind::Label));
    return p;
}

struct Recorder : ModelObserver {
    std::vector<std::string> events;
    void panelAdded(const Panel& p) override {
        events.push_back("added " + std::to_string(p.handle));
    }
    void panelRemoved(int h) override {
        events.push_back("removed " + std::to_string(h));
    }
    void panelVisibility(const Panel& p) override {
        events.push_back(std::string(p.visible ? "shown " : "hidden ") +
                         std::to_string(p.handle));
    }
    // The kind of change is recorded as its number, so the expected strings depend on the
    // enumerator values of Change: dimming shows as 1 and a line insert as 2.
    void controlChanged(const Panel&, const Control& c, Change ch) override {
        events.push_back("changed " + std::to_string(c.def.id) + " " +
                         std::to_string(static_cast<int>(ch)));
    }
    void busyChanged(bool b) override { events.push_back(b ? "busy" : "idle"); }
};

TEST(UiModel, ValuesFollowTheKindOfControl) {
    Model m;
    const int h = m.addPanel(samplePanel(), {});
    int v = -1;
    ASSERT_EQ(m.getValue(h, 11, v), 0);
    EXPECT_EQ(v, 3);
    // numeric: clamped into its range
    EXPECT_EQ(m.setValue(h, 11, 99), 0);
    // Clamping still returns 0, so only reading back shows that 99 became 10.
    m.getValue(h, 11, v);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(m.setValue(h, 11, -5), 0);
    m.getValue(h, 11, v);
    EXPECT_EQ(v, 0);
    // ring (not editable): only its items' values
    EXPECT_EQ(m.setValue(h, 8, 10400), 0);
    EXPECT_EQ(m.setValue(h, 8, 1234), kBadValue);
    // The refused 1234 must leave the earlier 10400 in place.
    m.getValue(h, 8, v);
    EXPECT_EQ(v, 10400);
    // toggle: 0 or 1
    EXPECT_EQ(m.setValue(h, 12, 7), 0);
    m.getValue(h, 12, v);
    EXPECT_EQ(v, 1);
    // no value: text boxes, commands, labels
    EXPECT_EQ(m.setValue(h, 2, 1), kWrongKind);
    EXPECT_EQ(m.getValue(h, 4, v), kWrongKind);
    EXPECT_EQ(m.getValue(h, 20, v), kWrongKind);
    // unknown panel or control
    EXPECT_EQ(m.getValue(h + 1, 11, v), kNoPanel);
    EXPECT_EQ(m.getValue(h, 99, v), kNoControl);
}

TEST(UiModel, EditableRingTakesAnyValue) {
    Model m;
    PanelDef p = samplePanel();
    p.controls[2].editable = true;
    const int h = m.addPanel(p, {});
    // 10472 is not among the items; without the editable flag the ring would answer kBadValue.
    EXPECT_EQ(m.setValue(h, 8, 10472), 0);
    int v = 0;
    m.getValue(h, 8, v);
    EXPECT_EQ(v, 10472);
}

TEST(UiModel, TextBoxLinesAreBytesAsInserted) {
    Model m;
    const int h = m.addPanel(samplePanel(), {});
    // The length is given by hand: a, ff, 01, blank, b and two blanks make 7 bytes.
    const std::string odd =
        std::string("a\xff\x01 b  ", 7);  // not UTF-8, trailing blanks
    ASSERT_EQ(m.insertLine(h, 2, -1, "first"), 0);
    ASSERT_EQ(m.insertLine(h, 2, -1, odd), 0);
    ASSERT_EQ(m.insertLine(h, 2, 0, "zero"), 0);    // before the first
    ASSERT_EQ(m.insertLine(h, 2, 100, "last"), 0);  // past the end appends
    EXPECT_EQ(m.insertLine(h, 2, -2, "x"), kBadValue);
    EXPECT_EQ(m.insertLine(h, 11, -1, "x"), kWrongKind);
    int n = 0;
    ASSERT_EQ(m.lineCount(h, 2, n), 0);
    // This must stop the test on a wrong count, as the checks below dereference the result of
    // line(), which is null outside 0 to n-1.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(*m.line(h, 2, 0), "zero");
    EXPECT_EQ(*m.line(h, 2, 1), "first");
    EXPECT_EQ(*m.line(h, 2, 2), odd);
    EXPECT_EQ(*m.line(h, 2, 3), "last");
    EXPECT_EQ(m.line(h, 2, 4), nullptr);
    EXPECT_EQ(m.line(h, 2, -1), nullptr);
    ASSERT_EQ(m.resetText(h, 2), 0);
    m.lineCount(h, 2, n);
    EXPECT_EQ(n, 0);
}

TEST(UiModel, ObserversHearOnlyRealChanges) {
    Model m;
    Recorder r;
    m.addObserver(&r);
    // The expected strings contain handle 1, which a new model gives its first panel.
    const int h = m.addPanel(samplePanel(), {});
    m.display(h);
    m.display(h);             // already shown: silent
    m.setDimmed(h, 4, true);  // already dimmed: silent
    m.setDimmed(h, 4, false);
    m.setValue(h, 11, 3);  // same value: silent
    m.resetText(h, 2);     // already empty: silent
    m.insertLine(h, 2, -1, "x");
    m.discard(h);  // shown: reported hidden, then removed
    const std::vector<std::string> want = {"added 1",     "shown 1",
                                           "changed 4 1", "changed 2 2",
                                           "hidden 1",    "removed 1"};
    // Comparing the whole list catches a surplus notification as well as a missing one.
    EXPECT_EQ(r.events, want);
    EXPECT_EQ(m.display(h), kNoPanel);
    // The recorder is declared after the model and destroyed before it, so it is taken off while
    // both are alive.
    m.removeObserver(&r);
}

TEST(UiModel, HandlesAreNeverReused) {
    Model m;
    const int a = m.addPanel(samplePanel(), {});
    // Discarding first frees the handle, the one moment when a model might hand it out again.
    m.discard(a);
    const int b = m.addPanel(samplePanel(), {});
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(m.panelByResource(2)->handle, b);
}

Model* current = nullptr;
int depth = 0, maxDepth = 0, nestedResult = 0;
std::vector<int> seen;

int reentrant(int panel, int control, int event, void*, int, int) {
    ++depth;
    // Were the nested event run inside this one, depth would reach 2 and 99 would appear in seen.
    maxDepth = std::max(maxDepth, depth);
    seen.push_back(event);
    // A second event while this one runs is refused, not run inside it.
    nestedResult = current->dispatch(panel, control, 99);
    --depth;
    return 7;
}

int discardsItself(int panel, int, int, void*, int, int) {
    current->discard(panel);
    return 0;
}

TEST(UiModel, DispatchRunsOneCallbackAtATime) {
    Model m;
    current = &m;
    Recorder r;
    m.addObserver(&r);
    const int h = m.addPanel(samplePanel(), {{4, reentrant}});
    // The 7 is the callback's own return value, passed through by dispatch.
    EXPECT_EQ(m.dispatch(h, 4, EVENT_COMMIT), 7);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(nestedResult, kBusy);
    EXPECT_EQ(seen, std::vector<int>{EVENT_COMMIT});
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(r.events.back(), "idle");
    EXPECT_EQ(m.dispatch(h, 11, EVENT_COMMIT), kNoCallback);
    EXPECT_EQ(m.dispatch(h, 99, EVENT_COMMIT), kNoControl);
    EXPECT_EQ(m.dispatch(h + 1, 4, EVENT_COMMIT), kNoPanel);
    m.removeObserver(&r);
}

TEST(UiModel, ACallbackMayDiscardItsOwnPanel) {
    Model m;
    current = &m;
    const int h = m.addPanel(samplePanel(), {{4, discardsItself}});
    // The panel and control are gone by the time the callback returns, so dispatch must finish
    // without touching them and still clear the busy state.
    EXPECT_EQ(m.dispatch(h, 4, EVENT_COMMIT), 0);
    EXPECT_EQ(m.panel(h), nullptr);
    EXPECT_FALSE(m.busy());
}

TEST(UiModel, FindsTheControlBoundToACallbackName) {
    Model m;
    const int h = m.addPanel(samplePanel(), {{4, discardsItself}});
    auto f = m.findByCallback("REBRE");
    ASSERT_NE(f.control, nullptr);
    EXPECT_EQ(f.panel->handle, h);
    EXPECT_EQ(f.control->def.id, 4);
    // No control of the panel names CONFIG, and the miss is told by a null control pointer.
    EXPECT_EQ(m.findByCallback("CONFIG").control, nullptr);
}

}  // namespace

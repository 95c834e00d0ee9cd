// One panel of the model shown as a top-level window of Qt widgets.
//
// Built once from the panel's definition: command -> push button, text box ->
// read-only plain-text view in a fixed-width font without wrapping,
// numeric -> spin box, ring -> combo box (editable when the file says so),
// toggle -> check box, label -> label.  Controls stand where the resource
// file puts them and move with the window as PanelLayout says; the tab
// order is the file order; the title is the panel's.  Each button has an
// access key (AccessKeys); a panel with text boxes has a find bar (FindBar).
//
// Contract:
//  - The window never changes the model itself: user actions go out
//    through the hooks (commit, edited, close), and the owner decides.
//  - showValue()/showDimmed() mirror the model at once and emit no hook.
//  - Text boxes are synced lazily: markLines() only notes the box; sync()
//    brings every noted box up to the model in one widget update per box
//    (appended lines in one edit block, anything else one setPlainText),
//    then scrolls it to its last line.
//  - Keys: Enter (either key) presses the focused button as Space does;
//    Escape asks for the close (the owner decides, as for the close box).
//    An editable ring whose items are all numbers takes digits only.
//  - focusFirst() gives the focus to the first control in the tab order
//    that takes it and is operable, its text selected (so typing replaces
//    it); the owner calls it each time the panel is shown.
//  - A text box whose file gives it `columns` shows a line of that many
//    characters whole at the default size, without wrapping or a
//    horizontal scroll bar; the default size (also the minimum) grows
//    beyond the file's size when the font needs it.
//  - showReport() adds a line to the report line at the window's foot
//    (ReportLine), growing the window by its height the first time so the
//    controls keep their places; closing the line gives the room back.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/model.h"
#include "ui/qt/panel_layout.h"
#include "ui/rate_hint.h"

class QLabel;
class QPlainTextEdit;

namespace rte::ui::qt {

class AccessKeys;
class FindBar;
class ReportLine;

class PanelWindow : public QWidget {
public:
    struct Hooks {
        std::function<void(int id)> commit;  // a command was operated
        std::function<void(int id, int value)> edited;  // the user set a value
        std::function<void(int id)> refresh;            // show the value again
        std::function<void(int id, const std::string& text)>
            texted;  // the user chose or typed a device
        std::function<void()> closeRequested;  // the close box
        std::function<void()> escape;          // the Escape key
        // What the ports' USB adapters make of a rate, for its hint.
        std::function<std::vector<AdapterRate>(long rate)> adapterRates;
    };

    PanelWindow(const Panel& panel, Hooks hooks);
    ~PanelWindow() override;

    QSize defaultSize() const { return defaultSize_; }

    void showValue(const Control& c);
    void showDimmed(const Control& c);
    void showTitle(const Panel& p);
    void markLines(int id);
    bool hasPendingLines() const;
    void sync(const Panel& panel);

    // Places the controls for the current size now (a snap of a window
    // that was never shown needs it).
    void relayout();
    void focusFirst();

    // The text view of a text box (tests).
    QPlainTextEdit* textView(int id) const;
    QWidget* widgetFor(int id) const;
    FindBar* findBar() const { return findBar_; }

    void showReport(const QString& text);
    // Null until the first report.
    ReportLine* reportLine() const { return reportLine_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Entry;
    struct Shown;  // how each kind of control is shown: one row a kind
    void build(const Panel& panel);
    void placeCaptionFor(Entry& e, const ControlDef& def, const PanelDef& panel,
                         const QString& caption, bool over);
    void placeCaption(const Entry& e, const Geometry& r);
    void syncText(Entry& e, const Control& c);
    void tellCommit(int id);
    void tellEdited(int id, int value);
    void tellRefresh(int id);
    void tellText(int id, const std::string& text);
    void showHints();  // every rate hint told anew
    int reportRoom() const;
    void fitReportRoom();

    Hooks hooks_;
    std::vector<std::unique_ptr<Entry>> entries_;  // file order
    std::map<int, Entry*> byId_;
    std::unique_ptr<PanelLayout> layout_;
    QSize defaultSize_;
    std::unique_ptr<AccessKeys> keys_;  // while building
    FindBar* findBar_ = nullptr;        // a child; null without text boxes
    ReportLine* reportLine_ = nullptr;  // a child, made at the first report
    int fittedRoom_ = 0;  // its height the window has made room for
    bool dying_ = false;
};

}  // namespace rte::ui::qt

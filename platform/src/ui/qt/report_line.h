// The status line at the foot of a panel window that tells the user what
// the diagnostics reported (ui/window_reports.h chooses which).  It is
// there only while it has something to say: a window that never had a
// report looks and lays out as its file says.
//
// Contract:
//  - add() shows a report's text as the line's last, keeping the last
//    kShown; a text it already shows is not shown twice: it moves to the
//    last place.  Plain text: a
//    name is never read as markup.  It takes no focus and never blocks.
//  - Its close button hides it and drops what it held; `closed` is then
//    called so the window gives the room back.
//  - roomFor() is the height it takes at a window width (0 while hidden).
#pragma once

#include <QFrame>
#include <QStringList>
#include <functional>

class QLabel;
class QToolButton;

namespace rte::ui::qt {

class ReportLine : public QFrame {
public:
    static constexpr int kShown = 3;

    ReportLine(QWidget* window, std::function<void()> closed);

    void add(const QString& text);
    int roomFor(int width) const;
    // Lays it out along the foot of a window `width` x `height`.
    void place(int width, int height);

    QString text() const;  // what it shows, one report a line

private:
    QLabel* label_ = nullptr;
    QToolButton* close_ = nullptr;
    QStringList shown_;
    std::function<void()> closed_;
};

}  // namespace rte::ui::qt

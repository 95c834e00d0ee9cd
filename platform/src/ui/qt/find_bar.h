// The find bar of a panel with text boxes: Ctrl+F opens it at the foot of
// the window, F3 and Shift+F3 find the next and the previous match.
//
// Contract:
//  - The bar searches the panel's text boxes, starting in the one that had
//    the focus last (else the first) just past the current match (from the
//    top, or the bottom going back, when it has none), and goes on through
//    the others in file order, round to where it began; case is ignored.  The
//    match is selected in its box, scrolled into view and highlighted (a
//    highlight that shows without the focus too).
//  - A search that finds nothing says so in the bar ("No s'ha trobat") and
//    moves nothing.  Escape in the bar, or its close button, hides it and
//    gives the focus back to the box it searched; the highlight goes too.
//  - The bar never changes a box's text: they are read-only views.
//  - Opened or closed, it calls `roomChanged` (set by its window), so the
//    window can make room for it rather than have it cover controls.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace rte::ui::qt {

class FindBar : public QWidget {
public:
    // `boxes` in file order; the bar is a child of `window`.
    FindBar(QWidget* window, std::vector<QPlainTextEdit*> boxes);

    void open();
    void close();
    // True when found; false (and said in the bar) when not.
    bool find(bool backward);
    // Keeps the bar at the foot of its window, its bottom `above` pixels
    // over the window's; call on every resize.
    void place(int above = 0);
    // The height it takes while shown; 0 while hidden.
    int room() const;
    void onRoomChanged(std::function<void()> f) { roomChanged_ = std::move(f); }

    QLineEdit* editor() const { return editor_; }
    QString said() const;  // what the bar tells, "" when nothing
    QPlainTextEdit* lastFound() const { return found_; }

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    QPlainTextEdit* startBox() const;
    void highlight(QPlainTextEdit* box);
    void clearHighlight();

    std::vector<QPlainTextEdit*> boxes_;
    QPlainTextEdit* focused_ = nullptr;  // the box with the focus last
    QPlainTextEdit* found_ = nullptr;    // the box of the current match
    QLineEdit* editor_ = nullptr;
    QLabel* status_ = nullptr;
    std::function<void()> roomChanged_;
};

}  // namespace rte::ui::qt

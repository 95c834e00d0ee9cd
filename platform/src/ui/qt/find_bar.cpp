/*
 * Searches a window's text boxes from a small bar laid over the window's foot. Buttons, Return and
 * the F3 shortcuts all end in find(), which reads the editor's text and walks the boxes in a ring.
 * Two pointers steer it: `found_`, the box of the current match, and behind it `focused_`, the box
 * that had the focus last, which eventFilter() keeps up to date. open() and close() show and hide
 * the bar and call `roomChanged_` only when that changes the room it takes. The boxes are held as
 * plain pointers and must outlive their use here.
 */
#include "ui/qt/find_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "ui/platform_texts.h"
#include "ui/qt/qt_text.h"

namespace rte::ui::qt {

FindBar::FindBar(QWidget* window, std::vector<QPlainTextEdit*> boxes)
    : QWidget(window), boxes_(std::move(boxes)) {
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    auto* label = new QLabel(text(texts::kFind), this);
    editor_ = new QLineEdit(this);
    editor_->setClearButtonEnabled(true);
    editor_->setMinimumWidth(180);
    label->setBuddy(editor_);
    auto* previous = new QPushButton(text(texts::kFindPrevious), this);
    auto* next = new QPushButton(text(texts::kFindNext), this);
    auto* shut = new QPushButton(text(texts::kFindClose), this);
    for (QPushButton* b : {previous, next, shut}) {
        // In a dialog an auto-default button would be pressed by Return in the editor, besides the
        // search. Tab-only focus lets a click on a button leave the focus in the editor.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
    }
    status_ = new QLabel(this);
    row->addWidget(label);
    row->addWidget(editor_, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(status_);
    row->addWidget(shut);
    connect(editor_, &QLineEdit::returnPressed, this, [this] { find(false); });
    // textEdited comes from the user's typing only; it removes a "not found" that was about the
    // previous text.
    connect(editor_, &QLineEdit::textEdited, this,
            [this] { status_->clear(); });
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(shut, &QPushButton::clicked, this, [this] { close(); });
    editor_->installEventFilter(this);
    for (QPlainTextEdit* box : boxes_) box->installEventFilter(this);

    // The shortcuts belong to the window and not to the bar, since those of a hidden widget do not
    // fire and these must open it.
    auto* openKey = new QShortcut(QKeySequence::Find, window);
    connect(openKey, &QShortcut::activated, this, [this] { open(); });
    auto* nextKey = new QShortcut(QKeySequence(Qt::Key_F3), window);
    connect(nextKey, &QShortcut::activated, this, [this] {
        if (isHidden()) open();
        if (!editor_->text().isEmpty()) find(false);
    });
    auto* previousKey =
        new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), window);
    connect(previousKey, &QShortcut::activated, this, [this] {
        if (isHidden()) open();
        if (!editor_->text().isEmpty()) find(true);
    });
    // An explicit hide keeps the bar from appearing with its window, and makes isHidden() true
    // from the start, which room(), open() and F3 rely on.
    hide();
}

QString FindBar::said() const { return status_->text(); }

// Right-aligned, at least 460 wide but never wider than the window. With a window of 800 by 600, a
// hint of 400 by 36 and `above` 20, the bar is 460 wide at x 340, y 544.
void FindBar::place(int above) {
    const QWidget* w = parentWidget();
    const QSize hint = sizeHint();
    const int width = std::min(w->width(), std::max(hint.width(), 460));
    setGeometry(w->width() - width, w->height() - above - hint.height(), width,
                hint.height());
}

int FindBar::room() const { return isHidden() ? 0 : sizeHint().height(); }

void FindBar::open() {
    // Read before show(), or the change could not be seen. Ctrl+F on an open bar only takes the
    // focus and selects the text again.
    const bool wasHidden = isHidden();
    place();
    show();
    raise();
    if (wasHidden && roomChanged_) roomChanged_();
    editor_->setFocus(Qt::ShortcutFocusReason);
    editor_->selectAll();
}

void FindBar::close() {
    clearHighlight();
    status_->clear();
    const bool wasShown = !isHidden();
    hide();
    if (wasShown && roomChanged_) roomChanged_();
    // Giving the focus to `found_` sends a FocusIn through eventFilter(), which leaves `found_`
    // alone as it is the same box, so a later F3 goes on from this match.
    if (QPlainTextEdit* box = found_ ? found_ : startBox())
        box->setFocus(Qt::OtherFocusReason);
}

QPlainTextEdit* FindBar::startBox() const {
    if (focused_) return focused_;
    return boxes_.empty() ? nullptr : boxes_.front();
}

bool FindBar::find(bool backward) {
    const QString what = editor_->text();
    QPlainTextEdit* start = found_ ? found_ : startBox();
    if (what.isEmpty() || !start) return false;
    // `start` is always in the list: `found_` and `focused_` are only ever set to boxes from it.
    const auto first = std::find(boxes_.begin(), boxes_.end(), start);
    const std::size_t n = boxes_.size();
    const std::size_t at = static_cast<std::size_t>(first - boxes_.begin());
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The box it starts in, the others whole, then the starting box again
    // from its other end.
    for (std::size_t k = 0; k <= n; ++k) {
        // With three boxes starting at 1, forward visits 1, 2, 0, 1 and backward 1, 0, 2, 1. The
        // added multiple of n keeps the unsigned subtraction from wrapping below zero.
        QPlainTextEdit* box = boxes_[(backward ? at + n * 2 - k : at + k) % n];
        // Just past the current match; a box without one, from its top
        // (its bottom, going back).
        QTextCursor from = box->textCursor();
        // A cursor with a selection is searched from beyond that selection, so the current match
        // is not found again at once. At k == n the starting box is taken whole, which reaches the
        // matches on the other side of the cursor.
        if (k > 0 || box != found_) {
            from = QTextCursor(box->document());
            if (backward) from.movePosition(QTextCursor::End);
        }
        const QTextCursor hit = box->document()->find(what, from, flags);
        if (hit.isNull()) continue;
        if (found_ && found_ != box) found_->setExtraSelections({});
        // The cursor must be set before highlight(), which marks whatever the box's cursor
        // selects.
        box->setTextCursor(hit);
        box->ensureCursorVisible();
        found_ = box;
        highlight(box);
        status_->clear();
        return true;
    }
    // `found_` and the cursors are untouched, so the next search begins from the same place.
    status_->setText(text(texts::kNotFound));
    return false;
}

// setExtraSelections() replaces the box's whole list: the previous mark goes by itself, but so
// would extra selections set by other code.
void FindBar::highlight(QPlainTextEdit* box) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = box->textCursor();
    mark.format.setBackground(QColor(255, 221, 87));
    mark.format.setForeground(Qt::black);
    box->setExtraSelections({mark});
}

void FindBar::clearHighlight() {
    for (QPlainTextEdit* box : boxes_) box->setExtraSelections({});
}

bool FindBar::eventFilter(QObject* target, QEvent* event) {
    // The filter is installed on the editor and the boxes alone, so a target other than the editor
    // is a box and the cast holds. Watching another kind of widget would break that.
    if (event->type() == QEvent::FocusIn && target != editor_) {
        focused_ = static_cast<QPlainTextEdit*>(target);
        if (focused_ != found_) found_ = nullptr;  // start over in that box
    }
    if (target == editor_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Returning true ends the key here, so Escape does not also reach the editor or a dialog
        // around it.
        close();
        return true;
    }
    return false;
}

}  // namespace rte::ui::qt

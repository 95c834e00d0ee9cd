#include "ui/qt/panel_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <climits>
#include <cstdint>

#include "ui/qt/access_keys.h"
#include "ui/qt/find_bar.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/report_line.h"
#include "ui/rate_hint.h"

namespace rte::ui::qt {

struct PanelWindow::Entry {
    enum class CaptionAt { None, Left, Above, Inside };
    int id = 0;
    ControlKind kind = ControlKind::Label;
    QWidget* widget = nullptr;
    QLabel* caption = nullptr;
    QLabel* hint = nullptr;  // under the control: what its value makes
    CaptionAt at = CaptionAt::None;
    int captionWidth = 0;
    std::vector<RingItem> items;  // rings
    // Text boxes: how many of the model's lines are on screen, as they
    // were at its linesEdited count then (none matches at first).
    std::size_t shownCount = 0;
    std::uint64_t shownEdits = ~std::uint64_t{0};
    bool dirty = false;  // text boxes: model lines changed
    void (*show)(QWidget*, const Control&) = nullptr;  // its value, if any
};

namespace {

QFont fixedFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!QFontInfo(f).fixedPitch()) {
        f = QFont(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::TypeWriter);
    }
    return f;
}

// The width a plain-text view needs to show `columns` characters of its
// font on one line with a vertical scroll bar beside them.
int viewWidthFor(const QPlainTextEdit& v, int columns) {
    const QFontMetrics fm(v.font());
    const int textW = fm.horizontalAdvance(QString(columns, QLatin1Char('M')));
    const int margin =
        static_cast<int>(2 * v.document()->documentMargin() + 0.5);
    const int bar =
        v.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &v);
    // A little slack for the cursor's width and rounding of the advances.
    return textW + margin + 2 * v.frameWidth() + bar + 6;
}

// Lines [from, to) joined by line ends, one before them when `after` (lines
// are on screen before them).
QString joinLines(const std::vector<std::string>& lines, std::size_t from,
                  std::size_t to, bool after) {
    std::size_t total = after ? 1 : 0;
    for (std::size_t i = from; i < to; ++i) total += lines[i].size() + 1;
    std::string out;
    out.reserve(total);
    for (std::size_t i = from; i < to; ++i) {
        if (i > from || after) out += '\n';
        out += lines[i];
    }
    return text(out);
}

// True when no other control of the panel overlaps the rectangle.
// The sums are taken in 64 bits, as the file's numbers may be anything.
bool isFree(const PanelDef& panel, int self, std::int64_t left,
            std::int64_t top, std::int64_t width, std::int64_t height) {
    if (left < 0 || top < 0) return false;
    for (const ControlDef& o : panel.controls) {
        if (o.id == self) continue;
        const Geometry& g = o.geometry;
        if (left < rightOf(g) && g.left < left + width && top < bottomOf(g) &&
            g.top < top + height)
            return false;
    }
    return true;
}

// True when a label of the file already stands right above the control,
// so its own caption would only repeat it.
bool labelledAbove(const PanelDef& panel, const ControlDef& c, int height) {
    for (const ControlDef& o : panel.controls) {
        if (o.kind != ControlKind::Label) continue;
        const Geometry& g = o.geometry;
        if (bottomOf(g) <= c.geometry.top &&
            bottomOf(g) >= std::int64_t{c.geometry.top} - height &&
            g.left < rightOf(c.geometry) && c.geometry.left < rightOf(g))
            return true;
    }
    return false;
}

}  // namespace

PanelWindow::PanelWindow(const Panel& panel, Hooks hooks)
    : hooks_(std::move(hooks)) {
    setWindowTitle(text(panel.title));
    build(panel);
}

PanelWindow::~PanelWindow() {
    // Children are deleted here, while the entries and hooks they report
    // through still exist: a focused editor reports its focus-out as it
    // goes, and that report must be dropped, not sent to a freed entry.
    dying_ = true;
    for (auto& e : entries_) {
        delete e->caption;
        delete e->widget;
        e->caption = nullptr;
        e->widget = nullptr;
    }
}

void PanelWindow::tellCommit(int id) {
    if (!dying_ && hooks_.commit) hooks_.commit(id);
}

void PanelWindow::tellEdited(int id, int value) {
    if (!dying_ && hooks_.edited) hooks_.edited(id, value);
}

void PanelWindow::tellRefresh(int id) {
    if (!dying_ && hooks_.refresh) hooks_.refresh(id);
}

void PanelWindow::tellText(int id, const std::string& t) {
    if (!dying_ && hooks_.texted) hooks_.texted(id, t);
    // Another device may stand behind another chip: its rate is told anew.
    if (!dying_) showHints();
}

// How each kind of control is shown.  A new kind is a row of kRows.
struct PanelWindow::Shown {
    // Where a caption goes: on the widget itself (commands, toggles and
    // labels carry their own); to the left when that room is free, else
    // above; above when free, else inside the control's own rectangle --
    // and none when a label of the file already names it.
    enum class Caption { Own, Beside, Over };
    struct Row {
        ControlKind kind;
        QWidget* (*make)(PanelWindow&, Entry&, const ControlDef&,
                         const QString& caption);
        Caption caption;
        bool stretches;  // takes the window's extra room; 6 lines high
                         // when the file gives no height
        void (*show)(QWidget*, const Control&);  // null: no value to show
    };
    static const Row kRows[];
    static const Row& of(ControlKind k);

    static QWidget* command(PanelWindow& w, Entry&, const ControlDef& def,
                            const QString& caption) {
        auto* b = new QPushButton(w.keys_->mark(caption), &w);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, &w, [&w, b, id = def.id] {
            // By its access key the button is pressed without the focus:
            // take it, as a click does, so a value still being typed is
            // finished (and reaches the model) before the command runs.
            if (w.focusWidget() != b) b->setFocus(Qt::ShortcutFocusReason);
            w.tellCommit(id);
        });
        return b;
    }

    static QWidget* textBox(PanelWindow& w, Entry& e, const ControlDef& def,
                            const QString&) {
        auto* v = new QPlainTextEdit(&w);
        v->setReadOnly(true);
        v->setUndoRedoEnabled(false);
        // A box of sentences (a cause naming a long device path) wraps
        // them at its width, between words where it can, else anywhere:
        // a path has no blanks.  A table's box shows each line whole.
        if (def.wrap) {
            v->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            v->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        } else {
            v->setLineWrapMode(QPlainTextEdit::NoWrap);
            // A table's box is as wide as its columns and a vertical
            // scroll bar (viewWidthFor): the bar is always there, so the
            // text never changes width when lines first overflow.  A
            // change of width lays every line out again, a QTextLayout
            // each: 173 MB of a 60 MiB capture's 644 MB.
            v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        v->setFont(fixedFont());
        v->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                   Qt::TextSelectableByKeyboard);
        e.dirty = true;  // a panel may be made from a model with lines
        return v;
    }

    static QWidget* numeric(PanelWindow& w, Entry&, const ControlDef& def,
                            const QString&) {
        auto* s = new QSpinBox(&w);
        if (def.min < def.max)
            s->setRange(def.min, def.max);
        else
            s->setRange(INT_MIN, INT_MAX);
        connect(s, &QSpinBox::valueChanged, &w,
                [&w, id = def.id](int v) { w.tellEdited(id, v); });
        return s;
    }

    static QWidget* ring(PanelWindow& w, Entry& e, const ControlDef& def,
                         const QString&) {
        auto* c = new QComboBox(&w);
        e.items = def.items;
        for (const RingItem& item : def.items)
            c->addItem(text(item.label), item.value);
        const int id = def.id;
        connect(c, &QComboBox::activated, &w, [&w, id, c](int index) {
            if (index >= 0) w.tellEdited(id, c->itemData(index).toInt());
        });
        if (def.rateHint) rateHint(w, e, c);
        if (!def.editable) return c;
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        // A ring of numbers takes digits only: a letter typed never gets in,
        // so none can be taken silently for the value shown before.
        const bool numbers = std::all_of(def.items.begin(), def.items.end(),
                                         [](const RingItem& item) {
                                             bool ok = false;
                                             text(item.label).toUInt(&ok);
                                             return ok;
                                         });
        if (numbers)
            connect(c->lineEdit(), &QLineEdit::textEdited, &w,
                    [edit = c->lineEdit()](const QString& typed) {
                        QString digits;
                        for (const QChar ch : typed)
                            if (ch >= QLatin1Char('0') &&
                                ch <= QLatin1Char('9') && digits.size() < 9)
                                digits += ch;
                        if (digits == typed) return;
                        const int at =
                            edit->cursorPosition() -
                            static_cast<int>(typed.size() - digits.size());
                        edit->setText(digits);
                        edit->setCursorPosition(std::max(at, 0));
                    });
        connect(c->lineEdit(), &QLineEdit::editingFinished, &w,
                [&w, id, c, ent = &e] {
                    const QString typed = c->currentText().trimmed();
                    for (const RingItem& item : ent->items)
                        if (text(item.label) == typed) {
                            w.tellEdited(id, item.value);
                            return;
                        }
                    bool ok = false;
                    const int v = typed.toInt(&ok);
                    if (ok)
                        w.tellEdited(id, v);
                    else
                        w.tellRefresh(id);  // not a number: show the value
                });
        return c;
    }

    // Under a rate field, what a UART makes of the rate shown there, kept
    // up as the user types (or picks) it, and as the model sets it.
    static void rateHint(PanelWindow& w, Entry& e, QComboBox* c) {
        auto* hint = new QLabel(&w);
        hint->setTextFormat(Qt::PlainText);
        hint->setObjectName(QStringLiteral("rateHint"));
        e.hint = hint;
        auto update = [win = &w, ent = &e] { showRateHint(*win, *ent); };
        connect(c, &QComboBox::currentTextChanged, hint, update);
        connect(c, &QComboBox::currentIndexChanged, hint, update);
        // Its first text comes with the control's value (showValue()):
        // the entry has no widget yet.
    }
    // The digits shown, else the item of the text shown.
    static void showRateHint(PanelWindow& w, Entry& e) {
        const auto* c = static_cast<QComboBox*>(e.widget);
        const QString shown = c->currentText().trimmed();
        bool ok = false;
        long rate = shown.toLong(&ok);
        if (!ok) {
            const int i = c->findText(shown);
            ok = i >= 0;
            if (ok) rate = c->itemData(i).toInt();
        }
        if (!ok) {
            e.hint->setText(QString());
            return;
        }
        const std::vector<AdapterRate> adapters =
            w.hooks_.adapterRates ? w.hooks_.adapterRates(rate)
                                  : std::vector<AdapterRate>{};
        e.hint->setText(text(ui::rateHint(rate, adapters)));
    }

    // The devices present, each shown with what it is; the user may also
    // type any path.  The box shows the chosen path alone.
    static QWidget* device(PanelWindow& w, Entry&, const ControlDef& def,
                           const QString&) {
        auto* c = new QComboBox(&w);
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        const int id = def.id;
        connect(c, &QComboBox::activated, &w, [&w, id, c](int index) {
            if (index >= 0)
                w.tellText(id, c->itemData(index).toString().toStdString());
        });
        connect(c->lineEdit(), &QLineEdit::editingFinished, &w, [&w, id, c] {
            const QString typed = c->currentText().trimmed();
            for (int i = 0; i < c->count(); ++i)
                if (c->itemText(i) == typed) {
                    w.tellText(id, c->itemData(i).toString().toStdString());
                    return;
                }
            if (typed.isEmpty())
                w.tellRefresh(id);  // nothing typed: show the choice again
            else
                w.tellText(id, typed.toStdString());
        });
        return c;
    }

    static QWidget* toggle(PanelWindow& w, Entry&, const ControlDef& def,
                           const QString& caption) {
        auto* t = new QCheckBox(w.keys_->mark(caption), &w);
        connect(t, &QCheckBox::clicked, &w,
                [&w, id = def.id](bool on) { w.tellEdited(id, on ? 1 : 0); });
        return t;
    }

    static QWidget* label(PanelWindow& w, Entry&, const ControlDef&,
                          const QString& caption) {
        auto* l = new QLabel(caption, &w);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    }

    static void showNumber(QWidget* w, const Control& c) {
        static_cast<QSpinBox*>(w)->setValue(c.value);
    }
    static void showChecked(QWidget* w, const Control& c) {
        static_cast<QCheckBox*>(w)->setChecked(c.value != 0);
    }
    static void showDevice(QWidget* w, const Control& c) {
        auto* box = static_cast<QComboBox*>(w);
        if (box->count() != static_cast<int>(c.offered.size())) {
            box->clear();
            for (const DeviceChoice& d : c.offered)
                box->addItem(text(d.path + "  —  " + d.description),
                             text(d.path));
        }
        box->setCurrentIndex(box->findData(text(c.text)));
        box->setEditText(text(c.text));
        // A long path shows from its start, where it says what it is.
        if (!box->lineEdit()->hasFocus()) box->lineEdit()->setCursorPosition(0);
    }
    static void showItem(QWidget* w, const Control& c) {
        auto* box = static_cast<QComboBox*>(w);
        const int index = box->findData(c.value);
        box->setCurrentIndex(index);
        if (index < 0 && box->isEditable())
            box->setEditText(QString::number(c.value));
    }
};

const PanelWindow::Shown::Row PanelWindow::Shown::kRows[] = {
    {ControlKind::Command, command, Caption::Own, false, nullptr},
    {ControlKind::TextBox, textBox, Caption::Over, true, nullptr},
    {ControlKind::Numeric, numeric, Caption::Beside, false, showNumber},
    {ControlKind::Ring, ring, Caption::Beside, false, showItem},
    {ControlKind::Toggle, toggle, Caption::Own, false, showChecked},
    {ControlKind::Label, label, Caption::Own, false, nullptr},
    {ControlKind::Device, device, Caption::Beside, false, showDevice},
};

const PanelWindow::Shown::Row& PanelWindow::Shown::of(ControlKind k) {
    for (const Row& r : kRows)
        if (r.kind == k) return r;
    return kRows[0];
}

void PanelWindow::build(const Panel& panel) {
    keys_ = std::make_unique<AccessKeys>();
    const QFontMetrics fm(font());
    const int lineH = fm.height() + 4;
    std::vector<PanelLayout::Item> items;
    QWidget* previous = nullptr;

    for (const ControlDef& def : panel.def.controls) {
        const Shown::Row& row = Shown::of(def.kind);
        auto e = std::make_unique<Entry>();
        e->id = def.id;
        e->kind = def.kind;
        e->show = row.show;
        const QString caption = text(def.caption);
        e->widget = row.make(*this, *e, def, caption);
        if (!caption.isEmpty() && row.caption != Shown::Caption::Own)
            placeCaptionFor(*e, def, panel.def, caption,
                            row.caption == Shown::Caption::Over);

        Geometry g = def.geometry;
        const QSize hint = e->widget->sizeHint();
        if (g.width <= 0) g.width = hint.width();
        if (g.height <= 0) g.height = row.stretches ? 6 * lineH : hint.height();
        items.push_back({g, row.stretches});

        if (e->widget->focusPolicy() != Qt::NoFocus) {
            if (previous) setTabOrder(previous, e->widget);
            previous = e->widget;
        }
        byId_[def.id] = e.get();
        entries_.push_back(std::move(e));
        auto it = panel.controls.find(def.id);
        if (it != panel.controls.end()) {
            showValue(it->second);
            showDimmed(it->second);
        }
    }

    // A file that gives no panel size gets the controls' extent and a margin.
    int fileW = panel.def.width, fileH = panel.def.height;
    if (fileW <= 0 || fileH <= 0) {
        std::int64_t right = 0, bottom = 0;
        for (const auto& it : items) {
            right = std::max(right, rightOf(it.geometry));
            bottom = std::max(bottom, bottomOf(it.geometry));
        }
        if (fileW <= 0) fileW = toWidget(right + 12);
        if (fileH <= 0) fileH = toWidget(bottom + 12);
    }
    layout_ = std::make_unique<PanelLayout>(fileW, fileH, items);
    // The width the text boxes need for the columns their file asks for.
    int extra = 0;
    for (std::size_t i = 0; i < panel.def.controls.size(); ++i) {
        const ControlDef& def = panel.def.controls[i];
        if (def.kind != ControlKind::TextBox || def.columns <= 0) continue;
        const auto* v = static_cast<QPlainTextEdit*>(entries_[i]->widget);
        extra = std::max(
            extra, layout_->extraWidthFor(i, viewWidthFor(*v, def.columns)));
    }
    defaultSize_ = QSize(layout_->fileWidth() + extra, layout_->fileHeight());
    setMinimumSize(defaultSize_);
    resize(defaultSize_);
    relayout();
    sync(panel);
    keys_.reset();

    std::vector<QPlainTextEdit*> boxes;
    for (const auto& e : entries_)
        if (e->kind == ControlKind::TextBox)
            boxes.push_back(static_cast<QPlainTextEdit*>(e->widget));
    if (!boxes.empty()) {
        findBar_ = new FindBar(this, std::move(boxes));
        findBar_->onRoomChanged([this] { fitReportRoom(); });
    }
}

void PanelWindow::focusFirst() {
    for (const auto& e : entries_) {
        QWidget* w = e->widget;
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled()) continue;
        w->setFocus(Qt::TabFocusReason);
        if (auto* box = qobject_cast<QComboBox*>(w); box && box->lineEdit())
            box->lineEdit()->selectAll();
        return;
    }
}

void PanelWindow::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget());
            b && b->isEnabled()) {
            b->click();
            return;
        }
    }
    if (key == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && !dying_ &&
        hooks_.escape) {
        hooks_.escape();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Beside: to the left when that room is free, else above.  Over: above
// when free, else inside the control's own rectangle, and none when a
// label of the file already names it.
void PanelWindow::placeCaptionFor(Entry& e, const ControlDef& def,
                                  const PanelDef& panel, const QString& caption,
                                  bool over) {
    using At = Entry::CaptionAt;
    const Geometry& g = def.geometry;
    auto* label = new QLabel(caption, this);
    const QSize hint = label->sizeHint();
    const int lh = hint.height() + 2;
    if (over) {
        if (labelledAbove(panel, def, 2 * lh)) {
            delete label;
            return;
        }
        e.at =
            isFree(panel, def.id, g.left, std::int64_t{g.top} - lh, g.width, lh)
                ? At::Above
                : At::Inside;
    } else {
        e.at = isFree(panel, def.id, std::int64_t{g.left} - 8 - hint.width(),
                      g.top, hint.width() + 8, g.height)
                   ? At::Left
                   : At::Above;
    }
    e.caption = label;
    e.caption->setBuddy(e.widget);
    e.captionWidth = hint.width();
    e.caption->setAlignment(e.at == At::Left ? Qt::AlignRight | Qt::AlignVCenter
                                             : Qt::AlignLeft | Qt::AlignBottom);
}

// The room at the window's foot: the report line, and the find bar over
// it while open.
int PanelWindow::reportRoom() const {
    return (reportLine_ ? reportLine_->roomFor(width()) : 0) +
           (findBar_ ? findBar_->room() : 0);
}

void PanelWindow::showReport(const QString& t) {
    if (!reportLine_)
        reportLine_ = new ReportLine(this, [this] { fitReportRoom(); });
    reportLine_->add(t);
    fitReportRoom();
}

// The room at the foot changed (the report line, the find bar): the window
// grows or shrinks by as much, so the controls stand where they stood and
// neither covers one.
void PanelWindow::fitReportRoom() {
    const int before = fittedRoom_;
    const int room = reportRoom();
    fittedRoom_ = room;
    if (before == room) {
        relayout();
        return;
    }
    // Measured before the minimum changes: a larger minimum grows the
    // window at once.
    const int h = std::max(height() - before, defaultSize_.height()) + room;
    setMinimumSize(defaultSize_.width(), defaultSize_.height() + room);
    resize(width(), h);
    relayout();
}

void PanelWindow::relayout() {
    const int room = reportRoom();
    const int lineRoom = reportLine_ ? reportLine_->roomFor(width()) : 0;
    if (reportLine_ && lineRoom > 0) reportLine_->place(width(), height());
    if (findBar_ && findBar_->isVisible()) findBar_->place(lineRoom);
    const auto rects = layout_->place(width(), height() - room);
    for (std::size_t i = 0; i < entries_.size() && i < rects.size(); ++i) {
        const Entry& e = *entries_[i];
        Geometry r = rects[i];
        if (e.at == Entry::CaptionAt::Inside) {
            const int lh = e.caption->sizeHint().height() + 2;
            e.caption->setGeometry(r.left, r.top, r.width, lh);
            r.top += lh;
            r.height -= lh;
        } else if (e.caption) {
            placeCaption(e, r);
        }
        e.widget->setGeometry(r.left, r.top, r.width, std::max(r.height, 1));
        // A hint runs from under its control to the window's margin: its
        // line is longer than the field is wide.
        if (e.hint)
            e.hint->setGeometry(r.left,
                                toWidget(std::int64_t{r.top} + r.height + 2),
                                std::max(width() - r.left - 12, r.width),
                                e.hint->sizeHint().height());
    }
}

void PanelWindow::placeCaption(const Entry& e, const Geometry& r) {
    const int lh = e.caption->sizeHint().height();
    if (e.at == Entry::CaptionAt::Left)
        e.caption->setGeometry(
            toWidget(std::int64_t{r.left} - 8 - e.captionWidth), r.top,
            e.captionWidth, r.height);
    else
        e.caption->setGeometry(r.left, toWidget(std::int64_t{r.top} - lh - 2),
                               std::max(r.width, e.captionWidth), lh);
}

void PanelWindow::showValue(const Control& c) {
    auto it = byId_.find(c.def.id);
    if (it == byId_.end() || !it->second->show) return;
    const QSignalBlocker block(it->second->widget);
    it->second->show(it->second->widget, c);
    if (it->second->hint) Shown::showRateHint(*this, *it->second);
    if (c.def.kind == ControlKind::Device) showHints();
}

void PanelWindow::showHints() {
    for (const auto& e : entries_)
        if (e->hint && e->widget) Shown::showRateHint(*this, *e);
}

void PanelWindow::showTitle(const Panel& p) { setWindowTitle(text(p.title)); }

void PanelWindow::showDimmed(const Control& c) {
    auto it = byId_.find(c.def.id);
    if (it == byId_.end()) return;
    it->second->widget->setEnabled(!c.dimmed);
    if (it->second->caption) it->second->caption->setEnabled(!c.dimmed);
}

void PanelWindow::markLines(int id) {
    auto it = byId_.find(id);
    if (it != byId_.end()) it->second->dirty = true;
}

bool PanelWindow::hasPendingLines() const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const auto& e) { return e->dirty; });
}

void PanelWindow::sync(const Panel& panel) {
    for (auto& e : entries_) {
        if (!e->dirty) continue;
        e->dirty = false;
        auto it = panel.controls.find(e->id);
        if (it != panel.controls.end()) syncText(*e, it->second);
    }
}

void PanelWindow::syncText(Entry& e, const Control& c) {
    auto* view = static_cast<QPlainTextEdit*>(e.widget);
    const auto& lines = c.lines;
    // Lines only added at the end since the last sync: those are added.
    // Anything else shows the lines afresh.
    const bool added =
        e.shownEdits == c.linesEdited && lines.size() >= e.shownCount;
    if (added && lines.size() == e.shownCount) return;
    std::size_t from = added ? e.shownCount : 0;
    // A few thousand lines at a time, in one edit block: the whole text is
    // never held twice more (as bytes and as UTF-16) beside what the
    // document keeps.  A 60 MiB capture once took 644 MB this way.
    constexpr std::size_t kPiece = 4096;
    QTextCursor cur(view->document());
    cur.beginEditBlock();
    if (added) {
        cur.movePosition(QTextCursor::End);
    } else {
        cur.select(QTextCursor::Document);
        cur.removeSelectedText();
    }
    for (; from < lines.size(); from += std::min(kPiece, lines.size() - from))
        cur.insertText(joinLines(lines, from,
                                 from + std::min(kPiece, lines.size() - from),
                                 from > 0));
    cur.endEditBlock();
    e.shownCount = lines.size();
    e.shownEdits = c.linesEdited;

    // Show the last line, from its first column.
    QTextCursor last(view->document()->lastBlock());
    view->setTextCursor(last);
    view->ensureCursorVisible();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->horizontalScrollBar()->setValue(0);
}

QPlainTextEdit* PanelWindow::textView(int id) const {
    auto it = byId_.find(id);
    if (it == byId_.end() || it->second->kind != ControlKind::TextBox)
        return nullptr;
    return static_cast<QPlainTextEdit*>(it->second->widget);
}

QWidget* PanelWindow::widgetFor(int id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second->widget;
}

void PanelWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

void PanelWindow::closeEvent(QCloseEvent* e) {
    e->ignore();  // the owner decides what closing a panel means
    if (hooks_.closeRequested) hooks_.closeRequested();
}

}  // namespace rte::ui::qt

/*
 * Keeps a short list of report texts and shows them, one under another, in a single label. add()
 * updates the list and reveals the frame, the close button empties and hides it, and place() uses
 * roomFor() to fit it to the window's foot.
 */
#include "ui/qt/report_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

#include "ui/platform_texts.h"
#include "ui/qt/qt_text.h"

namespace rte::ui::qt {

ReportLine::ReportLine(QWidget* window, std::function<void()> closed)
    : QFrame(window), closed_(std::move(closed)) {
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::NoFocus);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setFocusPolicy(Qt::NoFocus);
    close_ = new QToolButton(this);
    close_->setText(qt::text(texts::kFindClose));
    close_->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 3, 3);
    row->addWidget(label_, 1);
    row->addWidget(close_, 0, Qt::AlignTop);
    // Hidden before closed_ runs, so a layout done in that call already gets 0 from roomFor().
    QObject::connect(close_, &QToolButton::clicked, this, [this] {
        shown_.clear();
        label_->clear();
        hide();
        if (closed_) closed_();
    });
    hide();
}

void ReportLine::add(const QString& t) {
    if (!shown_.isEmpty() && shown_.back() == t && !isHidden()) return;
    // A text told again while it is shown moves to the last place rather
    // than showing twice (two ports told in turn at every command).
    if (!isHidden()) shown_.removeAll(t);
    // With A, B, C shown, adding A gives B, C, A; adding D then drops B.
    shown_.push_back(t);
    while (shown_.size() > kShown) shown_.pop_front();
    label_->setText(shown_.join(QLatin1Char('\n')));
    show();
    raise();
}

int ReportLine::roomFor(int width) const {
    if (isHidden()) return 0;
    // Wrapped text grows taller as the width shrinks, so the height is computed for this width,
    // never below the layout's minimum.
    return std::max(layout()->minimumSize().height(),
                    layout()->hasHeightForWidth()
                        ? layout()->totalHeightForWidth(width)
                        : sizeHint().height());
}

void ReportLine::place(int width, int height) {
    const int room = roomFor(width);
    setGeometry(0, height - room, width, room);
}

QString ReportLine::text() const { return shown_.join(QLatin1Char('\n')); }

}  // namespace rte::ui::qt

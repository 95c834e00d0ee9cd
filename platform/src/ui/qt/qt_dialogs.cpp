// The modal popups of the Qt backend: the message box, the yes-or-no
// question and the file dialog.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "ui/platform_texts.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_text.h"

namespace rte::ui::qt {

namespace {

// While a popup of a running callback is up the user needs a normal pointer.
class ArrowWhileBusy {
public:
    ArrowWhileBusy() : pushed_(QApplication::overrideCursor() != nullptr) {
        if (pushed_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileBusy() {
        if (pushed_) QApplication::restoreOverrideCursor();
    }
    ArrowWhileBusy(const ArrowWhileBusy&) = delete;
    ArrowWhileBusy& operator=(const ArrowWhileBusy&) = delete;

private:
    bool pushed_;
};

// "*.txt;*.csv" or "*.txt *.csv" -> the patterns.
QStringList patterns(const std::string& list) {
    QStringList out = text(list).split(
        QRegularExpression(QStringLiteral("[;,\\s]+")), Qt::SkipEmptyParts);
    return out;
}

// The extension of "*.txt" (or "name.txt"): "txt"; empty when there is none.
QString extensionOf(const QString& pattern) {
    const int dot = static_cast<int>(pattern.lastIndexOf(QLatin1Char('.')));
    if (dot < 0) return {};
    const QString ext = pattern.mid(dot + 1);
    return ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?'))
               ? QString()
               : ext;
}

// A message box sizes itself to its text only, and a window manager then
// cuts a longer title short ("Atenc… Real").  Room for the title in the
// window manager's bold font, its buttons and its margins keeps it whole.
void fitTitle(QMessageBox& box) {
    QFont bold = box.font();
    bold.setBold(true);
    const int titleWidth =
        QFontMetrics(bold).horizontalAdvance(box.windowTitle());
    constexpr int kFrameButtons = 4 * 28;  // icon, iconify, maximize, close
    constexpr int kMargins = 40;
    const int want = titleWidth * 11 / 10 + kFrameButtons + kMargins;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(
            new QSpacerItem(want, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

void QtBackend::messagePopup(const std::string& title,
                             const std::string& message, bool autoDismiss) {
    ArrowWhileBusy arrow;
    QMessageBox box(QMessageBox::Information, text(title), text(message),
                    QMessageBox::Ok, shownPanel());
    box.setTextFormat(Qt::PlainText);
    fitTitle(box);
    // A scripted run still goes through the real box: shown, then closed
    // as soon as the loop turns.
    if (autoDismiss)
        QTimer::singleShot(0, &box, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
}

bool QtBackend::confirmPopup(const std::string& title,
                             const std::string& message) {
    ArrowWhileBusy arrow;
    QMessageBox box(QMessageBox::Question, text(title), text(message),
                    QMessageBox::Yes | QMessageBox::No, shownPanel());
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(text(texts::kYes));
    box.button(QMessageBox::No)->setText(text(texts::kNo));
    // No is what Enter and Escape give: replacing a file takes a choice.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtBackend::fileSelect(const FileRequest& request) {
    ArrowWhileBusy arrow;

    const QStringList types = patterns(request.typeList);
    QString ext = extensionOf(text(request.defaultSpec));
    if (ext.isEmpty() && !types.isEmpty()) ext = extensionOf(types.front());
    QStringList filters;
    if (request.restrictExtension && !ext.isEmpty()) {
        filters << QStringLiteral("*.%1 (*.%1)").arg(ext);
    } else {
        if (!types.isEmpty())
            filters << types.join(QLatin1Char(' ')) + QStringLiteral(" (") +
                           types.join(QLatin1Char(' ')) + QLatin1Char(')');
        filters << text(texts::kAllFiles) + QStringLiteral(" (*)");
    }

    for (;;) {
        QFileDialog dialog(shownPanel(), text(request.title),
                           request.defaultDir.empty()
                               ? QDir::currentPath()
                               : text(request.defaultDir));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setOption(QFileDialog::ReadOnly, !request.allowMakeDir);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, text(texts::kAccept));
        dialog.setNameFilters(filters);
        if (request.restrictExtension && !ext.isEmpty())
            dialog.setDefaultSuffix(ext);
        const QString pattern = text(request.defaultSpec);
        if (!pattern.isEmpty() && !pattern.contains(QLatin1Char('*')) &&
            !pattern.contains(QLatin1Char('?')))
            dialog.selectFile(pattern);
        if (!request.allowCancel)
            if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
                if (QPushButton* cancel =
                        buttons->button(QDialogButtonBox::Cancel))
                    cancel->hide();

        if (dialog.exec() != QDialog::Accepted ||
            dialog.selectedFiles().isEmpty()) {
            if (request.allowCancel) return std::nullopt;
            continue;  // no cancel offered: ask again
        }
        QString chosen = dialog.selectedFiles().front();
        if (request.restrictExtension && !ext.isEmpty()) {
            const QString suffix = QFileInfo(chosen).suffix();
            if (suffix.isEmpty()) {
                chosen += QLatin1Char('.') + ext;
            } else if (suffix.compare(ext, Qt::CaseInsensitive) != 0) {
                QMessageBox::warning(shownPanel(), text(request.title),
                                     text(texts::kOnlyExtension).arg(ext));
                continue;
            }
        }
        return chosen.toStdString();
    }
}

}  // namespace rte::ui::qt

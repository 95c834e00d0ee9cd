#include "ui/qt/panel_picture.h"

#include <QCoreApplication>
#include <QImageWriter>
#include <QPixmap>

#include "ui/qt/panel_window.h"
#include "util/result.h"

namespace rte::ui::qt {

int writePicture(PanelWindow& window, const std::string& name,
                 const std::string& file, std::string& why) {
    QCoreApplication::sendPostedEvents();
    window.relayout();
    const QPixmap picture = window.grab();
    if (picture.isNull()) {
        why = name + " cannot be drawn";
        return kNotSupported;
    }
    QImageWriter writer(QString::fromStdString(file), "png");
    if (!writer.write(picture.toImage())) {
        why = file + ": " + writer.errorString().toStdString();
        return kFileError;
    }
    return 0;
}

}  // namespace rte::ui::qt

/*
 * Gives each caption its Alt letter in call order, remembering used letters in taken_, so one
 * object should serve just one panel.
 */
#include "ui/qt/access_keys.h"

namespace rte::ui::qt {

QString AccessKeys::mark(const QString& caption) {
    QString shown = caption;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown[i];
        // With "a" taken, "Anar" becomes "A&nar".
        if (!c.isLetter() || (i > 0 && shown[i - 1] == QLatin1Char('&')))
            continue;
        const QChar key = c.toLower();
        if (taken_.contains(key)) continue;
        taken_ += key;
        shown.insert(i, QLatin1Char('&'));
        return shown;
    }
    return shown;
}

}  // namespace rte::ui::qt

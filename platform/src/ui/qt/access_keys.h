// Access keys (Alt+letter, the letter underlined) for a panel's buttons.
//
// Contract:
//  - AccessKeys::mark(caption) returns the caption with an '&' before its
//    first letter that no earlier caption of the same panel took (case
//    folded), so every button of a panel has its own key while letters
//    last; a caption with no free letter gets none.  An '&' the caption
//    itself holds is shown as it is ("&&").
#pragma once

#include <QString>

namespace rte::ui::qt {

class AccessKeys {
public:
    QString mark(const QString& caption);

private:
    QString taken_;  // lower-case letters already in use
};

}  // namespace rte::ui::qt

// Our texts (UTF-8 in std::string) as Qt's QString.
//
// Contract: text() decodes every byte of `s` as UTF-8, an embedded NUL
// included; an invalid sequence becomes U+FFFD.  It never fails.
#pragma once

#include <QString>
#include <string_view>

namespace rte::ui::qt {

inline QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace rte::ui::qt

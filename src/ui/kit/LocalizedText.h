// A text of the main string table, as the widgets take it.
#pragma once

#include "foundation/L10n.h"

#include <QtCore/QString>

#include <string_view>

namespace quiven::kit {

inline QString localizedText(std::string_view key, std::string_view english, std::string_view comment = "")
{
    return QString::fromStdString(L10n::text(key, english, comment));
}

}  // namespace quiven::kit

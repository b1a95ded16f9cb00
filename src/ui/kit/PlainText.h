// Names that users and devices choose are shown as they are written: a tool tip that Qt would
// read as markup ("<b>&Lab") is escaped so that it reads as written, and read back unescaped.
#pragma once

#include <QtCore/QString>

namespace quiven::kit {

QString plainToolTip(const QString& text);
QString textOfToolTip(const QString& toolTip);

}  // namespace quiven::kit

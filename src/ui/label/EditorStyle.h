// What the element editors share: their texts from the main table and their system faces.
#pragma once

#include "ui/kit/LocalizedText.h"

#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>

namespace quiven::editor {

inline QString text(const char* key, const char* english) { return kit::localizedText(key, english); }

// The system face at a size, semibold.
inline QFont semibold(double pointSize)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace quiven::editor

// What the element editors share: their system faces.
#pragma once

#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>

namespace quiven::editor {

// The system face at a size, semibold.
inline QFont semibold(double pointSize)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace quiven::editor

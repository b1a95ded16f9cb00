// The Status tab's user-visible texts, from its localisation table with an English default and
// an empty comment; and its labels, which show names as they are written (never as markup).
#pragma once

#include "ui/kit/LocalizedText.h"

#include <QtWidgets/QLabel>

namespace quiven::status {

inline QString localized(const char* key, const char* english) { return kit::localizedText(key, english); }

inline QLabel* plainLabel(QWidget* parent, const QString& text = {})
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace quiven::status

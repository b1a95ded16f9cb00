// The Status tab's labels, which show names as they are written (never as markup).
#pragma once

#include <QtWidgets/QLabel>

namespace quiven::status {

inline QLabel* plainLabel(QWidget* parent, const QString& text = {})
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace quiven::status

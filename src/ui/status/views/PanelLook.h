// Looks the portable model's setting panels share: their text styles and the template image
// "status_ok" in a tint.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QPixmap>

#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QWidget;

namespace quiven::panel {

// A plain label in the panels' description style: Clear Sans 12 pt, light grey.
QLabel* descriptionLabel(QWidget* parent);
// A row's value beside its name (a title label): in the name's font, light grey.
QLabel* valueLabel(QWidget* parent);
// A plain white label in the default font.
QLabel* titleLabel(QWidget* parent, const QString& text);
// The labels side by side on one text baseline (their fonts differ), in the layout.
void addOnBaseline(QHBoxLayout* layout, std::initializer_list<QLabel*> labels);
// "status_ok" as a template drawn in the tint, 16 pt.
QPixmap statusOk(const QColor& tint);
QColor mix(const QColor& from, const QColor& to, double level);

}  // namespace quiven::panel

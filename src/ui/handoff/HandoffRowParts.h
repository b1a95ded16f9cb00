// What the hand-over rows share: their texts, the callout type, the secondary text colour, the
// default padding between rows and the borderless clear and cancel button.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtCore/QString>

#include "foundation/L10n.h"

#include <functional>
#include <string_view>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace quiven::handoff_ui {

// The padding a row gets where the list pads it, in points.
inline constexpr int kDefaultPadding = 8;

// A pattern of table texts filled in order ("%@", "%d").
QString format(std::string_view pattern, std::initializer_list<L10n::Argument> arguments);

QFont calloutFont(bool bold = false);
QColor secondaryTextColor();

// A label in the callout type that wraps onto further lines rather than being cut.
QLabel* wrappingLabel(bool bold, QWidget* parent = nullptr);
// A push button in the callout type as wide as its title needs (the style's wider minimum would
// squeeze the row's texts beside it).
QPushButton* answerButton(const QString& title, QWidget* parent = nullptr);
// The borderless button showing "xmark.circle.fill", which calls the action once per press.
QToolButton* xmarkButton(std::function<void()> action, QWidget* parent = nullptr);

}  // namespace quiven::handoff_ui

#include "ui/kit/PlatformColor.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

namespace quiven::kit {

namespace {

QColor role(QPalette::ColorRole r) { return QGuiApplication::palette().color(QPalette::Active, r); }

}  // namespace

QColor separatorColor() { return role(QPalette::Mid); }
QColor darkGrayColor() { return role(QPalette::Dark); }
QColor controlTextColor() { return role(QPalette::ButtonText); }
QColor textColor() { return role(QPalette::Text); }
QColor grayColor() { return role(QPalette::PlaceholderText); }
QColor textBackgroundColor() { return role(QPalette::Base); }

QColor popoverGray() { return QColor::fromRgbF(0.275f, 0.275f, 0.275f, 1); }
QColor popoverFrameGray() { return QColor::fromRgbF(0.275f, 0.275f, 0.275f, 1); }

}  // namespace quiven::kit

/*
 * Makes fonts in two ways: a QuivenFont hands over its own QFont, while a text style takes the
 * application's font and replaces only size and weight, so the family follows the application.
 */
#include "ui/kit/KitFont.h"

#include <QtGui/QGuiApplication>

namespace quiven::kit {

QFont font(const QuivenFont& face) { return face.nsFont(); }

TextStyleMetrics textStyleMetrics(TextStyle style)
{
    switch (style) {
    case TextStyle::title: return {22, QFont::Normal};
    case TextStyle::headline: return {13, QFont::DemiBold};
    case TextStyle::subheadline: return {11, QFont::Normal};
    case TextStyle::body: return {13, QFont::Normal};
    case TextStyle::caption: return {10, QFont::Normal};
    }
    // Reached only by a value outside the enumerators.
    return {13, QFont::Normal};
}

QFont font(TextStyle style)
{
    const TextStyleMetrics metrics = textStyleMetrics(style);
    QFont f = QGuiApplication::font();
    f.setPointSizeF(metrics.pointSize);
    f.setWeight(metrics.weight);
    return f;
}

}  // namespace quiven::kit

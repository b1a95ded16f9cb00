/*
 * Resolves a face to a QFont by its full name: nsFont passes fontName's result to the lookup, by
 * default a search of the font database, and falls back to the system font.
 */
#include "foundation/gui/QuivenFont.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtCore/QStringList>

namespace quiven {

QString QuivenFont::fontName() const
{
    switch (face_) {
    case Face::italic: return QStringLiteral("Clear Sans Italic");
    case Face::medium: return QStringLiteral("Clear Sans Medium");
    case Face::regular: return QStringLiteral("Clear Sans");
    case Face::bold: return QStringLiteral("Clear Sans Bold");
    case Face::mediumItalic: return QStringLiteral("Clear Sans Medium Italic");
    case Face::boldItalic: return QStringLiteral("Clear Sans Bold Italic");
    }
    return QStringLiteral("Clear Sans");
}

std::optional<QFont> QuivenFont::installedFont(const QString& faceName, double pointSize)
{
    for (const QString& family : QFontDatabase::families()) {
        // Spares the style query for families that cannot match.
        if (!faceName.startsWith(family))
            continue;
        for (const QString& style : QFontDatabase::styles(family)) {
            // Family "Clear Sans" with style "Bold" gives "Clear Sans Bold"; with "Regular" it
            // gives just "Clear Sans".
            QString full = style == QLatin1String("Regular") ? family : family + QLatin1Char(' ') + style;
            if (full != faceName)
                continue;
            QFont f = QFontDatabase::font(family, style, 12);
            // Replaces the 12 passed above, as QFontDatabase::font takes only whole point sizes.
            f.setPointSizeF(pointSize);
            return f;
        }
    }
    return std::nullopt;
}

QFont QuivenFont::nsFont(const Lookup& lookup) const
{
    if (auto f = lookup(fontName(), pointSize_))
        return *f;
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPointSizeF(pointSize_);
    return system;
}

}  // namespace quiven

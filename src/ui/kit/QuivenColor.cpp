/*
 * Turns a colour value into a QColor. A value is a case plus a payload that matters only for
 * Custom and Load; the other cases take their asset name from caseName(), so changing a string
 * there changes which asset is looked up. The lookup runs at each qColor() call that needs an
 * asset, and its result is not kept here.
 */
#include "ui/kit/QuivenColor.h"

#include "ui/kit/AssetCatalog.h"

namespace quiven {

// Leaves name and colour empty, so Custom and Load values must come from their factories, which
// fill them in.
QuivenColor::QuivenColor(Case plainCase) : case_(plainCase) {}

QuivenColor QuivenColor::Custom(QString named) { return QuivenColor(Case::Custom, std::move(named), QColor()); }

QuivenColor QuivenColor::Load(QColor color) { return QuivenColor(Case::Load, QString(), color); }

QString QuivenColor::assetName() const
{
    switch (case_) {
    case Case::Custom: return name_;
    case Case::Load: return QString();
    default: return caseName(case_);
    }
}

QColor QuivenColor::qColor() const
{
    // Load has to be settled first, since its asset name is empty.
    if (case_ == Case::Load)
        return color_;
    return kit::assetColor(assetName());
}

const QuivenColor& QuivenColor::separator()
{
    // Built once, on the first call, and alive until the program exits, so callers may keep the
    // reference.
    static const QuivenColor c = Custom(QStringLiteral("macOSSeparator"));
    return c;
}

const QuivenColor& QuivenColor::lightGray()
{
    static const QuivenColor c = Load(QColor::fromRgbF(166 / 255.0f, 166 / 255.0f, 166 / 255.0f, 1));
    return c;
}

const QuivenColor& QuivenColor::tableViewStroke()
{
    static const QuivenColor c = Custom(QStringLiteral("macOSTableViewStroke"));
    return c;
}

const QuivenColor& QuivenColor::popoverBackground()
{
    static const QuivenColor c = Custom(QStringLiteral("popoverBackground"));
    return c;
}

const QuivenColor& QuivenColor::popoverBorder()
{
    static const QuivenColor c = Load(QColor::fromRgbF(1, 1, 1, 0.1f));
    return c;
}

const QuivenColor& QuivenColor::popoverShadow()
{
    static const QuivenColor c = Load(QColor::fromRgbF(0, 0, 0, 0.6f));
    return c;
}

QString QuivenColor::caseName(Case c)
{
    switch (c) {
    case Case::Custom: return QStringLiteral("Custom");
    case Case::Load: return QStringLiteral("Load");
    case Case::QuivenPurple: return QStringLiteral("QuivenPurple");
    case Case::TitleGray: return QStringLiteral("TitleGray");
    case Case::TitlePurple: return QStringLiteral("TitlePurple");
    case Case::Jet: return QStringLiteral("Jet");
    case Case::Eerie: return QStringLiteral("Eerie");
    case Case::Night: return QStringLiteral("Night");
    case Case::Peru: return QStringLiteral("Peru");
    case Case::TigersEye: return QStringLiteral("TigersEye");
    case Case::Amaranth: return QStringLiteral("Amaranth");
    case Case::Olive: return QStringLiteral("Olive");
    case Case::DavysGrey: return QStringLiteral("DavysGrey");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new case is left out.
    return QString();
}

const std::array<QuivenColor::Case, 11>& QuivenColor::plainCases()
{
    // Has to list the 13 enumerators less Custom and Load. An entry left out still compiles, and
    // the last place then holds Custom, whose value is 0.
    static const std::array<Case, 11> cases = {Case::QuivenPurple, Case::TitleGray, Case::TitlePurple, Case::Jet,
                                               Case::Eerie,        Case::Night,     Case::Peru,        Case::TigersEye,
                                               Case::Amaranth,     Case::Olive,     Case::DavysGrey};
    return cases;
}

}  // namespace quiven

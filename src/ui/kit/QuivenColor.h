// The application's colours: an asset colour by name, a given colour, or one of the plain cases,
// each standing for the asset colour of the case's own name.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <array>

namespace quiven {

class QuivenColor {
public:
    enum class Case {
        Custom,
        Load,
        QuivenPurple,
        TitleGray,
        TitlePurple,
        Jet,
        Eerie,
        Night,
        Peru,
        TigersEye,
        Amaranth,
        Olive,
        DavysGrey,
    };

    // One of the plain cases (QuivenPurple ... DavysGrey).
    QuivenColor(Case plainCase);
    static QuivenColor Custom(QString named);
    static QuivenColor Load(QColor color);

    Case kind() const { return case_; }
    // The asset name: the payload of Custom, the case's own name for a plain case, empty for Load.
    QString assetName() const;

    // The carried colour for Load, else the asset colour (which must exist).
    QColor qColor() const;

    static const QuivenColor& separator();          // the asset "macOSSeparator": separator lines
    static const QuivenColor& lightGray();          // red, green and blue 166/255 in sRGB, opaque
    static const QuivenColor& tableViewStroke();    // the asset "macOSTableViewStroke"
    static const QuivenColor& popoverBackground();  // the asset "popoverBackground"
    static const QuivenColor& popoverBorder();      // white at opacity 0.1
    static const QuivenColor& popoverShadow();      // black at opacity 0.6

    // "QuivenPurple", ..., "DavysGrey" for the plain cases; "Custom" and "Load" for the others.
    static QString caseName(Case c);
    static const std::array<Case, 11>& plainCases();

private:
    QuivenColor(Case c, QString name, QColor color) : case_(c), name_(std::move(name)), color_(color) {}

    Case case_;
    QString name_;
    QColor color_;
};

}  // namespace quiven

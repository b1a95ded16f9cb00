// The application's text font, Clear Sans, in six faces, each case carrying its point size. A
// face that is not installed falls back to the system font at the same size.
#pragma once

#include <QtGui/QFont>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace quiven {

class QuivenFont {
public:
    enum class Face { italic, medium, regular, bold, mediumItalic, boldItalic };
    // The installed font of a face name ("Clear Sans Bold") at a size; none when it is missing.
    using Lookup = std::function<std::optional<QFont>(const QString& faceName, double pointSize)>;

    QuivenFont(Face face, double pointSize) : face_(face), pointSize_(pointSize) {}
    static QuivenFont italic(double size) { return {Face::italic, size}; }
    static QuivenFont medium(double size) { return {Face::medium, size}; }
    static QuivenFont regular(double size) { return {Face::regular, size}; }
    static QuivenFont bold(double size) { return {Face::bold, size}; }
    static QuivenFont mediumItalic(double size) { return {Face::mediumItalic, size}; }
    static QuivenFont boldItalic(double size) { return {Face::boldItalic, size}; }

    Face face() const { return face_; }
    double pointSize() const { return pointSize_; }
    // "Clear Sans Italic", "Clear Sans Medium", "Clear Sans", "Clear Sans Bold",
    // "Clear Sans Medium Italic", "Clear Sans Bold Italic".
    QString fontName() const;

    // The face at the case's size, else the system font at that size; the one font of both the
    // widget and the declarative views. Needs a QGuiApplication.
    QFont nsFont(const Lookup& lookup = installedFont) const;

    // Finds a face among the installed families by its full name: the family name followed by
    // the style name, the style "Regular" left out.
    static std::optional<QFont> installedFont(const QString& faceName, double pointSize);

private:
    Face face_;
    double pointSize_;
};

}  // namespace quiven

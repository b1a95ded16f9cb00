// An image of the kit: one of the application's drawings or a system symbol, with a size in
// points and a template flag. A template image is drawn in the tint its user gives (a button's
// content tint, a menu's text colour); any other image keeps its own colours.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QImage>

#include <optional>

class QPainter;
class QRectF;

namespace quiven::kit {

// The size a symbol is drawn at: its point size is the side of its square.
struct SymbolConfiguration {
    double pointSize = 16.0;
};

class Image {
public:
    // The application's image of that name; none for a name it does not have.
    static std::optional<Image> named(const QString& name);
    // The system symbol of that name; none for a name the platform does not have.
    static std::optional<Image> systemSymbol(const QString& name);

    const QString& name() const { return name_; }
    bool isSymbol() const { return isSymbol_; }
    bool isTemplate() const { return isTemplate_; }
    void setTemplate(bool isTemplate) { isTemplate_ = isTemplate; }
    QSizeF size() const { return size_; }
    void setSize(QSizeF size) { size_ = size; }

    // The symbol at the configuration's size; none for an image that is not a symbol.
    std::optional<Image> withSymbolConfiguration(const SymbolConfiguration& configuration) const;

    // Drawn into the rectangle, scaled with its aspect ratio kept; a template image in the tint.
    void draw(QPainter& painter, const QRectF& target, const QColor& tint) const;
    // A pixmap image of the given size in device pixels.
    QImage render(QSize pixels, const QColor& tint) const;
    QIcon icon(const QColor& tint) const;

private:
    Image(QString name, QByteArray svg, bool isTemplate, bool isSymbol);
    QImage renderUncached(QSize pixels, const QColor& tint) const;

    QString name_;
    QByteArray svg_;
    bool isTemplate_ = false;
    bool isSymbol_ = false;
    QSizeF size_;
};

}  // namespace quiven::kit

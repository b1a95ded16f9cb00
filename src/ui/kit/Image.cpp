#include "ui/kit/Image.h"

#include "ui/kit/AssetCatalog.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtSvg/QSvgRenderer>

#include <cmath>

namespace quiven::kit {

Image::Image(QString name, QByteArray svg, bool isTemplate, bool isSymbol)
    : name_(std::move(name)), svg_(std::move(svg)), isTemplate_(isTemplate), isSymbol_(isSymbol)
{
    QSvgRenderer renderer(svg_);
    size_ = renderer.defaultSize();
}

std::optional<Image> Image::named(const QString& name)
{
    auto drawing = AssetCatalog::image(name);
    if (!drawing)
        return std::nullopt;
    return Image(name, drawing->svg, drawing->isTemplate, false);
}

std::optional<Image> Image::systemSymbol(const QString& name)
{
    auto drawing = AssetCatalog::symbol(name);
    if (!drawing)
        return std::nullopt;
    return Image(name, drawing->svg, true, true);
}

std::optional<Image> Image::withSymbolConfiguration(const SymbolConfiguration& configuration) const
{
    if (!isSymbol_)
        return std::nullopt;
    Image configured = *this;
    configured.size_ = QSizeF(configuration.pointSize, configuration.pointSize);
    return configured;
}

QImage Image::render(QSize pixels, const QColor& tint) const
{
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (pixels.isEmpty())
        return out;
    QPainter painter(&out);
    QSvgRenderer renderer(svg_);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    if (isTemplate_) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), tint);
    }
    return out;
}

void Image::draw(QPainter& painter, const QRectF& target, const QColor& tint) const
{
    if (target.isEmpty() || size_.isEmpty())
        return;
    QSizeF fitted = size_.scaled(target.size(), Qt::KeepAspectRatio);
    QRectF placed(QPointF(0, 0), fitted);
    placed.moveCenter(target.center());
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(fitted.width() * dpr)), int(std::ceil(fitted.height() * dpr)));
    painter.drawImage(placed, render(pixels, tint));
}

QIcon Image::icon(const QColor& tint) const
{
    QIcon icon;
    for (int scale : {1, 2}) {
        const QSize pixels(int(std::ceil(size_.width() * scale)), int(std::ceil(size_.height() * scale)));
        QPixmap pixmap = QPixmap::fromImage(render(pixels, tint));
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace quiven::kit

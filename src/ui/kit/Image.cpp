/*
 * Finds drawings by name in AssetCatalog and turns their SVG data into pixels on demand. named()
 * and systemSymbol() build an Image, whose constructor takes the drawing's default size from the
 * shared cache or parses it once. draw() and icon() convert points to pixels and go through
 * render(), which tries the cache before renderUncached(). The cache goes by name, not by SVG
 * content, so a name must keep meaning the same drawing.
 */
#include "ui/kit/Image.h"

#include "ui/kit/AssetCatalog.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtSvg/QSvgRenderer>

#include <QtCore/QHash>

#include <cmath>
#include <mutex>

namespace quiven::kit {

namespace {

// Drawings are the application's own and never change, and views that make new cells on every
// reload draw the same few images again and again: their sizes and renderings are kept, a
// bounded number of them, for any thread.
struct RenderCache {
    // Guards both tables; held for look-ups and inserts, not while an SVG is parsed or drawn.
    std::mutex mutex;
    QHash<QString, QSizeF> sizes;
    QHash<QString, QImage> images;
};

RenderCache& cache()
{
    static RenderCache* c = new RenderCache;  // never destroyed: views may draw during exit
    return *c;
}

constexpr int kMaxCachedImages = 512;

// The prefix keeps an image and a symbol of the same name apart: "i:lock" and "s:lock".
QString drawingKey(const QString& name, bool isSymbol) { return (isSymbol ? QStringLiteral("s:") : QStringLiteral("i:")) + name; }

}  // namespace

Image::Image(QString name, QByteArray svg, bool isTemplate, bool isSymbol)
    : name_(std::move(name)), svg_(std::move(svg)), isTemplate_(isTemplate), isSymbol_(isSymbol)
{
    RenderCache& c = cache();
    const QString key = drawingKey(name_, isSymbol_);
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.sizes.constFind(key); it != c.sizes.constEnd()) {
            size_ = *it;
            return;
        }
    }
    // Parsed outside the lock: two threads may both do this for a new drawing, and the second
    // insert stores the same size.
    QSvgRenderer renderer(svg_);
    size_ = renderer.defaultSize();
    std::lock_guard lock(c.mutex);
    c.sizes.insert(key, size_);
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
    RenderCache& c = cache();
    // Holds everything that changes the pixels: a template symbol named lock at 32 by 32 in opaque
    // white gives "s:lock|1|32x32|4294967295". Other images ignore the tint, so they put 0 there
    // and share one rendering across tints.
    const QString key = QStringLiteral("%1|%2|%3x%4|%5")
                            .arg(drawingKey(name_, isSymbol_))
                            .arg(isTemplate_ ? 1 : 0)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(isTemplate_ ? tint.rgba() : 0u);
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.images.constFind(key); it != c.images.constEnd())
            return *it;
    }
    QImage out = renderUncached(pixels, tint);
    std::lock_guard lock(c.mutex);
    // At 512 entries the whole table is dropped, not just the oldest. Images already handed out
    // stay valid, since QImage counts references to its data.
    if (c.images.size() >= kMaxCachedImages)
        c.images.clear();
    c.images.insert(key, out);
    return out;
}

QImage Image::renderUncached(QSize pixels, const QColor& tint) const
{
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (pixels.isEmpty())
        return out;
    QPainter painter(&out);
    QSvgRenderer renderer(svg_);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    if (isTemplate_) {
        // SourceIn keeps the drawing's alpha and replaces its colour: a half-transparent edge
        // pixel becomes the tint at half strength.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), tint);
    }
    return out;
}

void Image::draw(QPainter& painter, const QRectF& target, const QColor& tint) const
{
    if (target.isEmpty() || size_.isEmpty())
        return;
    // A 20 by 10 image in a 40 by 40 target becomes 40 by 20, centred with 10 free above and
    // below; at a pixel ratio of 2 it is rendered at 80 by 40.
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
    // One pixmap for each scale lets QIcon choose by screen: a 16-point image gives 16 and 32
    // pixels. Fractional sizes round up, so 16.5 gives 17 and 33.
    for (int scale : {1, 2}) {
        const QSize pixels(int(std::ceil(size_.width() * scale)), int(std::ceil(size_.height() * scale)));
        QPixmap pixmap = QPixmap::fromImage(render(pixels, tint));
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace quiven::kit

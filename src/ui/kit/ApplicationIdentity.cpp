#include "ui/kit/ApplicationIdentity.h"

#include "ui/kit/Image.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

namespace quiven::kit {

namespace {

// The application's drawing as an icon drawn at the size it is asked for, when it is asked: the
// window icon is only looked at once a window shows, and a tray application may show none all
// session long. Drawing it up front kept its pictures and the painter's worker threads for
// nothing (they end, and wake, half a minute later).
class DrawnIconEngine final : public QIconEngine {
public:
    explicit DrawnIconEngine(Image image) : image_(std::move(image)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        image_.draw(*painter, QRectF(rect), QColor());
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        return QPixmap::fromImage(image_.render(size, QColor()));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The sizes the drawing was made for, at one and two device pixels per point.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        const QSizeF points = image_.size();
        return {points.toSize(), (points * 2).toSize()};
    }
    bool isNull() override { return image_.size().isEmpty(); }
    QString key() const override { return QStringLiteral("quiven.drawn"); }
    QIconEngine* clone() const override { return new DrawnIconEngine(image_); }

private:
    Image image_;
};

}  // namespace

void setApplicationIdentity(const QString& displayName, const QString& desktopFileName)
{
    QGuiApplication::setApplicationDisplayName(displayName);
    QGuiApplication::setDesktopFileName(desktopFileName);
    // The icon theme's copy where the suite is installed, else the drawing compiled in.
    QIcon fallback;
    if (auto image = Image::named(QStringLiteral("AppIcon")))
        fallback = QIcon(new DrawnIconEngine(std::move(*image)));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.quiven.app.quivenApp"), fallback));
}

}  // namespace quiven::kit

#include "ui/kit/ApplicationIdentity.h"

#include "ui/kit/Image.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>

namespace quiven::kit {

void setApplicationIdentity(const QString& displayName, const QString& desktopFileName)
{
    QGuiApplication::setApplicationDisplayName(displayName);
    QGuiApplication::setDesktopFileName(desktopFileName);
    // The icon theme's copy where the suite is installed, else the drawing compiled in.
    QIcon fallback;
    if (const auto image = Image::named(QStringLiteral("AppIcon")))
        fallback = image->icon(QColor());
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.quiven.app.quivenApp"), fallback));
}

}  // namespace quiven::kit

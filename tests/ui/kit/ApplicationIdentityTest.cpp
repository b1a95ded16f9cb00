// The application's names and window icon: the icon, drawn only when asked, is the application's
// drawing at each size it is asked for, as the drawing itself renders there.
#include "KitApplication.h"
#include "ui/kit/ApplicationIdentity.h"
#include "ui/kit/Image.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <gtest/gtest.h>

using namespace quiven;
using quiven::kit::Image;

namespace {

// The application's names and icon are the process's: each test puts back what it found.
class ApplicationIdentity : public test::KitTest {
protected:
    void SetUp() override
    {
        displayName_ = QGuiApplication::applicationDisplayName();
        desktopFileName_ = QGuiApplication::desktopFileName();
        icon_ = QGuiApplication::windowIcon();
    }
    void TearDown() override
    {
        QGuiApplication::setApplicationDisplayName(displayName_);
        QGuiApplication::setDesktopFileName(desktopFileName_);
        QGuiApplication::setWindowIcon(icon_);
    }

private:
    QString displayName_, desktopFileName_;
    QIcon icon_;
};

}  // namespace

TEST_F(ApplicationIdentity, TheWindowIconIsTheDrawingAtEachSizeAskedFor)
{
    kit::setApplicationIdentity(QStringLiteral("quiven Status"), QStringLiteral("com.quiven.app.login"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("quiven Status"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.quiven.app.login"));

    const auto drawing = Image::named(QStringLiteral("AppIcon"));
    ASSERT_TRUE(drawing);
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QSize points = drawing->size().toSize();
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{points, points * 2}));
    // The sizes the drawing was made for, a panel's small one and a size between.
    for (const QSize size : {points, points * 2, QSize(16, 16), QSize(48, 48)}) {
        const QImage shown = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(shown.size(), size);
        EXPECT_EQ(shown, drawing->render(size, QColor())) << size.width();
    }
    // Asked at two device pixels a point, the picture has the pixels and says so.
    const QPixmap sharp = icon.pixmap(QSize(32, 32), 2.0);
    EXPECT_EQ(sharp.size(), QSize(64, 64));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    QImage sharpImage = sharp.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    sharpImage.setDevicePixelRatio(1.0);
    EXPECT_EQ(sharpImage, drawing->render(QSize(64, 64), QColor()));
}

// The gallery runs offscreen and writes every page as a picture with something on it.
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <set>

// Runs the gallery program once as a child process into a freshly emptied folder, then loads one
// PNG for each listed page name and checks its size and its number of colours. The pages are
// looked at only after the process has ended normally within 60 seconds.
TEST(UiGallery, WritesEveryPageAsAPictureThatIsNotOneFlatColour)
{
    const QString out = QStringLiteral(QUIVEN_UI_GALLERY_OUT);
    // Pictures left by an earlier run would otherwise let a page pass that this run did not write.
    QDir(out).removeRecursively();
    QProcess gallery;
    gallery.start(QStringLiteral(QUIVEN_UI_GALLERY), {QStringLiteral("--out"), out});
    ASSERT_TRUE(gallery.waitForFinished(60000));
    ASSERT_EQ(gallery.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();

    for (const char* page : {"colors", "fonts", "images", "symbols", "alerts", "buttons", "menus",
                             "palette", "gradients", "table-devices", "table-usage", "table-headers", "custom-window", "popovers",
                             "animator", "small-views", "small-controls", "progress", "rich-text",
                             "background", "device-list", "license-sheet", "usage-fault-row", "handoff",
                             "onboarding-kit"}) {
        SCOPED_TRACE(page);
        QImage image(QDir(out).filePath(QString::fromLatin1(page) + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.width(), 100);
        EXPECT_GT(image.height(), 100);
        // Every third pixel is sampled across and down, and both loops stop at 16 different
        // colours.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 3)
            for (int x = 0; x < image.width() && colours.size() < 16; x += 3)
                colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 16u);
    }
}

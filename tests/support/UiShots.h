// Pictures for review: saved as PNG under the build's ui-shots/<area>/, each checked not to be one
// flat colour (an empty pane); a widget's picture also checks the widget it draws, and fails
// naming each shown widget that lies outside its window or its parent, or whose text is wider
// than its space.
#pragma once

#include "support/LayoutFaults.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <filesystem>
#include <set>
#include <string>

namespace quiven::test {

inline std::filesystem::path uiShotsFolder(const std::string& area)
{
    std::filesystem::path dir = std::filesystem::path(QUIVEN_UI_SHOTS) / area;
    std::filesystem::create_directories(dir);
    return dir;
}

// Saves the picture, after checking that it holds more than one flat colour.
inline void checkPicture(const QImage& image, const std::string& area, const std::string& name)
{
    ASSERT_FALSE(image.isNull()) << name;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 3)
        for (int x = 0; x < image.width() && colours.size() < 3; x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 3u) << name;
    ASSERT_TRUE(image.save(QString::fromStdString((uiShotsFolder(area) / (name + ".png")).string()))) << name;
}

inline void saveUiShot(QWidget& widget, const std::string& area, const std::string& name)
{
    QCoreApplication::processEvents();
    checkLayout(widget, name);
    checkPicture(widget.grab().toImage(), area, name);
}

}  // namespace quiven::test

// The application's font faces, with the installed fonts and with a lookup that finds none.
#include "foundation/gui/QuivenFont.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

using quiven::QuivenFont;

namespace {

// Checks the names of the application's font faces and what they resolve to as real Qt fonts, both
// when the family is installed and when the lookup finds nothing. Names need no installed font, so
// they are tested everywhere; the resolving test depends on the machine and skips itself where the
// family is missing.
class Fonts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // All of these are static because QGuiApplication keeps referring to argc and argv for as
        // long as it lives.
        static int argc = 1;
        static char name[] = "foundation_gui_test";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
};

}  // namespace

TEST_F(Fonts, FaceNames)
{
    const std::pair<QuivenFont, const char*> faces[] = {
        {QuivenFont::italic(12), "Clear Sans Italic"},        {QuivenFont::medium(12), "Clear Sans Medium"},
        {QuivenFont::regular(12), "Clear Sans"},              {QuivenFont::bold(12), "Clear Sans Bold"},
        {QuivenFont::mediumItalic(12), "Clear Sans Medium Italic"}, {QuivenFont::boldItalic(12), "Clear Sans Bold Italic"}};
    for (const auto& [font, name] : faces)
        EXPECT_EQ(font.fontName(), QString::fromUtf8(name));
}

TEST_F(Fonts, BoldIsClearSansBoldElseTheSystemFontAtTheSameSize)
{
    // Without this check Qt would quietly substitute another family and the comparisons below
    // would fail for the machine's sake.
    if (!QFontDatabase::families().contains(QStringLiteral("Clear Sans")))
        GTEST_SKIP() << "Clear Sans is not installed (fonts-clear-sans)";
    QFont bold = QuivenFont::bold(24).nsFont();
    QFontInfo info(bold);
    EXPECT_EQ(info.family(), QStringLiteral("Clear Sans"));
    EXPECT_EQ(info.styleName(), QStringLiteral("Bold"));
    EXPECT_DOUBLE_EQ(bold.pointSizeF(), 24);
    QFontInfo medium(QuivenFont::mediumItalic(13).nsFont());
    EXPECT_EQ(medium.family(), QStringLiteral("Clear Sans Medium"));
    EXPECT_TRUE(medium.italic());

    // A lookup without a result stands in for a missing font: the family becomes the system's, the
    // size stays 24.
    QFont fallback = QuivenFont::bold(24).nsFont([](const QString&, double) { return std::optional<QFont>(); });
    EXPECT_EQ(fallback.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_DOUBLE_EQ(fallback.pointSizeF(), 24);
    EXPECT_EQ(QuivenFont::installedFont(QStringLiteral("Clear Sans Heavy"), 24), std::nullopt);
}

// Every colour, image, symbol and font face that the views name resolves; unknown names give
// nothing (a colour stops the program); template images take their tint.
#include "KitApplication.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"

#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

using namespace quiven;
using quiven::kit::Image;

namespace {

class Assets : public test::KitTest {};

// The names the views use; later views add theirs.
const char* const kColorNames[] = {"QuivenPurple", "TitleGray", "TitlePurple", "Jet", "Eerie", "Night", "Peru",
                                   "TigersEye", "Amaranth", "Olive", "DavysGrey", "popoverBackground",
                                   "macOSSeparator", "macOSTableViewStroke"};
const char* const kImageNames[] = {"ssd_000", "ssd_025", "ssd_050", "ssd_075", "ssd_100", "device-os11", "share", "backdrop",
                                   "connectDorvex", "connectTessuk", "chassis", "tessuk", "dorvex_icon", "status_ok", "tbt-port", "tbt-port_sel", "tbt-port_err",
                                   "tbt-port_off", "pwd_none", "pwd_custom", "pwd_inherit", "passkey", "read-write", "read-only", "ssd-l", "ssd-l-sel",
                                   "ssd-l_fail", "ssd-l_fail-sel", "ssd-r", "ssd-r-sel", "ssd-r_fail", "ssd-r_fail-sel", "fan", "fan-sel",
                                   "fan_fail", "fan_fail-sel", "AppIcon", "caution", "qv_lockicon", "qv_menu", "qv_menu-alert",
                                   "dorvexFlat", "tessukFlat", "appleFindMy", "googleFindHub", "cloud_logo"};
const char* const kSymbolNames[] = {"exclamationmark.triangle.fill", "externaldrive", "gearshape",
                                    "bubble.left.and.text.bubble.right", "display", "bell.circle",
                                    "bell.slash.circle", "play.circle", "pause.circle", "xmark.circle.fill",
                                    "xmark", "checkmark.circle.fill",
                                    "exclamationmark.circle", "questionmark.circle", "icloud.and.arrow.down",
                                    "gearshape.arrow.trianglehead.2.clockwise.rotate.90"};

// A pixel in the tint, up to the rounding of its coverage at an edge.
bool inTint(QColor c, QColor tint)
{
    // Colours of faint pixels are too coarse to compare: in premultiplied 8-bit storage one step
    // is worth about 2 in the colour read back at alpha 128, but about 25 at alpha 10. Pixels
    // below 128 therefore pass, and the tolerance of 3 covers the rest.
    if (c.alpha() < 128)
        return true;
    return std::abs(c.red() - tint.red()) <= 3 && std::abs(c.green() - tint.green()) <= 3 && std::abs(c.blue() - tint.blue()) <= 3;
}

// pixelColor() gives the colour with the alpha divided out again, so the predicates can compare it
// directly with an opaque tint.
int countPixels(const QImage& image, const std::function<bool(QColor)>& pred)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += pred(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(Assets, EveryNamedAssetResolves)
{
    for (const char* name : kColorNames)
        EXPECT_TRUE(kit::AssetCatalog::color(QString::fromLatin1(name))) << name;
    for (const char* name : kImageNames) {
        // The lookup result is dereferenced on the next lines, so a missing image ends the test
        // with its name instead of crashing it.
        auto image = Image::named(QString::fromLatin1(name));
        ASSERT_TRUE(image) << name;
        EXPECT_FALSE(image->size().isEmpty()) << name;
    }
    for (const char* name : kSymbolNames) {
        auto symbol = Image::systemSymbol(QString::fromLatin1(name));
        ASSERT_TRUE(symbol) << name;
        // Each symbol must be a template, since it has no colours of its own to keep and is drawn
        // in a tint.
        EXPECT_TRUE(symbol->isTemplate()) << name;
    }
    for (const QuivenFont& face : {QuivenFont::italic(13), QuivenFont::medium(13), QuivenFont::regular(13),
                                   QuivenFont::bold(13), QuivenFont::mediumItalic(13), QuivenFont::boldItalic(13)}) {
        // Qt quietly substitutes another font for one it lacks, so the face is first looked up by
        // its exact name.
        EXPECT_TRUE(QuivenFont::installedFont(face.fontName(), 13)) << face.fontName().toStdString();
        const QFont font = kit::font(face);
        // QFontInfo describes the font that was actually matched, whereas QFont would only repeat
        // the family that was asked for.
        EXPECT_TRUE(QFontInfo(font).family().startsWith(QStringLiteral("Clear Sans"))) << face.fontName().toStdString();
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 13);
    }
    // Equal to the length of kColorNames, so the catalogue holds no colour that the list leaves
    // out. Adding a colour means changing the list and this number together.
    EXPECT_EQ(kit::AssetCatalog::colorNames().size(), 14);
}

TEST_F(Assets, UnknownNamesGiveNoImage)
{
    // Near misses of real names: empty, a step between two real ones, wrong case, a path, a way
    // out of the folder, and a symbol without its ".fill". The lookup must match whole names
    // exactly, with no folding of case and no reading of paths.
    for (const char* name : {"", "ssd_010", "SSD_000", "images/ssd_000", "../colors", "exclamationmark.triangle"}) {
        EXPECT_FALSE(Image::named(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(Image::systemSymbol(QString::fromLatin1(name))) << name;
    }
    // Images and symbols are separate catalogues.
    EXPECT_FALSE(Image::named(QStringLiteral("externaldrive")));
    // "share" exists as an image and "externaldrive" as a symbol, so each lookup would succeed if
    // it fell back to the other catalogue.
    EXPECT_FALSE(Image::systemSymbol(QStringLiteral("share")));
}

TEST_F(Assets, TemplateImagesAreDrawnInTheirTintOthersKeepTheirColours)
{
    // The three channels differ, so a picture drawn in grey or with red and blue swapped would not
    // pass for the tint.
    const QColor tint(200, 30, 40);
    for (const char* name : {"share", "status_ok"}) {
        auto image = Image::named(QString::fromLatin1(name));
        ASSERT_TRUE(image && image->isTemplate());
        const QImage drawn = image->render(QSize(32, 32), tint);
        // At least one solid pixel is required first; an empty picture would otherwise pass the
        // next check, as it has no pixel outside the tint.
        EXPECT_GT(countPixels(drawn, [](QColor c) { return c.alpha() == 255; }), 0);
        EXPECT_EQ(countPixels(drawn, [&](QColor c) { return !inTint(c, tint); }), 0) << name;
    }
    auto warning = Image::systemSymbol(QStringLiteral("exclamationmark.triangle.fill"));
    const QImage drawn = warning->render(QSize(32, 32), tint);
    EXPECT_EQ(countPixels(drawn, [&](QColor c) { return !inTint(c, tint); }), 0);
    // More than 100 of the 32 × 32 = 1024 pixels must be solid, so a few stray dots do not count
    // as the symbol.
    EXPECT_GT(countPixels(drawn, [](QColor c) { return c.alpha() == 255; }), 100);

    auto ssd = Image::named(QStringLiteral("ssd_050"));
    ASSERT_TRUE(ssd);
    EXPECT_FALSE(ssd->isTemplate());
    const QImage own = ssd->render(QSize(64, 40), tint);
    // The same tint is passed in, but an image that is not a template must ignore it: no solid
    // pixel may have exactly that colour.
    EXPECT_EQ(countPixels(own, [&](QColor c) { return c.alpha() == 255 && c.rgb() == tint.rgb(); }), 0);
    // A solid pixel with green more than 10 above red shows that the drawing's own colours came
    // through, which the red tint could not produce.
    EXPECT_GT(countPixels(own, [](QColor c) { return c.alpha() == 255 && c.green() > c.red() + 10; }), 0);
}

TEST_F(Assets, QuivenColorCases)
{
    // For a plain case the case name is also the asset name, so a case renamed without its asset
    // fails here.
    for (auto c : QuivenColor::plainCases()) {
        const QString name = QuivenColor::caseName(c);
        EXPECT_EQ(QuivenColor(c).assetName(), name);
        EXPECT_EQ(QuivenColor(c).qColor(), *kit::AssetCatalog::color(name)) << name.toStdString();
    }
    EXPECT_EQ(QuivenColor::Custom(QStringLiteral("macOSSeparator")).qColor(),
              *kit::AssetCatalog::color(QStringLiteral("macOSSeparator")));
    // Load carries a colour of its own and returns it unchanged, without a name to look up.
    EXPECT_EQ(QuivenColor::Load(QColor(1, 2, 3)).qColor(), QColor(1, 2, 3));
    EXPECT_EQ(QuivenColor::popoverBackground().assetName(), QStringLiteral("popoverBackground"));
    EXPECT_EQ(QuivenColor::popoverBorder().qColor(), QColor::fromRgbF(1, 1, 1, 0.1f));
    EXPECT_EQ(QuivenColor::popoverShadow().qColor(), QColor::fromRgbF(0, 0, 0, 0.6f));
    // QColor keeps 16 bits a channel, so the expected value is written as the same fraction: 0.275
    // is stored as 18022, while the nearest 8-bit grey, 70, is stored as 17990 and would not
    // compare equal.
    EXPECT_EQ(kit::popoverGray(), QColor::fromRgbF(0.275f, 0.275f, 0.275f));
    EXPECT_EQ(kit::popoverFrameGray(), kit::popoverGray());
    // The platform's colours are the dark appearance's.
    EXPECT_GT(kit::textColor().lightness(), 180);
    // Lightness runs from 0 to 255: text has to be light and its background dark, which a light
    // palette would fail on both counts.
    EXPECT_GT(kit::controlTextColor().lightness(), 180);
    EXPECT_LT(kit::textBackgroundColor().lightness(), 60);
    EXPECT_EQ(kit::textBackgroundColor(), kit::darkPalette().color(QPalette::Base));
}

TEST_F(Assets, AMissingColorStopsTheProgram)
{
    // The threadsafe style starts the test program afresh for the child instead of only forking
    // it, which matters in a process where Qt may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lookup runs in a child process, so the test program itself lives on. The child must end
    // and its error output must match the pattern, in which the escaped dot stands for a real full
    // stop.
    EXPECT_DEATH(QuivenColor::Custom(QStringLiteral("Jett")).qColor(), "Couldn't find Jett color\\.");
}

TEST(TextStyles, EachStyleIsOneSizeAndWeightOfTheSystemFont)
{
    // This is a plain TEST without the fixture, so it asks for the application itself; the
    // application font read below needs one.
    test::kitApplication();
    struct Case {
        kit::TextStyle style;
        double size;
        QFont::Weight weight;
    };
    const Case cases[] = {{kit::TextStyle::title, 22, QFont::Normal},
                          {kit::TextStyle::headline, 13, QFont::DemiBold},
                          {kit::TextStyle::subheadline, 11, QFont::Normal},
                          {kit::TextStyle::body, 13, QFont::Normal},
                          {kit::TextStyle::caption, 10, QFont::Normal}};
    for (const Case& c : cases) {
        const QFont f = kit::font(c.style);
        EXPECT_EQ(f.pointSizeF(), c.size);
        EXPECT_EQ(f.weight(), c.weight);
        // The styles differ in size and weight only, so the family is compared with the
        // application's font and not with a fixed name that would depend on the machine.
        EXPECT_EQ(f.family(), QGuiApplication::font().family());
    }
}

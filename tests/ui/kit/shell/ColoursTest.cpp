/*
 * Checks the palette, the gradients and the named colours against a fixture table and fixed
 * numbers. paletteFixture() reads the table into a flat list in which group and shade become group
 * * 11 + shade, and place() turns a palette colour back into that pair. The gradient tests
 * therefore compare positions in the palette instead of colour values. The last two tests cover
 * the named colours and how a QuivenColor gives its colour, from the asset catalog or from the
 * value it carries.
 */
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>

#include <array>

namespace {

using namespace quiven;

struct Hsb {
    double hue, saturation, brightness;
};

// The fixture's table as 66 entries in palette order.
std::vector<Hsb> paletteFixture()
{
    QFile file(QStringLiteral(CONTAINER_PALETTE_FIXTURE));
    // A fatal ASSERT needs a void function, so failures are only recorded here. If the file
    // doesn't open, the loop reads nothing and the row count below fails too.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<Hsb> entries(66);
    QTextStream in(&file);
    // Takes the lines whose first cell is a number, which leaves out headings and separator lines.
    // The greedy second group keeps the inner bars, so it can be split into cells afterwards.
    const QRegularExpression row(QStringLiteral(R"(^\| (\d+) \|(.*)\|$)"));
    int rows = 0;
    while (!in.atEnd()) {
        const auto match = row.match(in.readLine());
        if (!match.hasMatch())
            continue;
        const int shade = match.captured(1).toInt();
        const QStringList cells = match.captured(2).split(QLatin1Char('|'));
        EXPECT_EQ(cells.size(), 6);
        for (int group = 0; group < cells.size(); ++group) {
            const QStringList hsb = cells[group].split(QLatin1Char('/'));
            EXPECT_EQ(hsb.size(), 3);
            // Lines are shades and cells are groups, so the table is turned on its side here:
            // shade 7 in group 2 goes to entry 29. The last place, group 5 and shade 10, is entry
            // 65.
            entries[size_t(group * 11 + shade)] = {hsb[0].trimmed().toDouble(), hsb[1].trimmed().toDouble(),
                                                   hsb[2].trimmed().toDouble()};
        }
        ++rows;
    }
    // Eleven lines of six cells make the 66 entries. An entry without a line would stay at zero.
    EXPECT_EQ(rows, 11);
    return entries;
}

void expectHsb(const QColor& c, double hue, double saturation, double brightness, double alpha = 1)
{
    // The tolerance leaves room for the rounding of QColor's integer components.
    EXPECT_NEAR(c.hsvHueF(), hue, 1e-4);
    EXPECT_NEAR(c.hsvSaturationF(), saturation, 1e-4);
    EXPECT_NEAR(c.valueF(), brightness, 1e-4);
    EXPECT_NEAR(c.alphaF(), alpha, 1e-4);
}

// Where a colour sits in the palette: group and shade.
std::pair<size_t, size_t> place(const QColor& c)
{
    const auto& palette = kit::containerPalette();
    auto it = std::find(palette.begin(), palette.end(), c);
    // A colour outside the palette is recorded as a failure and still gives a pair. With 66
    // entries that is group 6, shade 0, which no test expects.
    EXPECT_NE(it, palette.end());
    const auto index = size_t(it - palette.begin());
    return {index / 11, index % 11};
}

TEST(Colours, TheSixtySixPaletteEntriesAreTheTables)
{
    const auto expected = paletteFixture();
    const auto& palette = kit::containerPalette();
    // Fatal because the loop indexes the fixture's 66 entries by the palette's size.
    ASSERT_EQ(palette.size(), 66u);
    for (size_t i = 0; i < palette.size(); ++i) {
        SCOPED_TRACE(i);
        expectHsb(palette[i], expected[i].hue, expected[i].saturation, expected[i].brightness);
    }
    EXPECT_EQ(palette[7], kit::accentPurple());
    // Both calls must refer to one table, not to equal copies.
    EXPECT_EQ(&kit::containerPalette(), &palette);
    EXPECT_EQ(kit::paletteGroupCount, 6u);
    EXPECT_EQ(kit::paletteGroupSize, 11u);
    EXPECT_EQ(kit::paletteVariantCount, 4u);
}

TEST(Colours, DevicesTakeShadesThreeAndSevenOfTheirGroupAndTheSeventhStartsAgain)
{
    // Eight devices go past the six groups: device 6 is back in group 0 and device 7 in group 1.
    for (size_t device = 0; device < 8; ++device) {
        SCOPED_TRACE(device);
        const auto gradient = kit::deviceGradient(device);
        ASSERT_EQ(gradient.size(), 2u);
        EXPECT_EQ(place(gradient[0]), std::make_pair(device % 6, size_t(3)));
        EXPECT_EQ(place(gradient[1]), std::make_pair(device % 6, size_t(7)));
    }
    EXPECT_EQ(kit::deviceGradient(6), kit::deviceGradient(0));
}

TEST(Colours, ContainersOfOneDeviceMoveTheirShadesEachRoundOfSix)
{
    // Positions 0, 6, 12, 18 and 24 are the purple group's rounds.
    const std::pair<size_t, std::pair<size_t, size_t>> purple[] = {
        {0, {3, 7}}, {6, {4, 8}}, {12, {1, 5}}, {18, {6, 10}}, {24, {3, 7}}};
    // Position 24 is in round 24 / 6 = 4, and 4 % 4 = 0 brings back the first pair of shades.
    for (const auto& [position, shades] : purple) {
        SCOPED_TRACE(position);
        const auto gradient = kit::containerGradient(position, false);
        ASSERT_EQ(gradient.size(), 2u);
        EXPECT_EQ(place(gradient[0]), std::make_pair(size_t(0), shades.first));
        EXPECT_EQ(place(gradient[1]), std::make_pair(size_t(0), shades.second));
    }
    // Every position of two full cycles: group by position, shades by round.
    const std::array<std::pair<size_t, size_t>, 4> rounds{{{3, 7}, {4, 8}, {1, 5}, {6, 10}}};
    // Six groups times four rounds make a cycle of 24. Position 20, for example, is in group 2 and
    // round 3, so it has shades 6 and 10.
    for (size_t position = 0; position < 48; ++position) {
        SCOPED_TRACE(position);
        const auto gradient = kit::containerGradient(position, false);
        const auto [first, second] = rounds[position / 6 % 4];
        EXPECT_EQ(place(gradient[0]), std::make_pair(position % 6, first));
        EXPECT_EQ(place(gradient[1]), std::make_pair(position % 6, second));
    }
}

TEST(Colours, InTheViewOfAllDevicesAContainerTakesItsDevicesGradient)
{
    // With true the rounds don't count: position 6 keeps shades 3 and 7, where false would give 4
    // and 8.
    for (size_t device = 0; device < 8; ++device)
        EXPECT_EQ(kit::containerGradient(device, true), kit::deviceGradient(device)) << device;
}

TEST(Colours, TheNamedColours)
{
    expectHsb(kit::accentPurple(), 0.7514, 0.3450, 0.6706);
    const QColor translucent = kit::accentPurpleTranslucent();
    EXPECT_EQ(translucent.red(), 169);
    EXPECT_EQ(translucent.green(), 145);
    EXPECT_EQ(translucent.blue(), 192);
    EXPECT_NEAR(translucent.alphaF(), 0.85, 1e-3);
    expectHsb(kit::parityGradientDark(), 0.033333, 0.144928, 0.270588);
    expectHsb(kit::parityGradientLight(), 0.041667, 0.108108, 0.435294);

    EXPECT_EQ(QuivenColor::separator().kind(), QuivenColor::Case::Custom);
    EXPECT_EQ(QuivenColor::separator().assetName(), QStringLiteral("macOSSeparator"));
    EXPECT_EQ(QuivenColor::tableViewStroke().assetName(), QStringLiteral("macOSTableViewStroke"));
    // The name must resolve to the catalog's own colour. The dereference needs the catalog to have
    // that entry.
    EXPECT_EQ(QuivenColor::tableViewStroke().qColor(), *kit::AssetCatalog::color(QStringLiteral("macOSTableViewStroke")));
    EXPECT_EQ(QuivenColor::lightGray().kind(), QuivenColor::Case::Load);
    EXPECT_EQ(QuivenColor::lightGray().qColor(), QColor::fromRgb(166, 166, 166));
    // Repeated calls give the same object.
    EXPECT_EQ(&QuivenColor::lightGray(), &QuivenColor::lightGray());
}

TEST(Colours, LoadReturnsTheColourItCarries)
{
    const QColor carried = QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.4f);
    const QuivenColor load = QuivenColor::Load(carried);
    // Compared with the QColor and not with the four floats, so the rounding is the same on both
    // sides.
    EXPECT_EQ(load.qColor(), carried);
    EXPECT_TRUE(load.assetName().isEmpty());
}

}  // namespace

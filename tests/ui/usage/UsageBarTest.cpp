// The usage bar's model without widgets: the pieces a build makes, their shares and priorities,
// and where they go in a bar of a given width.
#include "foundation/DisplayNames.h"
#include "ui/kit/PlatformColor.h"
#include "ui/usage/core/UsageBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quiven::invalidGUID;
using namespace quiven::usage;

namespace {

// Drives the bar's model functions with plain data and compares exact results. Device totals and
// the chosen GUID decide which pieces barPieces makes and the total each is measured against. Each
// size then becomes a share and a priority, and layoutBarPieces turns the resulting frames into
// positions for a given width. The helpers build the input and stand in for the step from pieces
// to frames, so tests can run the chain end to end or start at the layout. The tests share only
// these constant texts and can run in any order.
const BarTexts kBarTexts{"Parity", "free"};

// An absent size, parity, free or other stays unset in deviceSpace, which differs from 0: totals
// skip a device lacking size, parity or other, and a missing free drops only its free piece. The
// GUID derives from the name, so devices in one test need distinct names.
DeviceDisplayData barDevice(const std::string& name, std::optional<int64_t> size, std::optional<int64_t> parity,
                         std::optional<int64_t> free, std::optional<int64_t> other = 0)
{
    DeviceDisplayData d;
    d.deviceGUID = "guid-" + name;
    d.deviceName = name;
    d.deviceGradient = {QColor(1, 2, 3), QColor(4, 5, 6)};
    d.deviceSpace = quiven::LogSpace{};
    d.deviceSpace->size = size;
    d.deviceSpace->parity = parity;
    d.deviceSpace->free = free;
    d.deviceSpace->other = other;
    return d;
}

// The container holds its own copy of the device, so editing the device afterwards doesn't reach
// it. The nguid comes from the name, so names must differ within a list.
ContainerDisplayData barContainer(const DeviceDisplayData& d, const std::string& name, int64_t size, bool readOnly = false)
{
    ContainerDisplayData c;
    c.device = d;
    c.nguid = "n-" + name;
    c.name = name;
    c.size = size;
    c.readOnly = readOnly;
    c.colorGradient = {QColor(10, 20, 30), QColor(40, 50, 60)};
    return c;
}

std::vector<std::string> pieceNames(const std::vector<BarPieceSpec>& pieces)
{
    std::vector<std::string> out;
    for (const auto& p : pieces)
        out.push_back(p.name);
    return out;
}

// The frames a build gives the pieces in a bar `width` wide, in bar order (chained, then parity).
std::vector<BarPieceFrame> builtFrames(const std::vector<BarPieceSpec>& pieces, double width)
{
    std::vector<BarPieceFrame> chained;
    // Holds a single trailing frame; a second piece with a negative index would replace the first.
    std::optional<BarPieceFrame> trailing;
    for (const auto& p : pieces) {
        const double share = barPieceShare(p.size, p.total);
        // A negative index marks parity, which makes the frame trailing. A piece of 4'000 out of
        // 10'000 in a bar 1000 wide has share 0.4 and becomes 400 wide with priority 250.
        const BarPieceFrame f{share * width, barPiecePriority(share, p.index), p.index < 0};
        if (f.trailing)
            trailing = f;
        else
            chained.push_back(f);
    }
    // barPieces puts parity first, but the expected rectangles list it last, so it is appended
    // after the chained frames.
    if (trailing)
        chained.push_back(*trailing);
    return chained;
}

}  // namespace

TEST(UsageBar, TotalsCountOnlyDevicesWithSizeOtherAndParity)
{
    // Totals are capacity less other, then parity. In the last case A gives 1000 and B gives 400 -
    // 40 = 360, making 1360, while C is left out entirely, parity included, because its other is
    // unset.
    struct Case {
        std::vector<DeviceDisplayData> devices;
        BarTotals totals;
    } cases[] = {
        {{}, {0, 0}},
        {{barDevice("A", 1000, 100, 500, 50)}, {950, 100}},
        {{barDevice("A", 1000, 100, 500, std::nullopt)}, {0, 0}},
        {{barDevice("A", std::nullopt, 100, 500)}, {0, 0}},
        {{barDevice("A", 1000, std::nullopt, 500)}, {0, 0}},
        {{barDevice("A", 1000, 100, 500), barDevice("B", 400, 0, 10, 40), barDevice("C", 99, 9, 9, std::nullopt)}, {1360, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(barTotals(c.devices), c.totals) << c.devices.size();
    // Here the whole space record is absent, not just one of its fields.
    DeviceDisplayData none = barDevice("N", 1, 1, 1);
    none.deviceSpace.reset();
    EXPECT_EQ(barTotals({none}), (BarTotals{0, 0}));
}

TEST(UsageBar, OneDeviceParityFirstThenContainersLargestFirstInTableOrderForEqualSizes)
{
    const auto d = barDevice("A", 10'000, 1'000, 3'000);
    // The input is deliberately unsorted. b and c tie at 2'000, so b must stay ahead of c as in
    // the list, and z of size 0 must still get a piece.
    const std::vector<ContainerDisplayData> list{barContainer(d, "b", 2'000), barContainer(d, "a", 4'000),
                                                 barContainer(d, "c", 2'000), barContainer(d, "z", 0)};
    const auto pieces = barPieces({d}, list, d.deviceGUID, kBarTexts);
    EXPECT_EQ(pieceNames(pieces), (std::vector<std::string>{"Parity", "a", "b", "c", "z"}));
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].kind, BarPieceKind::parity);
    EXPECT_EQ(pieces[0].nguid, "");
    EXPECT_EQ(pieces[0].index, -1);
    EXPECT_EQ(pieces[0].size, 1'000);
    EXPECT_EQ(pieces[0].colors, (std::vector<QColor>{quiven::kit::parityGradientDark(), quiven::kit::parityGradientLight()}));
    for (size_t i = 1; i < pieces.size(); ++i) {
        // Parity takes slot 0 with index -1, so container indexes run one behind their slots,
        // starting at 0.
        EXPECT_EQ(pieces[i].index, int(i) - 1);
        // For a single device the total is the full capacity, parity included, because parity has
        // a visible piece of its own.
        EXPECT_EQ(pieces[i].total, 10'000);
        EXPECT_EQ(pieces[i].opacity, 1.0f);
        EXPECT_FALSE(pieces[i].deviceName) << "one device: no device line";
        EXPECT_FALSE(pieces[i].sizeSuffix);
    }
}

TEST(UsageBar, AllContainersHaveZeroParityAndOneHalfOpaqueFreePiecePerDeviceAfterItsContainers)
{
    auto a = barDevice("A", 10'000, 1'000, 3'000);
    auto b = barDevice("B", 5'000, 500, 1'000);
    auto c = barDevice("C", 5'000, 500, std::nullopt);  // no free: no free piece
    // a2 comes last in the list yet must join a1 ahead of A's free piece: pieces are grouped by
    // device, not kept in list order.
    const std::vector<ContainerDisplayData> list{barContainer(a, "a1", 4'000), barContainer(b, "b1", 1'000),
                                                 barContainer(c, "c1", 1'000), barContainer(a, "a2", 2'000)};
    // The invalid GUID as the choice stands for All Containers. C's parity still counts towards
    // the 2'000 although its free space is unknown.
    const auto pieces = barPieces({a, b, c}, list, invalidGUID(), kBarTexts);
    EXPECT_EQ(pieceNames(pieces), (std::vector<std::string>{"Parity", "a1", "a2", "A", "b1", "B", "c1"}));
    EXPECT_EQ(pieces[0].size, 0);
    // capacity 20 000 less parity 2 000
    for (const auto& p : pieces)
        EXPECT_EQ(p.total, 18'000) << p.name;
    const BarPieceSpec& free = pieces[3];
    EXPECT_EQ(free.kind, BarPieceKind::free);
    EXPECT_EQ(free.nguid, a.deviceGUID);
    EXPECT_EQ(free.opacity, 0.5f);
    EXPECT_EQ(free.size, 3'000);
    EXPECT_EQ(free.sizeSuffix, "free");
    EXPECT_EQ(free.colors, a.deviceGradient);
    EXPECT_FALSE(free.deviceName);
    EXPECT_EQ(pieces[1].deviceName, "A") << "two or more devices: every container names its device";
    EXPECT_EQ(pieces[4].deviceName, "B");
    // A share of 0 stays 0 and is not raised to the one percent minimum, so this parity piece
    // takes no room.
    EXPECT_EQ(barPieceShare(pieces[0].size, pieces[0].total), 0);
}

TEST(UsageBar, NoChoiceNoListOrATotalOfZeroBuildNothing)
{
    const auto d = barDevice("A", 10'000, 1'000, 3'000);
    const std::vector<ContainerDisplayData> list{barContainer(d, "a", 1'000)};
    // An unset choice and an unset list each give no pieces at all, unlike an empty list, which is
    // a known result.
    EXPECT_TRUE(barPieces({d}, list, std::nullopt, kBarTexts).empty());
    EXPECT_TRUE(barPieces({d}, std::nullopt, d.deviceGUID, kBarTexts).empty());
    const auto zero = barDevice("Z", 0, 0, 0);
    EXPECT_TRUE(barPieces({zero}, std::vector<ContainerDisplayData>{barContainer(zero, "a", 0)}, zero.deviceGUID, kBarTexts).empty());
    // All Containers of one device whose capacity is all parity: capacity − parity is 0.
    const auto parityOnly = barDevice("P", 500, 500, 0);
    EXPECT_TRUE(barPieces({parityOnly}, std::vector<ContainerDisplayData>{}, invalidGUID(), kBarTexts).empty());
    // An empty list still has its parity piece.
    EXPECT_EQ(pieceNames(barPieces({d}, std::vector<ContainerDisplayData>{}, d.deviceGUID, kBarTexts)),
              (std::vector<std::string>{"Parity"}));
}

TEST(UsageBar, SharesAndPriorities)
{
    // Priority 1000 goes to a share at the 0.01 minimum, whatever the index; above it parity gets
    // 750 and other pieces 250. A zero share is not required and falls back to 250.
    struct Case {
        int64_t size, total;
        int index;
        double share;
        int priority;
    } cases[] = {
        {0, 1000, 0, 0, 250},           // size 0: width 0
        {3, 1000, 0, 0.01, 1000},       // 0.3 % drawn at the least share, required
        {10, 1000, 0, 0.01, 1000},      // exactly 1 %: required too
        {400, 1000, 0, 0.4, 250},
        {100, 1000, -1, 0.1, 750},      // parity
        {1, 1000, -1, 0.01, 1000},      // a tiny parity keeps its width as well
        {10'000'000'000, 1'000'000'000'000, 3, 0.01, 1000},
    };
    for (const auto& c : cases) {
        // The priority is computed from the share after the minimum is applied: 3 of 1000 is
        // 0.003, raised to 0.01, and so counts as required.
        const double share = barPieceShare(c.size, c.total);
        EXPECT_DOUBLE_EQ(share, c.share) << c.size;
        EXPECT_EQ(barPiecePriority(share, c.index), c.priority) << c.size;
    }
}

TEST(UsageBar, NameLinesCarryTheReadOnlySuffix)
{
    // The flag alone decides; the suffix text is passed in both cases and ignored when the flag is
    // false.
    EXPECT_EQ(barPieceNameLine("Media", true, "Read-Only"), "Media (Read-Only)");
    EXPECT_EQ(barPieceNameLine("Media", false, "Read-Only"), "Media");
}

TEST(UsageBar, FortyAndTwentyPercentLeaveAThirtyPercentGapBeforeTheParityAtTheRight)
{
    const auto d = barDevice("A", 10'000, 1'000, 3'000);
    const std::vector<ContainerDisplayData> list{barContainer(d, "a", 4'000), barContainer(d, "b", 2'000)};
    // Containers fill 0 to 600 and parity is placed from the right at 1000 - 100 = 900, leaving
    // 300 empty between them.
    const auto rects = layoutBarPieces(builtFrames(barPieces({d}, list, d.deviceGUID, kBarTexts), 1000), 1000);
    EXPECT_EQ(rects, (std::vector<BarRect>{{0, 400}, {400, 200}, {900, 100}}));
}

TEST(UsageBar, LayoutTable)
{
    // Frames read as width, priority, trailing, and rectangles as left edge, width. In the parity
    // case 600 + 200 + 500 is 300 too wide: the 250-piece gives its 200 and parity the last 100,
    // ending at 400. Required pieces shrink only when they alone don't fit, as 600 + 600 in 600
    // becomes 300 each.
    struct Case {
        const char* what;
        std::vector<BarPieceFrame> pieces;
        double width;
        std::vector<BarRect> rects;
    } cases[] = {
        {"nothing", {}, 500, {}},
        {"parity alone hugs the right end", {{50, 750, true}}, 500, {{450, 50}}},
        {"a tiny piece keeps 1 %", {{10, 1000, false}, {300, 250, false}, {100, 750, true}}, 1000,
         {{0, 10}, {10, 300}, {900, 100}}},
        {"a size-0 piece has no width", {{0, 250, false}, {200, 250, false}, {0, 750, true}}, 1000,
         {{0, 0}, {0, 200}, {1000, 0}}},
        // 700 + 400 + 100 = 1200 in 1000: the two 250-pieces give up 200 in proportion, parity keeps 100.
        {"250-pieces shrink before parity", {{700, 250, false}, {400, 250, false}, {100, 750, true}}, 1000,
         {{0, 700.0 * 900 / 1100}, {700.0 * 900 / 1100, 400.0 * 900 / 1100}, {900, 100}}},
        // The 250-pieces give all they have; then parity gives way; the required piece keeps its width.
        {"then parity, never a required piece", {{600, 1000, false}, {200, 250, false}, {500, 750, true}}, 1000,
         {{0, 600}, {600, 0}, {600, 400}}},
        {"a bar narrower than the required pieces", {{600, 1000, false}, {600, 1000, false}}, 600, {{0, 300}, {300, 300}}},
        {"no width at all", {{10, 250, false}, {10, 750, true}}, 0, {{0, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        const auto rects = layoutBarPieces(c.pieces, c.width);
        // Stops the test on a count mismatch, since the loop below indexes both vectors.
        ASSERT_EQ(rects.size(), c.rects.size()) << c.what;
        for (size_t i = 0; i < rects.size(); ++i) {
            // Shrunken widths come from divisions such as 900 / 1100, so they are compared with a
            // tolerance.
            EXPECT_NEAR(rects[i].x, c.rects[i].x, 1e-9) << c.what << " #" << i;
            EXPECT_NEAR(rects[i].width, c.rects[i].width, 1e-9) << c.what << " #" << i;
        }
    }
}

TEST(UsageBar, ResizingKeepsTheWidthsOfTheBuildAndMovesOnlyTheParity)
{
    // These are frames from a build 1000 wide, laid out at 1400. Spare width does not stretch
    // them: parity moves to 1400 - 100 = 1300 and the gap grows.
    const std::vector<BarPieceFrame> built{{400, 250, false}, {200, 250, false}, {100, 750, true}};
    EXPECT_EQ(layoutBarPieces(built, 1400), (std::vector<BarRect>{{0, 400}, {400, 200}, {1300, 100}}));
}

TEST(UsageBar, APopoverOpensCentredAboveItsPieceAndStaysOnTheScreen)
{
    const QRect screen(0, 0, 1024, 600);
    const QSize size(100, 75);
    struct Case {
        const char* what;
        QRect piece;
        QRect expected;
    };
    const Case cases[] = {
        {"centred above, an arrow's room away", QRect(400, 300, 60, 36), QRect(380, 215, 100, 75)},
        {"a piece of no width", QRect(400, 300, 0, 36), QRect(350, 215, 100, 75)},
        {"at the screen's left edge", QRect(0, 300, 20, 36), QRect(0, 215, 100, 75)},
        {"at the screen's right edge", QRect(1000, 300, 24, 36), QRect(924, 215, 100, 75)},
        {"no room above: below", QRect(400, 40, 60, 36), QRect(380, 86, 100, 75)},
        {"off the screen's bottom: kept on it", QRect(400, 700, 60, 36), QRect(380, 525, 100, 75)},
    };
    // The 10 is the room left for the arrow. The first case gives x = 400 + 30 - 50 = 380 and y =
    // 300 - 75 - 10 = 215. At the right edge x would be 962 and is held to 1024 - 100 = 924. With
    // the piece at y 40 the top would be -45, so the pop-over goes below, at 40 + 36 + 10 = 86.
    for (const Case& c : cases)
        EXPECT_EQ(barPopoverFrame(c.piece, size, screen, 10), c.expected) << c.what;
    // A second screen to the right of the first: on the piece's own screen.
    EXPECT_EQ(barPopoverFrame(QRect(1030, 300, 10, 36), size, QRect(1024, 0, 800, 600), 10), QRect(1024, 215, 100, 75));
}

// The usage bar of the Usage tab through the real driver client and the in-process stand-in:
// its pieces and their places, the free-space label, the pop-overs and when the bar is rebuilt.
// Pictures go to the build's ui-shots/usage/.
#include "UsageFixture.h"

#include "platform/oslog/OSLog.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/PopoverBackgroundShape.h"
#include "ui/kit/PopoverView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/usage/BarPiece.h"

#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

using namespace usage_test;
using quiven::BarPieceController;
using quiven::invalidGUID;
using quiven::UsageController;

namespace {

json ns(const char* name, int64_t size, int lbaf = 0)
{
    return {{"name", name}, {"size", size}, {"lbaf", lbaf}, {"pwd", 0}, {"attached", json::array()}};
}

QString line(const BarPieceController* p) { return p->nameLabel()->text(); }

std::vector<QString> lines(const UsageController& v)
{
    std::vector<QString> out;
    for (const BarPieceController* p : v.barChartPieces())
        out.push_back(line(p));
    return out;
}

BarPieceController* piece(const UsageController& v, const QString& name)
{
    for (BarPieceController* p : v.barChartPieces())
        if (line(p) == name)
            return p;
    return nullptr;
}

// Left edge and width of the piece in the bar.
std::pair<int, int> place(const BarPieceController* p)
{
    const QRect r = p->barPiece()->geometry();
    return {r.x(), r.width()};
}

void enter(QWidget* w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(w, &e);
}
void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint at)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
    QMouseEvent r(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &r);
}

}  // namespace

class UsageBar : public UsageFixture {
protected:
    // Dorvex alone, 10 TB over ten SSDs (1 TB of parity), with the given containers.
    static json tenTerabytes(json namespaces)
    {
        return DriverClientFixture::scenario([&](json& s) {
            json d = s["devices"][0];
            d["capacity"] = 10'000'000'000'000;
            d["ssds"] = 10;
            d["namespaces"] = std::move(namespaces);
            s["devices"] = json::array({d});
        });
    }
    // The tab once its bar holds `pieces` pieces for the choice with `rows` rows.
    UsageController& openBar(const std::string& fguid, size_t rows, size_t pieces)
    {
        return open([=](const UsageController& v) { return showing(v, fguid, rows) && v.barChartPieces().size() == pieces; });
    }
};

TEST_F(UsageBar, FortyAndTwentyPercentThenAThirtyPercentGapAndTheParityAtTheRight)
{
    startWith(tenTerabytes({ns("Projects", 4'000'000'000'000), ns("Finance", 2'000'000'000'000)}));
    auto& v = openBar(kDorvex, 2, 3);
    ASSERT_EQ(v.barChart->width(), 920);
    EXPECT_EQ(lines(v), (std::vector<QString>{"Projects", "Finance", "Parity"}));
    const auto pieces = v.barChartPieces();
    EXPECT_EQ(place(pieces[0]), std::make_pair(0, 368));
    EXPECT_EQ(place(pieces[1]), std::make_pair(368, 184));
    EXPECT_EQ(place(pieces[2]), std::make_pair(828, 92));
    for (const BarPieceController* p : pieces) {
        EXPECT_EQ(p->barPiece()->height(), v.barChart->height());
        ASSERT_TRUE(p->barPiece()->layer());
        EXPECT_EQ(p->barPiece()->layer()->opacity, 1.0f);
        EXPECT_EQ(p->barPiece()->layer()->cornerRadius, 4);
        EXPECT_EQ(p->barPiece()->label()->text(), QString()) << "the bar carries no names";
        EXPECT_FALSE(p->deviceName()) << "one device: no device line";
    }
    EXPECT_EQ(pieces[2]->barPiece()->nguid(), "");
    EXPECT_EQ(pieces[2]->barPiece()->layer()->colors,
              (std::vector<QColor>{quiven::kit::parityGradientDark(), quiven::kit::parityGradientLight()}));
    const auto projects = std::find_if(v.containerOrder->begin(), v.containerOrder->end(),
                                       [](const auto& c) { return c.name == "Projects"; });
    ASSERT_NE(projects, v.containerOrder->end());
    EXPECT_EQ(pieces[0]->barPiece()->layer()->colors, projects->colorGradient);
    EXPECT_EQ(pieces[0]->sizeLabel()->text(), "4 TB");
    EXPECT_EQ(pieces[2]->sizeLabel()->text(), "1 TB");
    EXPECT_FALSE(v.freeSpaceLabel->isHidden());
    EXPECT_EQ(v.freeSpaceLabel->text(), "3 TB of 10 TB free");
    shot("bar-one-device");

    // A wider window keeps the widths of the build; the parity piece follows the right end.
    v.resize(1160, 620);
    ASSERT_EQ(v.barChart->width(), 1120);
    EXPECT_EQ(place(pieces[0]), std::make_pair(0, 368));
    EXPECT_EQ(place(pieces[1]), std::make_pair(368, 184));
    EXPECT_EQ(place(pieces[2]), std::make_pair(1028, 92));
}

TEST_F(UsageBar, SmallPiecesAreDrawnAtOnePercentAndAnEmptyOneHasNoWidth)
{
    // 0.3 %, exactly 1 % and nothing of the 10 TB, in 512-byte blocks.
    startWith(tenTerabytes({ns("Projects", 4'000'000'000'000), ns("Tiny", 30'000'000'000, 1),
                            ns("One", 100'000'000'000, 1), ns("Empty", 0, 1)}));
    auto& v = openBar(kDorvex, 4, 5);
    EXPECT_EQ(lines(v), (std::vector<QString>{"Projects", "One", "Tiny", "Empty", "Parity"}));
    // 1 % of 920 is 9.2: the pieces start at 368, 377.2 and 386.4.
    EXPECT_EQ(place(piece(v, "One")), std::make_pair(368, 9));
    EXPECT_EQ(place(piece(v, "Tiny")), std::make_pair(377, 9));
    EXPECT_EQ(place(piece(v, "Empty")).second, 0);
    EXPECT_EQ(piece(v, "Tiny")->sizeLabel()->text(), "30 GB");
}

TEST_F(UsageBar, AllContainersEndEachDevicesContainersWithItsHalfOpaqueFreePiece)
{
    // Tessuk: 4.7 TB, one SSD (no parity), 3.5 TB in containers: 1.2 TB free.
    startWith(scenario([](json& s) { s["devices"][1]["capacity"] = 4'700'000'000'000; }));
    auto& v = openBar(invalidGUID(), 6, 9);
    EXPECT_EQ(lines(v), (std::vector<QString>{"Archive", "Projects", "Finance", "Scratch", "Dorvex", "Backup", "Travel",
                                             "Tessuk", "Parity"}));
    const auto pieces = v.barChartPieces();
    EXPECT_EQ(place(pieces.back()).second, 0) << "no parity piece in All Containers";
    BarPieceController* dorvexFree = pieces[4];
    BarPieceController* tessukFree = pieces[7];
    EXPECT_EQ(dorvexFree->barPiece()->nguid(), kDorvex);
    EXPECT_EQ(tessukFree->barPiece()->nguid(), kTessuk);
    for (BarPieceController* free : {dorvexFree, tessukFree}) {
        EXPECT_EQ(free->barPiece()->layer()->opacity, 0.5f);
        EXPECT_FALSE(free->deviceName());
        EXPECT_FALSE(free->readOnly());
    }
    EXPECT_EQ(dorvexFree->barPiece()->layer()->colors, v.displayOrder[0].deviceGradient);
    EXPECT_EQ(tessukFree->sizeLabel()->text(), "1.2 TB free");
    // Every container's pop-over names its device.
    EXPECT_EQ(pieces[0]->deviceName(), "Dorvex");
    EXPECT_EQ(pieces[5]->deviceName(), "Tessuk");
    // 96 TB less 8 TB parity and 31 TB used, and 1.2 TB: 58.2 TB of 100.7 TB.
    EXPECT_EQ(v.freeSpaceLabel->text(), "58.2 TB of 100.7 TB free");
    shot("bar-all");

    // A refresh that changes nothing keeps the pieces and a shown pop-over.
    enter(tessukFree->barPiece());
    ASSERT_TRUE(tessukFree->isPopoverShown());
    v.refresh();
    EXPECT_EQ(v.barChartPieces(), pieces);
    EXPECT_TRUE(tessukFree->isPopoverShown());
    leave(tessukFree->barPiece());
    EXPECT_FALSE(tessukFree->isPopoverShown());
}

TEST_F(UsageBar, PopoversAreSmallWithTwoLinesAndTallerWithTheDeviceLine)
{
    startWith(scenario([](json& s) { s["devices"][1]["capacity"] = 4'700'000'000'000; }));
    auto& v = openBar(invalidGUID(), 6, 9);
    BarPieceController* archive = piece(v, "Archive");
    ASSERT_NE(archive, nullptr);
    // With room above the bar on the screen.
    v.window()->move(v.window()->x(), 200);
    enter(archive->barPiece());
    ASSERT_TRUE(archive->isPopoverShown());
    EXPECT_EQ(archive->popoverContent()->size(), QSize(100, 75));
    ASSERT_NE(archive->deviceLabel(), nullptr);
    EXPECT_EQ(archive->deviceLabel()->text(), "Dorvex");
    EXPECT_EQ(archive->sizeLabel()->text(), "20 TB");
    // The panel above the piece, an arrow's room away, and centred on it; its window is the panel
    // alone, with no clear margin, and takes no mouse events.
    const QRect pieceRect(archive->barPiece()->mapToGlobal(QPoint(0, 0)), archive->barPiece()->size());
    const QRect window = archive->popover()->frameGeometry();
    const QRect panel(archive->popoverContent()->mapToGlobal(QPoint(0, 0)), archive->popoverContent()->size());
    EXPECT_EQ(panel.bottom() + 1 + int(quiven::PopoverBackgroundShape::arrowHeight), pieceRect.top());
    EXPECT_LE(std::abs(window.center().x() - pieceRect.center().x()), 1);
    EXPECT_LE(std::abs(panel.center().x() - pieceRect.center().x()), 1);
    EXPECT_EQ(window.size(), panel.size());
    EXPECT_FALSE(archive->popover()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(archive->popover()->testAttribute(Qt::WA_TransparentForMouseEvents));
    {
        // The tab with the pop-over window drawn where it stands over it, with room above the
        // tab for the part of the window that lies over the main window's toolbar.
        quiven::test::checkLayout(v, "popover");
        quiven::test::checkLayout(*archive->popover(), "popover");
        const QImage tab = v.grab().toImage();
        const int room = std::max(0, -v.mapFromGlobal(window.topLeft()).y());
        QImage picture(tab.width(), tab.height() + room, QImage::Format_ARGB32);
        picture.fill(v.palette().color(QPalette::Window));
        QPainter painter(&picture);
        painter.drawImage(QPoint(0, room), tab);
        painter.drawImage(v.mapFromGlobal(window.topLeft()) + QPoint(0, room), archive->popover()->grab().toImage());
        painter.end();
        ASSERT_TRUE(picture.save(QString::fromStdString((quiven::test::uiShotsFolder("usage") / "popover.png").string())));
    }
    leave(archive->barPiece());

    // The free piece: its device's name over its free space, no device line.
    BarPieceController* free = piece(v, "Tessuk");
    enter(free->barPiece());
    EXPECT_EQ(free->popoverContent()->size(), QSize(100, 50));
    EXPECT_EQ(free->deviceLabel(), nullptr);
    leave(free->barPiece());

    // One device: no device lines.
    plug(kTessuk, false);
    ASSERT_TRUE(until([&] { return showing(v, kDorvex, 4) && v.barChartPieces().size() == 5; }));
    BarPieceController* projects = piece(v, "Projects");
    ASSERT_NE(projects, nullptr);
    enter(projects->barPiece());
    EXPECT_EQ(projects->popoverContent()->size(), QSize(100, 50));
    EXPECT_EQ(projects->deviceLabel(), nullptr);
    leave(projects->barPiece());
}

TEST_F(UsageBar, AReadOnlyContainerIsNamedWithItsSuffixAndAnUnchangedRefreshKeepsItsPopover)
{
    startWith(tenTerabytes({ns("Projects", 4'000'000'000'000),
                            json{{"name", "Media"}, {"size", 1'000'000'000'000}, {"lbaf", 0}, {"pwd", 0},
                                 {"attached", json::array()}, {"settings", {{"writeProtected", true}}}}}));
    auto& v = openBar(kDorvex, 2, 3);
    BarPieceController* media = piece(v, "Media (Read-Only)");
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(media->readOnly());
    EXPECT_EQ(piece(v, "Projects")->readOnly(), false);
    enter(media->barPiece());
    ASSERT_TRUE(media->isPopoverShown());
    const auto pieces = v.barChartPieces();
    for (int i = 0; i < 3; ++i)
        v.refresh();
    EXPECT_EQ(v.barChartPieces(), pieces);
    EXPECT_TRUE(media->isPopoverShown());
    EXPECT_FALSE(v.barNeedsRebuild());
    leave(media->barPiece());
}

TEST_F(UsageBar, OnlyGuidsNamesAndReadOnlyFlagsAskForARebuild)
{
    startWith(tenTerabytes({ns("Projects", 4'000'000'000'000), ns("Finance", 2'000'000'000'000)}));
    auto& v = openBar(kDorvex, 2, 3);
    const auto listed = *v.containerOrder;
    struct Case {
        const char* what;
        std::function<void(std::vector<UsageController::ContainerDisplayData>&)> edit;
        bool rebuild;
    } cases[] = {
        {"nothing", [](auto&) {}, false},
        {"a size", [](auto& l) { l[0].size = 1'000'000'000; }, false},
        {"the colours", [](auto& l) { l[0].colorGradient = {Qt::red, Qt::blue}; }, false},
        {"a name", [](auto& l) { l[1].name = "Other"; }, true},
        {"read-only", [](auto& l) { l[1].readOnly = true; }, true},
        {"a GUID", [](auto& l) { l[1].nguid = "elsewhere"; }, true},
        {"one more", [](auto& l) { l.push_back(l[0]); l.back().nguid = "more"; }, true},
        {"one less", [](auto& l) { l.pop_back(); }, true},
    };
    for (const auto& c : cases) {
        auto list = listed;
        c.edit(list);
        v.containerOrder = list;
        EXPECT_EQ(v.barNeedsRebuild(), c.rebuild) << c.what;
    }
    v.containerOrder.reset();
    EXPECT_FALSE(v.barNeedsRebuild()) << "no list";
    // A bar that a build leaves empty (nothing displayed) stays empty without a rebuild.
    v.containerOrder = listed;
    v.currentlyDisplayed.reset();
    EXPECT_TRUE(v.barNeedsRebuild());
    v.rebuildBar();
    EXPECT_TRUE(v.barChartPieces().empty());
    EXPECT_FALSE(v.barNeedsRebuild());
}

// A refresh whose rows are those of the last one still checks the bar when a device or the
// choice changed: a device without containers is only in the bar through its free piece.
TEST_F(UsageBar, UnchangedRowsStillFollowARenamedDeviceAndAnotherChoice)
{
    startWith(scenario([](json& s) { s["devices"][0]["namespaces"] = json::array(); }));
    auto& v = openBar(invalidGUID(), 2, 5);
    ASSERT_NE(piece(v, "Dorvex"), nullptr);
    const int reloads = v.tableReloads();
    v.displayOrder[0].deviceName = "Studio";
    v.refresh();
    EXPECT_EQ(v.tableReloads(), reloads) << "the same rows";
    EXPECT_NE(piece(v, "Studio"), nullptr);
    EXPECT_EQ(piece(v, "Dorvex"), nullptr);
    v.currentlyDisplayed = kTessuk;
    v.refresh();
    EXPECT_EQ(lines(v), (std::vector<QString>{"Backup", "Travel", "Parity"}));
}

TEST_F(UsageBar, ADeviceWithoutSpaceInformationHidesTheFreeSpaceForAll)
{
    startWith(scenario());
    auto& v = openBar(invalidGUID(), 6, 9);
    ASSERT_FALSE(v.freeSpaceLabel->isHidden());
    platform::oslog::ScopedCapture capture;
    v.displayOrder[1].deviceSpace->free.reset();
    v.refresh();
    EXPECT_TRUE(v.freeSpaceLabel->isHidden());
    EXPECT_TRUE(capture.contains(std::string("UsageController: updateFreeSpace: no device space info with fguid ") + kTessuk));
    // Its containers stay; it has no free piece.
    EXPECT_EQ(v.barChartPieces().size(), 8u);
    EXPECT_EQ(piece(v, "Tessuk"), nullptr);
    EXPECT_NE(piece(v, "Travel"), nullptr);
}

TEST_F(UsageBar, ASheetKeepsThePopoversClosedAndAClickSelectsItsRow)
{
    startWith(only({0}));
    auto& v = openBar(kDorvex, 4, 5);
    BarPieceController* finance = piece(v, "Finance");
    ASSERT_NE(finance, nullptr);
    // Disabled: true closes a shown pop-over; false opens none; hovering shows nothing.
    enter(finance->barPiece());
    ASSERT_TRUE(finance->isPopoverShown());
    finance->setUsagePopoverDisabled(true);
    EXPECT_FALSE(finance->isPopoverShown());
    enter(finance->barPiece());
    EXPECT_FALSE(finance->isPopoverShown());
    finance->setUsagePopoverDisabled(false);
    EXPECT_FALSE(finance->isPopoverShown());
    // A sheet of the view disables every piece, and its end enables them again.
    v.setDisplayingModalWindow(true);
    for (const BarPieceController* p : v.barChartPieces())
        EXPECT_TRUE(p->usagePopoverDisabled());
    enter(finance->barPiece());
    EXPECT_FALSE(finance->isPopoverShown());
    v.setDisplayingModalWindow(false);
    for (const BarPieceController* p : v.barChartPieces())
        EXPECT_FALSE(p->usagePopoverDisabled());

    // A click selects the container's row alone; parity changes nothing.
    press(finance->barPiece(), QPoint(1, 1));
    const int financeRow = int(std::find_if(v.containerOrder->begin(), v.containerOrder->end(),
                                            [](const auto& c) { return c.name == "Finance"; }) -
                               v.containerOrder->begin());
    EXPECT_EQ(v.containerTableView->selectedRowIndexes(), std::vector<int>{financeRow});
    BarPieceController* parity = v.barChartPieces().back();
    press(parity->barPiece(), QPoint(1, 1));
    EXPECT_EQ(v.containerTableView->selectedRowIndexes(), std::vector<int>{financeRow});
    for (const BarPieceController* p : v.barChartPieces())
        EXPECT_EQ(p->barPiece()->label()->text(), QString());
}

TEST_F(UsageBar, AFreePieceClickChangesNothing)
{
    startWith(scenario());
    auto& v = openBar(invalidGUID(), 6, 9);
    v.selectContainer(v.containerOrder->at(2).nguid);
    press(piece(v, "Dorvex")->barPiece(), QPoint(1, 1));
    EXPECT_EQ(v.containerTableView->selectedRowIndexes(), std::vector<int>{2});
}

TEST_F(UsageBar, TheSameRowTwiceOpensThenClosesItsPopoverAndTheShareAndActionColumnsClose)
{
    startWith(only({0}));
    auto& v = openBar(kDorvex, 4, 5);
    auto* table = v.containerTableView;
    auto click = [&](int row, int column) {
        const QRect cell = table->visualRect(table->model()->index(row, column));
        press(table->viewport(), cell.center());
        QCoreApplication::processEvents();
    };
    auto popoverOfRow = [&](int row) { return piece(v, QString::fromStdString(v.containerOrder->at(size_t(row)).name)); };
    click(1, 1);
    EXPECT_TRUE(popoverOfRow(1)->isPopoverShown());
    EXPECT_EQ(table->property("tag").toInt(), 1);
    // Another row: the first closes, the second opens.
    click(2, 6);
    EXPECT_FALSE(popoverOfRow(1)->isPopoverShown());
    EXPECT_TRUE(popoverOfRow(2)->isPopoverShown());
    EXPECT_EQ(table->property("tag").toInt(), 2);
    // The same row again: closed, nothing selected, tag -1.
    click(2, 3);
    EXPECT_FALSE(popoverOfRow(2)->isPopoverShown());
    EXPECT_TRUE(table->selectedRowIndexes().empty());
    EXPECT_EQ(table->property("tag").toInt(), -1);
    // The share and action columns close it too.
    for (int column : {7, 8}) {
        click(0, 2);
        ASSERT_TRUE(popoverOfRow(0)->isPopoverShown());
        click(0, column);
        EXPECT_FALSE(popoverOfRow(0)->isPopoverShown()) << column;
        EXPECT_EQ(table->property("tag").toInt(), -1) << column;
        EXPECT_TRUE(table->selectedRowIndexes().empty()) << column;
    }
    // While a sheet is shown a click opens nothing but still counts.
    v.setDisplayingModalWindow(true);
    click(3, 1);
    EXPECT_FALSE(popoverOfRow(3)->isPopoverShown());
    EXPECT_EQ(table->property("tag").toInt(), 3);
    v.setDisplayingModalWindow(false);
}

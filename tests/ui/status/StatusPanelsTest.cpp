// The component cell and the fan, port and SSD tables offscreen: the cell's glyphs, labels and
// fault clicks; the tables' orders, columns and cells, their clicks to kind and index, and a
// column highlight that is painted once.
#include "StatusFixture.h"

#include "ui/kit/ImageView.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/kit/table/QuivenTableCellLifespanView.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/ViewBasedTableView.h"
#include "ui/status/views/ComponentTableCell.h"
#include "ui/status/views/FanTableView.h"
#include "ui/status/views/PortTableView.h"
#include "ui/status/views/SSDTableView.h"
#include "ui/status/views/SettingSwitch.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <cmath>

namespace status_panels_test {

using namespace quiven;
using namespace status_test;
using nlohmann::json;

namespace {

// Stands in as the delegate of a cell or of a whole table, since it implements both interfaces.
// Calls are kept in the order they arrive, and the tests compare whole vectors, so a click too
// many fails as surely as a missing one. Of a fault list only the size is kept, next to the
// device's fguid.
struct Recorder : ComponentStatusTableViewDelegate, ComponentTableCellDelegate {
    std::vector<std::pair<ComponentKind, int>> items;
    std::vector<std::pair<size_t, std::string>> faultClicks;
    void componentItemClicked(ComponentKind kind, int index) override { items.emplace_back(kind, index); }
    void componentFaultClicked(const std::vector<FaultInfo>& faults, const std::string& fguid) override
    {
        faultClicks.emplace_back(faults.size(), fguid);
    }
};

// The fru ties a fault to a fan or SSD by name, while data ties it to a port by slot number. The
// visible flag has three states that the port test tells apart: true, which is the default here,
// false, and not set at all.
FaultInfo visibleFault(std::optional<std::string> fru, std::optional<JSONValue> data = std::nullopt, std::optional<bool> visible = true)
{
    FaultInfo f;
    f.event = "fan.stalled";
    f.fru = std::move(fru);
    f.data = std::move(data);
    f.visible = visible;
    return f;
}

// "-" stands for no image, so that a missing picture shows up in a comparison as a value of its
// own.
QString imageName(const std::optional<kit::Image>& image) { return image ? image->name() : QStringLiteral("-"); }

// What a cell shows: the visible glyph's image name ("button:" for the clickable one), its label
// and tooltip.
std::string glyph(const ComponentTableCell& cell)
{
    // The order is spinner, button, then plain image, and the first one not hidden names the
    // glyph. The test is isHidden() because the cells built by cell() are never shown on their
    // own: isVisible() would be false for every child of such a cell.
    if (!cell.resilverProgressSpinner()->isHidden())
        return "spinner";
    if (!cell.faultButton()->isHidden())
        return "button:" + imageName(cell.faultButtonImage()).toStdString();
    return imageName(cell.faultImage()->image()).toStdString();
}

// Builds a cell outside any table, with no delegate, no data source and the fixed device "G",
// which the fault clicks are later expected to carry. Leaving out faults passes no list at all,
// which is not the same as passing an empty one.
std::unique_ptr<ComponentTableCell> cell(ComponentKind kind, std::optional<std::string> name, std::optional<std::vector<FaultInfo>> faults,
                                         std::optional<std::string> state = std::nullopt, std::optional<std::string> host = std::nullopt,
                                         bool secondary = false, std::optional<std::string> secondaryText = std::nullopt)
{
    auto c = std::make_unique<ComponentTableCell>();
    c->resize(191, 32);
    c->configure({.kind = kind,
                  .images = ComponentImages(kind),
                  .fguid = "G",
                  .name = std::move(name),
                  .hostname = std::move(host),
                  .faults = std::move(faults),
                  .state = std::move(state),
                  .hasSecondaryLabel = secondary,
                  .secondaryLabelText = std::move(secondaryText)});
    return c;
}

// Sends a full left click straight to the viewport, which is where a Qt item view receives its
// mouse events. The point is in viewport coordinates, as cellCentre() returns them. sendEvent()
// delivers at once, so the delegate's records can be read right after the call.
void pressAt(ViewBasedTableView& table, QPoint p)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), table.viewport()->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &press);
    // On a release, Qt reports the buttons still held down, so the fourth button argument is
    // NoButton although the left button caused the event.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), table.viewport()->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &release);
}

// Centred across the column, but a fixed 16 pixels below the row's top, which is half of the 32
// pixel height that cell() uses.
QPoint cellCentre(const ViewBasedTableView& table, int column, int row)
{
    return {table.columnViewportPosition(column) + table.columnWidth(column) / 2, table.rowViewportPosition(row) + 16};
}

// Each call is a paint pass of its own, and the tables' highlight is expected in the first pass
// after a selection only. A test that looks at several points must therefore keep one image and
// sample that, not call this again for each point.
QImage paint(ViewBasedTableView& table)
{
    QImage image(table.viewport()->size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Without the fill, a spot that the viewport leaves
    // unpainted could hold any colour, the highlight's included.
    image.fill(Qt::transparent);
    table.viewport()->render(&image);
    return image;
}

// The match is exact, so the sampled point has to be bare background. The tests stay two pixels
// below the row's top for that reason, away from labels and glyphs in the middle of the row.
bool highlighted(const QImage& image, QPoint p) { return image.pixelColor(p) == ColumnHighlightRowView::highlightColor(); }

// The table shown offscreen at its size, its rows laid out.
template <class Table>
void showTable(Table& table, int width, int height)
{
    table.resize(width, height);
    table.show();
    QCoreApplication::processEvents();
}

// Only the names matter to these tests, so each entry is left at its default value. A name given
// twice ends up as one entry.
LogFRU frusNamed(std::initializer_list<const char*> names)
{
    LogFRU frus;
    for (const char* n : names)
        frus.frus[n] = {};
    return frus;
}

// "-" means that the position holds no component cell, whereas an empty string would mean a cell
// whose label is empty. The cast also covers a position without any view, as casting a null
// pointer gives null.
std::vector<std::string> cellNames(ViewBasedTableView& table, int column, int rows)
{
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
        auto* c = dynamic_cast<ComponentTableCell*>(table.view(column, r));
        out.push_back(c ? c->primaryLabel()->text().toStdString() : "-");
    }
    return out;
}

// These tests need widgets but no driver client or cloud, so the class derives from the plain
// gtest fixture and not from StatusFixture. The application must exist before the first widget is
// made, hence the set-up for the whole suite.
class Panels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureWidgetsApplication(); }
};

}  // namespace

TEST_F(Panels, CellGlyphsAndLabels)
{
    const std::vector<FaultInfo> one{visibleFault("Fan2")};
    struct Case {
        const char* what;
        std::unique_ptr<ComponentTableCell> cell;
        std::string glyph;
        std::string label;
        std::string toolTip;
    };
    // Filled with push_back because an initializer list would have to copy its elements, and the
    // cells are held by move-only pointers. The tint checks after the loop refer to cases 0, 1 and
    // 6 by position, so a new case belongs at the end.
    std::vector<Case> cases;
    // A name gets a space after its third character: "Fan2" reads "Fan 2". "S1" is too short to
    // split and stays as it is.
    cases.push_back({"fan without faults", cell(ComponentKind::fan, "Fan2", std::nullopt), "status_ok", "Fan 2", ""});
    cases.push_back({"fan with a fault", cell(ComponentKind::fan, "Fan2", one), "button:exclamationmark.triangle.fill", "Fan 2", ""});
    // For a fan, having a list at all is what brings up the fault button, even when the list is
    // empty. The port with an empty list further down behaves differently and keeps its plain
    // glyph.
    cases.push_back({"fan with an empty list", cell(ComponentKind::fan, "Fan2", std::vector<FaultInfo>{}),
                     "button:exclamationmark.triangle.fill", "Fan 2", ""});
    cases.push_back({"short name", cell(ComponentKind::ssd, "S1", std::nullopt), "status_ok", "S1", ""});
    cases.push_back({"no name", cell(ComponentKind::ssd, std::nullopt, std::nullopt), "status_ok", "", ""});
    // Ports take their label and tooltip from the host name, unsplit. Without faults the state
    // picks the glyph: PS_QRUN gives the lit port, and PS_ENUM, PS_LINK or no state gives the
    // "off" one. A fault in the list overrides both.
    cases.push_back({"port enumerating", cell(ComponentKind::port, std::nullopt, std::nullopt, "PS_ENUM", "mac"), "tbt-port_off", "mac", "mac"});
    cases.push_back({"port running", cell(ComponentKind::port, std::nullopt, std::nullopt, "PS_QRUN", "mac"), "tbt-port", "mac", "mac"});
    cases.push_back({"port running, faulted", cell(ComponentKind::port, std::nullopt, one, "PS_QRUN", "mac"), "button:tbt-port_err", "mac", "mac"});
    cases.push_back({"port linking, faulted", cell(ComponentKind::port, std::nullopt, one, "PS_LINK", "mac"), "button:tbt-port_err", "mac", "mac"});
    cases.push_back({"port linking, empty list", cell(ComponentKind::port, std::nullopt, std::vector<FaultInfo>{}, "PS_LINK"), "tbt-port_off", "", ""});
    cases.push_back({"port without state or host", cell(ComponentKind::port, std::nullopt, std::nullopt), "tbt-port_off", "", ""});
    for (const Case& c : cases) {
        EXPECT_EQ(glyph(*c.cell), c.glyph) << c.what;
        EXPECT_EQ(c.cell->primaryLabel()->text().toStdString(), c.label) << c.what;
        EXPECT_EQ(c.cell->primaryLabel()->toolTip().toStdString(), c.toolTip) << c.what;
    }
    // Tints: the fault symbol in Peru on an enabled button, the healthy glyph in Olive.
    EXPECT_EQ(cases[1].cell->faultButtonTint(), QuivenColor(QuivenColor::Case::Peru).qColor());
    EXPECT_TRUE(cases[1].cell->faultButton()->isEnabled());
    EXPECT_EQ(cases[0].cell->faultImage()->contentTintColor(), QuivenColor(QuivenColor::Case::Olive).qColor());
    // Case 6 is the running port without faults.
    EXPECT_FALSE(cases[6].cell->faultButtonTint());
}

TEST_F(Panels, FaultClicksReachTheDelegateWithTheirFaultsAndDevice)
{
    Recorder recorder;
    auto faulted = cell(ComponentKind::fan, "Fan2", std::vector<FaultInfo>{visibleFault("Fan2")});
    faulted->delegate = &recorder;
    // QAbstractButton::click() does nothing on a disabled button, so this also proves that the
    // faulted cell's button is enabled and wired to the cell's handler.
    faulted->faultButton()->click();
    EXPECT_EQ(recorder.faultClicks, (std::vector<std::pair<size_t, std::string>>{{1, "G"}}));
    // No faults, or no delegate: nothing.
    auto healthy = cell(ComponentKind::fan, "Fan1", std::nullopt);
    healthy->delegate = &recorder;
    // The handler is called directly because a healthy cell shows its image and not the button.
    // This reaches the check inside the handler itself.
    healthy->faultButtonClicked();
    auto alone = cell(ComponentKind::fan, "Fan3", std::vector<FaultInfo>{visibleFault("Fan3")});
    alone->faultButtonClicked();
    EXPECT_EQ(recorder.faultClicks.size(), 1u);
}

TEST_F(Panels, PortCellSelectionAndSecondaryLabel)
{
    auto port = cell(ComponentKind::port, std::nullopt, std::nullopt, "PS_QRUN", "mac");
    port->setSelected(true);
    EXPECT_EQ(glyph(*port), "tbt-port_sel");
    port->setSelected(false);
    EXPECT_EQ(glyph(*port), "tbt-port");
    auto fan = cell(ComponentKind::fan, "Fan1", std::nullopt);
    // A fan remembers that it is selected but keeps its glyph, whereas a port changes to its
    // "_sel" picture.
    fan->setSelected(true);
    EXPECT_EQ(glyph(*fan), "status_ok");
    EXPECT_TRUE(fan->isSelected());

    auto north = cell(ComponentKind::fan, "Rudevu", std::nullopt, std::nullopt, std::nullopt, true, "North");
    ASSERT_TRUE(north->secondaryaryLabel());
    // The split goes by position and not by where digits start: three letters, a space, then the
    // rest.
    EXPECT_EQ(north->primaryLabel()->text(), QStringLiteral("Rud evu"));
    EXPECT_EQ(north->secondaryaryLabel()->text(), QStringLiteral("North"));
    EXPECT_EQ(north->secondaryaryLabel()->font(), north->primaryLabel()->font());
    EXPECT_EQ(north->secondaryaryLabel()->palette().color(QPalette::WindowText), QColor(166, 166, 166));
    EXPECT_GE(north->secondaryaryLabel()->x(), north->primaryLabel()->geometry().right());
    // Asking for the secondary label without giving a text still creates it, empty. Not asking for
    // it, as in the last check, leaves none.
    auto empty = cell(ComponentKind::fan, "Rudevu", std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(empty->secondaryaryLabel());
    EXPECT_TRUE(empty->secondaryaryLabel()->text().isEmpty());
    EXPECT_FALSE(cell(ComponentKind::fan, "Fan1", std::nullopt)->secondaryaryLabel());
}

TEST_F(Panels, ScrubValuesTurnTheSpinnerOnAndOff)
{
    // The cell starts with a fault, so the test can see the spinner take the place of the fault
    // button and the button come back afterwards.
    auto ssd = cell(ComponentKind::ssd, "SSD3", std::vector<FaultInfo>{visibleFault("SSD3")});
    // Without a data source there is no subscription.
    EXPECT_FALSE(ssd->isSubscribedToScrubProgress());
    ScrubInfo scrub{7, JobState::busy, JobInfoScrub{}};
    // The entry is keyed by the same name as the cell, "SSD3", and the spinner is expected for a
    // resilver entry in a busy job.
    scrub.info->devices = JobInfoScrubDevices{{{"SSD3", JobInfoScrubType::resilver}}};
    // Values are handed in directly, since a cell without a data source has no subscription to
    // deliver them.
    ssd->handleScrubProgress(scrub);
    EXPECT_EQ(glyph(*ssd), "spinner");
    EXPECT_TRUE(ssd->resilverProgressSpinner()->isAnimating());
    EXPECT_FALSE(ssd->faultButton()->isEnabled());
    // Three ways for a resilver to be over, each differing from the running one in a single point:
    // another job type for this SSD, an idle job, and a job with no state.
    ScrubInfo restripe = scrub;
    restripe.info->devices->devices["SSD3"] = JobInfoScrubType::restripe;
    ScrubInfo idle = scrub;
    idle.state = JobState::idle;
    ScrubInfo none = scrub;
    none.state.reset();
    for (const ScrubInfo& back : {restripe, idle, none}) {
        // Starts the spinner again on every round. Otherwise only the first value would be tested
        // against a spinning cell, and the other two would pass without doing anything.
        ssd->handleScrubProgress(scrub);
        ssd->handleScrubProgress(back);
        EXPECT_EQ(glyph(*ssd), "button:exclamationmark.triangle.fill");
        EXPECT_FALSE(ssd->resilverProgressSpinner()->isAnimating());
    }
}

TEST_F(Panels, FanTableRowsNamesAndClicks)
{
    FanTableView fans;
    Recorder recorder;
    fans.delegate = &recorder;
    showTable(fans, 600, 64);
    ViewBasedTableView& t = *fans.tableView();
    EXPECT_EQ(t.numberOfRows(), 0);
    EXPECT_EQ(t.tableColumns()[0]->title(), QStringLiteral("COOLING"));
    EXPECT_TRUE(t.tableColumns()[1]->title().isEmpty());
    // A device without a component list still gets its row, only with no cells in it. No device at
    // all gives no row, as the end of the test checks.
    fans.update("G", std::nullopt, std::nullopt);
    EXPECT_EQ(t.numberOfRows(), 1);
    EXPECT_EQ(cellNames(t, 0, 1), std::vector<std::string>{"-"});

    // Plain order, "fan1" left out, three at most; fewer names leave the columns after them empty.
    const std::pair<LogFRU, std::vector<std::string>> cases[] = {
        {frusNamed({"Fan2", "Fan10", "fan1", "Fan1x", "Fan3"}), {"Fan 10", "Fan 1x", "Fan 2"}},
        {frusNamed({"Fan2", "Fan1"}), {"Fan 1", "Fan 2", "-"}},
        {frusNamed({"Battery"}), {"-", "-", "-"}},
    };
    // In the first case plain string order gives Fan10, Fan1x, Fan2, Fan3, since "1" sorts before
    // "2" and "0" before "x". The first three fill the columns and Fan3 drops out. "Battery" is no
    // fan name, so its row stays empty.
    for (const auto& [frus, shown] : cases) {
        fans.update("G", frus, std::nullopt);
        QCoreApplication::processEvents();
        std::vector<std::string> got;
        for (int c = 0; c < 3; ++c)
            got.push_back(cellNames(t, c, 1).front());
        EXPECT_EQ(got, shown);
    }
    // The fault is matched by its fru, "Fan2", and not by its key "a" in the dictionary. Fan2
    // sorts second, so the button is expected in column 1.
    fans.update("G", frusNamed({"Fan1", "Fan2", "Fan3"}), FaultDictionary{{"a", visibleFault("Fan2")}});
    QCoreApplication::processEvents();
    EXPECT_EQ(glyph(*dynamic_cast<ComponentTableCell*>(t.view(1, 0))), "button:exclamationmark.triangle.fill");
    dynamic_cast<ComponentTableCell*>(t.view(1, 0))->faultButton()->click();
    EXPECT_EQ(recorder.faultClicks, (std::vector<std::pair<size_t, std::string>>{{1, "G"}}));

    // Column 2 holds Fan3, and the delegate gets the zero-based position, 2. The second press
    // lands under the row and must add no record.
    pressAt(t, cellCentre(t, 2, 0));
    pressAt(t, QPoint(10, t.rowViewportPosition(0) + 40));  // below the row
    EXPECT_EQ(recorder.items, (std::vector<std::pair<ComponentKind, int>>{{ComponentKind::fan, 2}}));
    // The click's own selection draws nothing.
    EXPECT_FALSE(highlighted(paint(t), QPoint(t.columnViewportPosition(2) + 186, t.rowViewportPosition(0) + 2)));

    // Without a device the table empties, even though fans are still passed.
    fans.update(std::nullopt, frusNamed({"Fan1"}), std::nullopt);
    EXPECT_EQ(t.numberOfRows(), 0);
}

TEST_F(Panels, TablesPaintAPictureSelectionOnce)
{
    FanTableView fans;
    showTable(fans, 600, 64);
    fans.update("G", std::nullopt, std::nullopt);
    QCoreApplication::processEvents();
    ViewBasedTableView& ft = *fans.tableView();
    const int y = ft.rowViewportPosition(0) + 2;
    // The highlight covers equal thirds of the width from the first column's left edge to the
    // third column's right edge. For index 1 that is from third to 2 * third, and sampling three
    // pixels either side of both edges checks its bounds.
    const int third = (ft.columnViewportPosition(2) + ft.columnWidth(2) - ft.columnViewportPosition(0)) / 3;
    // The check state decides whether select() does anything: Unchecked must leave the table
    // without a selection.
    fans.select(1, Qt::Unchecked);
    EXPECT_TRUE(ft.selectedRowIndexes().empty());
    fans.select(1, Qt::Checked);
    // The fan table has a single row, so the selected row is 0 whichever fan is chosen. Which fan
    // it was can be seen only in the highlight.
    EXPECT_EQ(ft.selectedRowIndexes(), std::vector<int>{0});
    QImage first = paint(ft);
    EXPECT_FALSE(highlighted(first, QPoint(third - 3, y)));
    EXPECT_TRUE(highlighted(first, QPoint(third + 3, y)));
    EXPECT_TRUE(highlighted(first, QPoint(2 * third - 3, y)));
    EXPECT_FALSE(highlighted(first, QPoint(2 * third + 3, y)));
    // A second paint pass with the same selection, which must come out without the highlight.
    EXPECT_FALSE(highlighted(paint(ft), QPoint(third + 3, y)));
    fans.deselect();
    EXPECT_TRUE(ft.selectedRowIndexes().empty());

    PortTableView ports;
    showTable(ports, 600, 64);
    ports.select(2, Qt::Checked);  // no row yet
    // An empty port list is still enough for the row. The selection made before it existed is not
    // relied on, so select() is called again below.
    ports.update("G", LogPortInfo{}, std::nullopt);
    QCoreApplication::processEvents();
    ViewBasedTableView& pt = *ports.tableView();
    // Four columns share the width here, so index 2 begins at 2 * quarter. The point just past
    // quarter belongs to index 1 and must stay clear.
    const int quarter = (pt.columnViewportPosition(3) + pt.columnWidth(3)) / 4;
    ports.select(2, Qt::Checked);
    first = paint(pt);
    EXPECT_TRUE(highlighted(first, QPoint(2 * quarter + 3, pt.rowViewportPosition(0) + 2)));
    EXPECT_FALSE(highlighted(first, QPoint(quarter + 3, pt.rowViewportPosition(0) + 2)));
    EXPECT_FALSE(highlighted(paint(pt), QPoint(2 * quarter + 3, pt.rowViewportPosition(0) + 2)));

    SSDTableView ssds;
    showTable(ssds, 600, 260);
    ssds.update("G", std::nullopt, std::nullopt, std::nullopt);
    QCoreApplication::processEvents();
    ViewBasedTableView& st = *ssds.tableView();
    // Six columns form two groups of three, so the highlight covers half a row. select(3, 2) is
    // expected to mark row 2 in the right half only, hence the samples on both sides of the
    // middle.
    const int half = (st.columnViewportPosition(5) + st.columnWidth(5)) / 2;
    ssds.select(3, 2, Qt::Checked);
    EXPECT_EQ(st.selectedRowIndexes(), std::vector<int>{2});
    first = paint(st);
    EXPECT_TRUE(highlighted(first, QPoint(half + 3, st.rowViewportPosition(2) + 2)));
    EXPECT_FALSE(highlighted(first, QPoint(half - 3, st.rowViewportPosition(2) + 2)));
    EXPECT_FALSE(highlighted(paint(st), QPoint(half + 3, st.rowViewportPosition(2) + 2)));
}

TEST_F(Panels, PortTableColumnsShowSlotsTwoOneFourThree)
{
    PortTableView ports;
    Recorder recorder;
    ports.delegate = &recorder;
    showTable(ports, 600, 64);
    ViewBasedTableView& t = *ports.tableView();
    LogPortInfo data;
    // Slot 5 is one more than the table has columns, and it must not turn up anywhere.
    for (int slot : {1, 2, 3, 4, 5}) {
        PortInfo p;
        p.slot = slot;
        p.state = "PS_QRUN";
        p.hostname = "host" + std::to_string(slot);
        data.portinfos["tb" + std::to_string(slot)] = p;
    }
    // A port without a state gets no cell, so column 2, where slot 4 belongs, is expected to be
    // empty.
    data.portinfos["tb4"].state.reset();
    // Only the first fault may show. It is visible and its number 3 matches slot 3, which sits in
    // the last column. The others would hit slots 1 and 2 but are hidden, have no visibility set,
    // or carry the slot as a string and not as a number.
    const FaultDictionary faults{{"a", visibleFault(std::nullopt, JSONValue(3))},
                                 {"b", visibleFault(std::nullopt, JSONValue(1), false)},
                                 {"c", visibleFault(std::nullopt, JSONValue(2), std::nullopt)},
                                 {"d", visibleFault(std::nullopt, JSONValue(std::string("2")))}};
    ports.update("G", data, faults);
    QCoreApplication::processEvents();
    std::vector<std::string> hosts;
    std::vector<std::string> glyphs;
    for (int c = 0; c < 4; ++c) {
        auto* cell = dynamic_cast<ComponentTableCell*>(t.view(c, 0));
        hosts.push_back(cell ? cell->primaryLabel()->text().toStdString() : "-");
        glyphs.push_back(cell ? glyph(*cell) : "-");
    }
    EXPECT_EQ(hosts, (std::vector<std::string>{"host2", "host1", "-", "host3"}));
    EXPECT_EQ(glyphs, (std::vector<std::string>{"tbt-port", "tbt-port", "-", "button:tbt-port_err"}));
    EXPECT_EQ(t.tableColumns()[0]->title(), QStringLiteral("PORT PAIRS"));
    for (int c = 1; c < 4; ++c)
        EXPECT_TRUE(t.tableColumns()[size_t(c)]->title().isEmpty());
    pressAt(t, cellCentre(t, 1, 0));
    EXPECT_EQ(recorder.items, (std::vector<std::pair<ComponentKind, int>>{{ComponentKind::port, 1}}));
    ports.update(std::nullopt, data, faults);
    EXPECT_EQ(t.numberOfRows(), 0);
}

TEST_F(Panels, SSDTableGroupsSizesAndLifespans)
{
    SSDTableView ssds;
    Recorder recorder;
    ssds.delegate = &recorder;
    showTable(ssds, 600, 260);
    ViewBasedTableView& t = *ssds.tableView();
    LogFRU frus;
    LogPortInfo ports;
    // The size is read from the last non-empty part between dashes: "QS-G4-2T" gives "2 TB",
    // "QS-G4-960G" gives "960 GB", and the trailing dash of "QS-G4-4T-" is ignored. "ABC" has no
    // size form and is shown unchanged. Dashes alone or an empty string give no label.
    const char* parts[] = {"QS-G4-2T", "QS-ABC", "QS-G4-4T-", "QS-G4-960G", "---", ""};
    for (int s = 1; s <= 12; ++s) {
        const std::string name = "SSD" + std::to_string(s);
        frus.frus[name] = {};
        PortInfo p;
        p.name = name;
        p.slot = s;
        p.pn = s <= 6 ? std::optional<std::string>(parts[s - 1]) : std::nullopt;
        // The picture runs opposite to the use: 0 used gives ssd_100, 101 stops at ssd_000, and
        // 40, which SSD 7 has, gives ssd_075. SSD 3 has no value and so gets no lifespan picture.
        p.sm_used = s == 1 ? 0 : s == 2 ? 101 : s == 3 ? std::optional<int64_t>() : 40;
        ports.portinfos[name] = p;
    }
    // Six rows in two groups hold twelve SSDs, so a thirteenth has no place and must be left out.
    frus.frus["SSD13"] = {};
    ssds.update("G", FaultDictionary{{"a", visibleFault("SSD9")}}, frus, ports);
    QCoreApplication::processEvents();
    // SSDs are ordered by number, so SSD 10 follows SSD 9. The fan table's plain string order
    // would put it right after SSD 1.
    EXPECT_EQ(cellNames(t, 0, 6), (std::vector<std::string>{"SSD 1", "SSD 2", "SSD 3", "SSD 4", "SSD 5", "SSD 6"}));
    EXPECT_EQ(cellNames(t, 3, 6), (std::vector<std::string>{"SSD 7", "SSD 8", "SSD 9", "SSD 10", "SSD 11", "SSD 12"}));
    std::vector<std::string> sizes;
    for (int r = 0; r < 6; ++r) {
        auto* cell = t.view(1, r);
        auto* label = cell ? cell->findChild<QLabel*>() : nullptr;
        sizes.push_back(label ? label->text().toStdString() : "-");
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"2 TB", "ABC", "4 TB", "960 GB", "-", "-"}));
    EXPECT_FALSE(t.view(4, 0));  // no part number
    const auto lifespan = [&](int column, int row) {
        auto* cell = dynamic_cast<QuivenTableCellLifespanView*>(t.view(column, row));
        return cell ? imageName(cell->lifespanView()->image()).toStdString() : "-";
    };
    EXPECT_EQ(lifespan(2, 0), "ssd_100");
    EXPECT_EQ(lifespan(2, 1), "ssd_000");
    EXPECT_EQ(lifespan(2, 2), "-");
    EXPECT_EQ(lifespan(5, 0), "ssd_075");
    EXPECT_EQ(glyph(*dynamic_cast<ComponentTableCell*>(t.view(3, 2))), "button:exclamationmark.triangle.fill");

    // The right group counts on from 6, so row 4 there is index 10, which is SSD 11. The press is
    // on the lifespan column, which shows that any column of a group stands for its SSD.
    pressAt(t, cellCentre(t, 5, 4));
    pressAt(t, cellCentre(t, 0, 0));
    EXPECT_EQ(recorder.items, (std::vector<std::pair<ComponentKind, int>>{{ComponentKind::ssd, 10}, {ComponentKind::ssd, 0}}));

    // Fewer names than cells: the cells without a name stay empty; the size and life still show.
    frus.frus.clear();
    for (const char* n : {"SSD10", "SSD2"})
        frus.frus[n] = {};
    // An empty dictionary is a fault log without faults, and the SSDs show. The nullopt further
    // down means there is no log: the six rows remain but their cells are empty.
    ssds.update("G", FaultDictionary{}, frus, ports);
    QCoreApplication::processEvents();
    EXPECT_EQ(cellNames(t, 0, 3), (std::vector<std::string>{"SSD 2", "SSD 10", "-"}));
    EXPECT_EQ(cellNames(t, 3, 1), std::vector<std::string>{"-"});
    EXPECT_TRUE(t.view(1, 0));
    // Without a fault log no SSD shows.
    ssds.update("G", std::nullopt, frus, ports);
    QCoreApplication::processEvents();
    EXPECT_EQ(t.numberOfRows(), 6);
    EXPECT_FALSE(t.view(0, 0) || t.view(1, 0) || t.view(2, 0));
}

}  // namespace status_panels_test

namespace status_panels_test {

TEST_F(Panels, AnOnSwitchReadsStrongerThanAnOffOneOnTheDarkTab)
{
    // Relative luminance as WCAG defines it: each sRGB channel is made linear first and then
    // weighted, green the most. Black gives 0 and white gives 1.
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The lighter colour always goes on top, so the order of the arguments does not matter. The
    // ratio runs from 1 for equal colours to 21 for white on black, which is 1.05 / 0.05.
    const auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const QColor tab = QApplication::palette().color(QPalette::Window);
    double trackContrast[2] = {};
    for (bool on : {false, true}) {
        QWidget panel;
        // Makes the panel paint its own background from the palette, so the switch is pictured on
        // the same Window colour that the contrast is measured against.
        panel.setAutoFillBackground(true);
        auto* toggle = new SettingSwitch(&panel);
        toggle->setChecked(on);
        panel.resize(60, 30);
        toggle->move(10, 4);
        toggle->resize(toggle->sizeHint());
        panel.show();
        // The knob's spring has come to rest.
        QElapsedTimer rest;
        // The wait is by the clock, with 100 ms to spare. A picture taken while the knob is still
        // moving could have it over the sampled point.
        rest.start();
        while (rest.elapsed() < springDurationMs + 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage shot = panel.grab().toImage();
        // The track beside the knob: left of centre when on, right of it when off.
        const QPoint at = toggle->mapTo(&panel, QPoint(on ? 8 : toggle->width() - 8, toggle->height() / 2));
        // The point is in logical pixels, while grab() returns device pixels, so it is scaled by
        // the picture's ratio. The bool serves as the index: 0 is off and 1 is on.
        trackContrast[on] = contrast(shot.pixelColor(at * shot.devicePixelRatio()), tab);
        save(panel, on ? "switch-on" : "switch-off");
    }
    EXPECT_GE(trackContrast[1], 3.0);
    // The off track has no minimum of its own. It only has to stand out less than the on track.
    EXPECT_GT(trackContrast[1], trackContrast[0]);
}

}  // namespace status_panels_test

// The enclosure picture and the click road through the real driver client against the stand-in:
// the buttons' corners, presses and outside selections; the looks the status scenario gives
// them (Fan2 and the orphaned SSD5 faulted, the port to "studio-mac" stopped); a click on a
// button selecting its cell and a click on a cell its button; the resilver spinner through a
// suspend, a resume and the scrub's end; and the tab's pictures.
#include "StatusFixture.h"

#include "driverclient/DriverClient.h"
#include "platform/oslog/OSLog.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/table/QuivenTableCellLifespanView.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/ViewBasedTableView.h"
#include "ui/status/views/ComponentTableView.h"
#include "ui/status/views/DeviceImageView.h"
#include "ui/status/views/FanTableView.h"
#include "ui/status/views/PortTableView.h"
#include "ui/status/views/SSDTableView.h"
#include "support/LayoutFaults.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPushButton>

namespace status_picture_test {

using namespace quiven;
using namespace status_test;
using nlohmann::json;

namespace {

// A button without a picture gives "-", so a missing image shows up as a readable mismatch in a
// comparison and not as a null dereference.
std::string shown(const DeviceViewButton& b) { return b.shownImage() ? b.shownImage()->name().toStdString() : "-"; }

// Lists the buttons of one type in the order the view holds them. The suffixes are added in a
// fixed order, " off" before " on", so a disabled and unchecked port reads "tbt-port off" and an
// enabled, checked one "tbt-port on".
std::vector<std::string> looks(const DeviceImageView& view, DeviceViewButtonType type)
{
    std::vector<std::string> out;
    for (const DeviceViewButton* b : view.buttons())
        if (b->config.type == type)
            out.push_back(shown(*b) + (b->isEnabled() ? "" : " off") + (b->isChecked() ? " on" : ""));
    return out;
}

// Null both when the table has no view at this place and when the view there is of another class,
// because dynamic_cast passes null through. Tests use the null to check that a cell is absent.
ComponentTableCell* cellAt(ComponentTableView& table, int column, int row)
{
    return dynamic_cast<ComponentTableCell*>(table.tableView()->view(column, row));
}

// The order of the checks is the answer: a spinner counts before a fault button, and a fault
// button before the plain status picture. It asks isHidden(), not isVisible(), so the result does
// not depend on whether the parents are on screen.
std::string cellGlyph(ComponentTableCell* cell)
{
    if (!cell)
        return "-";
    if (!cell->resilverProgressSpinner()->isHidden())
        return "spinner";
    if (!cell->faultButton()->isHidden())
        return "button";
    return cell->faultImage()->image() ? cell->faultImage()->image()->name().toStdString() : "none";
}

// Returns -2 when the row has no ColumnHighlightRowView, so a missing row cannot be mistaken for
// column 0 or a higher one.
int clickedColumn(ComponentTableView& table, int row)
{
    auto* r = dynamic_cast<ColumnHighlightRowView*>(table.tableView()->rowView(row));
    return r ? r->clickedColumn : -2;
}

// The tab's picture taken at once, so a table's column highlight, drawn in the next drawing
// only, is in it.
void saveNow(QWidget& widget, const char* name)
{
    // The layout check runs on the widget before it is drawn. The ASSERTs below leave only this
    // helper: the calling test goes on, though it is marked as failed.
    quiven::test::checkLayout(widget, name);
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString::fromStdString((shots() / (std::string(name) + ".png")).string())));
}

class PictureAlone : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureWidgetsApplication(); }
};

class Studio : public StatusFixture {
protected:
    // Brings the tab to the enclosure with its full set of buttons: 12 SSDs, 3 fans and 4 ports
    // make the 19 waited for. A failed wait is an EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    StatusController& studio()
    {
        // The predicate holds at once, so the wait for the right device is left to the condition
        // below, after the selection has been made.
        auto& c = open([](const StatusController&) { return true; });
        c.setCurrentlyDisplayed(kDorvex);
        EXPECT_TRUE(waitUntil([&] { return showing(c, std::string(kDorvex)) && c.deviceImageView->buttons().size() == 19; }));
        // The refreshes of the tab's appearance rebuild the buttons; let them end.
        settleFades();
        return c;
    }
};

// Loads the scenario file as it is, with both devices attached from the start, for the picture of
// an enclosure without the faults the other tests look for.
class DefaultStudio : public StatusFixture {
protected:
    json scenarioFor() const override { return sim::loadScenario(sim::scenarioPath()); }
    std::vector<std::string> attachedAtStart() const override { return {kDorvex, kTessuk}; }
};

class NoDevicePicture : public StatusFixture {
protected:
    json scenarioFor() const override
    {
        // Empties the device list while the scenario is being built, so there is nothing to attach
        // and the tab has to show its view for no device.
        return statusScenario([](json& s) { s["devices"] = json::array(); });
    }
};

}  // namespace

// Drives the picture with no controller and no device, so every change of look below comes from
// the view and its buttons alone.
TEST_F(PictureAlone, ButtonsPressAndSelect)
{
    DeviceImageView view;
    view.resize(140, 224);
    view.setButtons(dorvexButtonConfigs());
    ASSERT_EQ(view.buttons().size(), 19u);
    // Indexes count from 0: SSD 7 is the eighth drive and the second in the right-hand column,
    // since 0 to 5 stand on the left and 6 to 11 on the right.
    EXPECT_EQ(view.button(DeviceViewButtonType::ssd, 7)->geometry(), QRect(80, 59, 51, 16));
    EXPECT_EQ(view.button(DeviceViewButtonType::port, 3)->geometry(), QRect(105, 197, 16, 22));
    EXPECT_FALSE(view.button(DeviceViewButtonType::ssd, 12));
    // New buttons start disabled and unchecked. The steps below enable the SSDs and fans only and
    // leave the ports disabled, so that both branches of selectButton get a run.
    for (const DeviceViewButton* b : view.buttons())
        EXPECT_FALSE(b->isEnabled() || b->isChecked());

    // A fault changes the look of a button that is still disabled. Index 2 takes the left-hand
    // picture and index 8 the right-hand one.
    view.setFault(DeviceViewButtonType::ssd, 2, true);
    EXPECT_EQ(shown(*view.button(DeviceViewButtonType::ssd, 2)), "ssd-l_fail");
    view.setFault(DeviceViewButtonType::ssd, 8, true);
    EXPECT_EQ(shown(*view.button(DeviceViewButtonType::ssd, 8)), "ssd-r_fail");
    view.setFault(DeviceViewButtonType::ssd, 12, true);  // no such button: nothing

    // QAbstractButton::click() does nothing on a disabled button, so the clicks below need this
    // first.
    view.setEnabled(DeviceViewButtonType::ssd, true);
    view.setEnabled(DeviceViewButtonType::fan, true);
    view.button(DeviceViewButtonType::ssd, 2)->click();
    EXPECT_EQ(shown(*view.button(DeviceViewButtonType::ssd, 2)), "ssd-l_fail-sel");
    // Clicking another button takes the check from the first one: at most one of the enabled
    // buttons is on at a time.
    view.button(DeviceViewButtonType::ssd, 7)->click();
    EXPECT_FALSE(view.button(DeviceViewButtonType::ssd, 2)->isChecked());
    EXPECT_TRUE(view.button(DeviceViewButtonType::ssd, 7)->isChecked());
    EXPECT_EQ(shown(*view.button(DeviceViewButtonType::ssd, 7)), "ssd-r-sel");

    // From outside: an enabled button flips and the other enabled ones go off; a disabled one is
    // forced off and the disabled ones keep their state.
    view.button(DeviceViewButtonType::port, 0)->setChecked(true);
    // Before this call SSD 7 is on and enabled, and port 0 is on but disabled. Afterwards fan 2 is
    // on, SSD 7 is off and port 0 is untouched.
    view.selectButton(DeviceViewButtonType::fan, 2);
    EXPECT_TRUE(view.button(DeviceViewButtonType::fan, 2)->isChecked());
    EXPECT_FALSE(view.button(DeviceViewButtonType::ssd, 7)->isChecked());
    EXPECT_TRUE(view.button(DeviceViewButtonType::port, 0)->isChecked());
    // The same selection again flips the enabled button back off, so selecting twice from outside
    // is a toggle.
    view.selectButton(DeviceViewButtonType::fan, 2);
    EXPECT_FALSE(view.button(DeviceViewButtonType::fan, 2)->isChecked());
    view.selectButton(DeviceViewButtonType::port, 0);
    EXPECT_FALSE(view.button(DeviceViewButtonType::port, 0)->isChecked());
    // An index without a button has to be passed over quietly; getting past this call is the whole
    // check.
    view.selectButton(DeviceViewButtonType::ssd, 13);

    // The second check looks at the child widgets themselves. No events are processed in between,
    // so buttons that were only dropped from the list, or only scheduled for deletion, would still
    // be found.
    view.setButtons({});
    EXPECT_TRUE(view.buttons().empty());
    EXPECT_TRUE(view.findChildren<DeviceViewButton*>().empty());
}

TEST_F(Studio, ScenarioLooksInPictureAndTables)
{
    StatusController& c = studio();
    DeviceImageView& picture = *c.deviceImageView;
    EXPECT_EQ(picture.backgroundImageView()->image()->name(), QStringLiteral("chassis"));
    EXPECT_EQ(looks(picture, DeviceViewButtonType::fan), (std::vector<std::string>{"fan", "fan_fail", "fan"}));
    const auto ssd = looks(picture, DeviceViewButtonType::ssd);
    // Index 4 is SSD5 and has to be tested before the split at 6, because it stands in the left
    // column too. So 0 to 3 and 5 expect "ssd-l", and 6 to 11 "ssd-r".
    for (size_t i = 0; i < ssd.size(); ++i)
        EXPECT_EQ(ssd[i], i == 4 ? "ssd-l_fail" : i < 6 ? "ssd-l" : "ssd-r") << i;
    // Slot 1 (this host, running) on button 2; slot 3 ("studio-mac", linking) on button 4, off.
    EXPECT_EQ(looks(picture, DeviceViewButtonType::port),
              (std::vector<std::string>{"tbt-port off", "tbt-port", "tbt-port off", "tbt-port off"}));
    EXPECT_EQ(picture.button(DeviceViewButtonType::port, 1)->geometry().x(), 49);
    EXPECT_FALSE(c.productName->isHidden());

    // The fan table has one row and its column is the fan's index, so column 1 is the faulted
    // Fan2.
    EXPECT_EQ(cellGlyph(cellAt(*c.fanTableView, 1, 0)), "button");
    EXPECT_EQ(cellGlyph(cellAt(*c.fanTableView, 0, 0)), "status_ok");
    // The SSD table folds the drives into two blocks of six: index i stands in row i % 6, in
    // column 0 for the first six and in column 3 for the rest. SSD5, index 4, is therefore row 4
    // of column 0.
    EXPECT_EQ(cellGlyph(cellAt(*c.ssdTableView, 0, 4)), "button");
    EXPECT_EQ(cellAt(*c.ssdTableView, 0, 4)->name(), "SSD5");
    EXPECT_EQ(cellGlyph(cellAt(*c.ssdTableView, 0, 3)), "status_ok");
    ASSERT_TRUE(cellAt(*c.portTableView, 3, 0));
    EXPECT_EQ(cellAt(*c.portTableView, 3, 0)->primaryLabel()->text(), QStringLiteral("studio-mac"));
    EXPECT_EQ(cellGlyph(cellAt(*c.portTableView, 3, 0)), "tbt-port_off");
    EXPECT_EQ(cellGlyph(cellAt(*c.portTableView, 1, 0)), "tbt-port");
    EXPECT_FALSE(cellAt(*c.portTableView, 0, 0));  // slot 2: no host, no state
    auto* size = c.ssdTableView->tableView()->view(1, 0);
    ASSERT_TRUE(size && size->findChild<QLabel*>());
    EXPECT_EQ(size->findChild<QLabel*>()->text(), QStringLiteral("8 TB"));
    // The scenario's wear: 2, 30, 55, 80, 101 and 0 percent used in slots 1 to 6.
    std::vector<std::string> life;
    for (int r = 0; r < 6; ++r) {
        auto* cell = dynamic_cast<QuivenTableCellLifespanView*>(c.ssdTableView->tableView()->view(2, r));
        life.push_back(cell && cell->lifespanView()->image() ? cell->lifespanView()->image()->name().toStdString() : "-");
    }
    // The expected pictures fit what is left, rounded up to a quarter: 98 to 100, 70 to 75, 45 to
    // 50 and 20 to 25. Wear of 101 percent, past the end of the scale, gives the empty picture.
    EXPECT_EQ(life, (std::vector<std::string>{"ssd_100", "ssd_075", "ssd_050", "ssd_025", "ssd_000", "ssd_100"}));
}

TEST_F(Studio, TheClickRoadRunsBothWays)
{
    StatusController& c = studio();
    DeviceImageView& picture = *c.deviceImageView;
    DeviceViewButton* ssd8 = picture.button(DeviceViewButtonType::ssd, 7);
    // A fan is selected first so that the SSD click after it has something to clear in another
    // table.
    picture.button(DeviceViewButtonType::fan, 0)->click();
    EXPECT_EQ(c.fanTableView->tableView()->selectedRowIndexes(), std::vector<int>{0});
    ssd8->click();
    EXPECT_TRUE(ssd8->isChecked());
    EXPECT_FALSE(picture.button(DeviceViewButtonType::fan, 0)->isChecked());
    EXPECT_TRUE(c.fanTableView->tableView()->selectedRowIndexes().empty());
    EXPECT_TRUE(c.portTableView->tableView()->selectedRowIndexes().empty());
    EXPECT_EQ(c.ssdTableView->tableView()->selectedRowIndexes(), std::vector<int>{1});
    // Row 1 holds both SSD2 and SSD8, so the row alone does not tell which drive was clicked;
    // column 3 says it is the right-hand one.
    EXPECT_EQ(clickedColumn(*c.ssdTableView, 1), 3);
    ssd8->click();
    EXPECT_FALSE(ssd8->isChecked());
    for (ComponentTableView* t : std::initializer_list<ComponentTableView*>{c.fanTableView, c.ssdTableView, c.portTableView})
        EXPECT_TRUE(t->tableView()->selectedRowIndexes().empty());

    // A cell's click goes to the picture and comes back as a selection.
    c.componentItemClicked(ComponentKind::fan, 2);
    EXPECT_TRUE(picture.button(DeviceViewButtonType::fan, 2)->isChecked());
    EXPECT_EQ(c.fanTableView->tableView()->selectedRowIndexes(), std::vector<int>{0});
    EXPECT_EQ(clickedColumn(*c.fanTableView, 0), 2);
    // With the fans disabled, the same cell click takes the forced-off path: the button loses its
    // check and the table its selected row.
    picture.setEnabled(DeviceViewButtonType::fan, false);
    c.componentItemClicked(ComponentKind::fan, 2);
    EXPECT_FALSE(picture.button(DeviceViewButtonType::fan, 2)->isChecked());
    EXPECT_TRUE(c.fanTableView->tableView()->selectedRowIndexes().empty());
    c.componentItemClicked(ComponentKind::port, 1);
    EXPECT_TRUE(picture.button(DeviceViewButtonType::port, 1)->isChecked());
    EXPECT_EQ(clickedColumn(*c.portTableView, 0), 1);

    // Selects the drive once more for the picture, after the port click has taken the selection
    // away.
    picture.button(DeviceViewButtonType::ssd, 7)->click();
    saveNow(c, "studio-ssd8");
}

TEST_F(Studio, OnlyTheResilveredSSDSpinsWhileTheScrubRuns)
{
    StatusController& c = studio();
    // Walks the two name columns, 0 and 3, over six rows each, so the names come out from SSD1 to
    // SSD12. A cell with a spinner but no name gives "?".
    const auto spinning = [&] {
        std::vector<std::string> out;
        for (int col : {0, 3})
            for (int r = 0; r < 6; ++r)
                if (cellGlyph(cellAt(*c.ssdTableView, col, r)) == "spinner")
                    out.push_back(cellAt(*c.ssdTableView, col, r)->name().value_or("?"));
        return out;
    };
    const std::vector<std::string> ssd12{"SSD12"};
    ASSERT_TRUE(waitUntil([&] { return spinning() == ssd12; })) << spinning().size();
    save(c, "studio-faults");
    // The outer optional says whether the completion has run, the inner one holds its error. An
    // empty outer value is a timeout, and a filled inner one means that the device refused the
    // call.
    const auto wait = [](std::function<void(ErrorCompletion)> call) {
        std::optional<std::optional<LocalizedError>> done;
        call([&](std::optional<LocalizedError> e) { done = std::move(e); });
        EXPECT_TRUE(waitUntil([&] { return done.has_value(); }));
        EXPECT_FALSE(done && *done);
    };
    wait([&](ErrorCompletion k) { client->suspendJobOnDevice(kDorvex, 1, std::move(k)); });
    EXPECT_TRUE(waitUntil([&] { return spinning().empty(); }));
    EXPECT_EQ(cellGlyph(cellAt(*c.ssdTableView, 3, 5)), "status_ok");
    wait([&](ErrorCompletion k) { client->resumeJobOnDevice(kDorvex, 1, std::move(k)); });
    EXPECT_TRUE(waitUntil([&] { return spinning() == ssd12; }));
    ASSERT_EQ(harness->control({{"op", "jobs.tick"}, {"ms", uint64_t(120000)}}).value("result", -1), 0);
    EXPECT_TRUE(waitUntil([&] { return spinning().empty(); }));
}

TEST_F(Studio, AHostPortKeyUnlikeItsNameIsTakenByItsKeyAndReportedOnce)
{
    StatusController& c = studio();
    // The tab's start-up refreshes read the page again; they end before the injected page goes in.
    quiet(*tab);
    platform::oslog::ScopedCapture log;
    json page = json::object();
    for (int s = 1; s <= 12; ++s)
        page["SSD" + std::to_string(s)] = {{"name", "SSD" + std::to_string(s)}, {"slot", s}, {"pn", "QS-G4-8T"}, {"sm_used", 1}};
    // Now the entries under the keys SSD3 and SSD9 both carry the name SSD9, so anything that went
    // by the name would take one drive for the other.
    page["SSD3"]["name"] = "SSD9";
    page["SSD4"]["loop"] = true;
    // The page answers every read from now on, so that the tab's own refreshes, which race the
    // test's, cannot take it first or read the device's page over it.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"device", kDorvex}, {"type", "page"}, {"lid", 0xD8},
                                {"text", page.dump()}, {"reads", uint64_t(1000000)}})
                  .value("result", -1),
              0);
    std::optional<std::optional<LocalizedError>> done;
    client->refresh(std::string(kDorvex), false, false, [&](std::optional<LocalizedError> e) { done = std::move(e); });
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(waitUntil([&] {
        auto ports = client->getHostPortInfoForDevice(kDorvex);
        return ports && ports->portinfos["SSD3"].name == std::optional<std::string>("SSD9");
    }));
    // Shown twice on purpose: the difference must not be reported again for the second showing.
    c.showDevice();
    c.showDevice();
    // The capture began before the page was injected, so reports from the tab's own refreshes
    // count as well, and the total must still be one.
    size_t reports = 0;
    for (const auto& r : log.records())
        reports += r.message.find("host port key SSD3 differs from its name SSD9") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1u);
    // Still an SSD button like the others, marked by the faults of its key.
    EXPECT_EQ(shown(*c.deviceImageView->button(DeviceViewButtonType::ssd, 2)), "ssd-l");
    EXPECT_EQ(shown(*c.deviceImageView->button(DeviceViewButtonType::ssd, 4)), "ssd-l_fail");
}

TEST_F(Studio, ThePortableShowsItsPictureWithoutButtons)
{
    StatusController& c = studio();
    c.setCurrentlyDisplayed(kTessuk);
    ASSERT_TRUE(waitUntil([&] { return showing(c, std::string(kTessuk)); }));
    EXPECT_EQ(c.deviceImageView->backgroundImageView()->image()->name(), QStringLiteral("tessuk"));
    EXPECT_TRUE(c.deviceImageView->buttons().empty());
    // Read while the fade is still running; after settleFades() there is no transition left to
    // name.
    EXPECT_EQ(c.deviceImageView->runningTransition(), QStringLiteral("deviceImageFade"));
    settleFades();
    EXPECT_TRUE(c.deviceImageView->runningTransition().isEmpty());
    save(*c.deviceImageView, "field-picture");
}

TEST_F(NoDevicePicture, TheChassisWithEveryButtonDisabled)
{
    // The buttons are made and disabled even though the picture itself stays hidden, so they can
    // be checked without anything on screen.
    auto& c = open([](const StatusController& c) { return c.viewToDisplay().has_value(); });
    ASSERT_EQ(c.deviceImageView->buttons().size(), 19u);
    for (const DeviceViewButton* b : c.deviceImageView->buttons())
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(c.productName->isHidden());
    EXPECT_TRUE(c.deviceImageView->isHidden());
}

TEST_F(DefaultStudio, HealthyPicture)
{
    auto& c = open([](const StatusController&) { return true; });
    c.setCurrentlyDisplayed(kDorvex);
    // Waits for the first fan cell as well, so that the saved picture does not catch an empty
    // table.
    ASSERT_TRUE(waitUntil([&] { return showing(c, std::string(kDorvex)) && cellAt(*c.fanTableView, 0, 0); }));
    settleFades();
    save(c, "studio-healthy");
}

}  // namespace status_picture_test

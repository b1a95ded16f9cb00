// The portable model's part of the Status tab offscreen, through the real driver client against
// the stand-in's status scenario: the storage and cooling tables, the panel header style, and
// the battery and tracking, activity indicator and label light panels with their models (what a
// load shows, what reaches the device and when, failures and put-backs, the panels' places and
// their rebuilding for another device). Pictures go to the build's ui-shots/status/.
#include "StatusFixture.h"

#include "driverclient/DriverClient.h"
#include "foundation/gui/QuivenFont.h"
#include "platform/oslog/OSLog.h"
#include "ui/faults/FaultViewController.h"
#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/table/QuivenTableCellLifespanView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderCell.h"
#include "ui/kit/table/ViewBasedTableView.h"
#include "ui/status/SettingPanelModels.h"
#include "ui/status/views/ActivityStatusView.h"
#include "ui/status/views/ComponentTableCell.h"
#include "ui/status/views/PanelHeader.h"
#include "ui/status/views/RudevuTableView.h"
#include "ui/status/views/SettingSwitch.h"
#include "ui/status/views/SidelightStatusView.h"
#include "ui/status/views/StorageTableView.h"
#include "ui/status/views/TrackingStatusView.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace status_portable_test {

using namespace quiven;
using namespace status_test;
using nlohmann::json;

namespace {

// A third device that is not attached at the start. The last test plugs it in to see the panels
// change from one portable to another.
constexpr const char* kTrail = "5A10C3E2D4B60004-00A0B1-0000DE0004";

// The unit has no default, so each caller has to name it or pass nullopt. A fault made from the
// unit alone is visible, which is what the tables need in order to mark a cell.
FaultInfo faultOf(std::optional<std::string> fru, std::optional<bool> visible = true, const char* event = "unit.fail")
{
    FaultInfo f;
    f.event = event;
    f.fru = std::move(fru);
    f.visible = visible;
    return f;
}

QString shownImage(const std::optional<kit::Image>& image) { return image ? image->name() : QStringLiteral("-"); }

// Looks at row 0 because the storage and cooling tables each show a single row. The result is null
// if the cell is missing or of another class.
ComponentTableCell* componentCell(ViewBasedTableView& table, int column)
{
    return dynamic_cast<ComponentTableCell*>(table.view(column, 0));
}

// A missing cell counts as unmarked, so a test that expects false should first make sure the cell
// is there.
bool marked(ComponentTableCell* cell) { return cell && !cell->faultButton()->isHidden(); }

// Gives "no cell" when column 1 holds no lifespan cell and "-" when the cell has no picture, so
// the two failures can be told apart.
std::string lifespanImage(ViewBasedTableView& table)
{
    auto* cell = dynamic_cast<QuivenTableCellLifespanView*>(table.view(1, 0));
    return cell ? shownImage(cell->lifespanView()->image()).toStdString() : "no cell";
}

// The used figure is optional because a port may be listed without one, a case the storage table
// has to survive.
PortInfo port(int64_t slot, std::optional<int64_t> used)
{
    PortInfo p;
    p.slot = slot;
    p.sm_used = used;
    return p;
}

// A line of the category "general" with the text and, after it, the error's own text.
bool loggedInGeneral(const platform::oslog::ScopedCapture& log, const std::string& text)
{
    // "[general] " is 10 characters long, so the message must be longer than its start, those 10
    // and the text together. A line that stops right after "failed: " gives false, because the
    // error's own text is then missing. The first match decides.
    for (const auto& r : log.records())
        if (const size_t at = r.message.find("[general] " + text); at != std::string::npos)
            return r.message.size() > at + 10 + text.size();
    return false;
}

// For tables and labels fed by hand: only the widgets application is needed, no driver client and
// no device.
class Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureWidgetsApplication(); }
};

// A timer of the test's own: the actions wait until the test runs them.
struct ManualTimer {
    // Actions in the order they were scheduled. Tests read its size to see how many writes a click
    // has put off, and an empty list shows that none was.
    std::vector<std::function<void()>> waiting;
    PanelTimer timer()
    {
        // The delay is dropped and only the action kept. The returned function points at this
        // object, so nothing may schedule through it once the object is gone.
        return [this](std::chrono::milliseconds, std::function<void()> action) { waiting.push_back(std::move(action)); };
    }
    void runAll()
    {
        // The list is taken out before it is run, so an action that schedules another one adds it
        // to the next round and does not change the vector being walked.
        auto actions = std::move(waiting);
        waiting.clear();
        for (auto& a : actions)
            a();
    }
};

// The tab over the status scenario, with the fault window's scene registered.
class Portable : public StatusFixture {
protected:
    static void SetUpTestSuite()
    {
        StatusFixture::SetUpTestSuite();
        FaultViewController::registerScene();
    }
    // The order matters: windows opened over the tab close first, then pending work of the panels
    // ends, then the test's models and callback go, and only then does the base class take down
    // what they use.
    void TearDown() override
    {
        // sheets() returns a list of its own, so closing a window does not disturb this loop.
        for (QDialog* d : sheets())
            kit::endSheet(d, 0);
        QCoreApplication::processEvents();
        // Writes and reads the panels started end before the client goes.
        if (tab && tab->trackingStatusViewModel)
            waitUntil([this] { return tab->trackingStatusViewModel->pendingOperations() == 0; }, 10000);
        // These are the models handed to keep(). The tab does not know them, so nobody else waits
        // for their work.
        for (auto& m : models)
            waitUntil([&] { return m->pendingOperations() == 0; }, 10000);
        models.clear();
        // The callback holds a pointer to this fixture and would otherwise outlive it in the
        // client.
        if (changeCallback && client)
            client->removeCallback("status-portable-test");
        StatusFixture::TearDown();
    }

    // Opens the tab on the first call and reuses it afterwards, so one test can go from device to
    // device. It hides the base class's function of the same name, which is why the wait names
    // StatusFixture in full.
    StatusController& showing(const char* fguid)
    {
        if (!tab)
            open([](const StatusController&) { return true; });
        StatusController& c = *tab;
        c.setCurrentlyDisplayed(std::string(fguid));
        EXPECT_TRUE(waitUntil([&] { return StatusFixture::showing(c, std::string(fguid)); }));
        quiet(*tab);
        return c;
    }
    // The tab on Field, its panels loaded, the tracking model's delays run by the timer.
    std::shared_ptr<TrackingStatusViewModel> fieldTracking(ManualTimer& timer)
    {
        StatusController& c = showing(kTessuk);
        // The first load has to end before the timer is exchanged, so that what the manual timer
        // collects afterwards comes from the test's own steps.
        panelsQuiet(c);
        auto m = c.trackingStatusViewModel;
        m->timer = timer.timer();
        return m;
    }
    // Until the panel models have nothing under way.
    void panelsQuiet(StatusController& c)
    {
        // No pending operations is also true before the first load has begun, so the loaded flag
        // is asked for too. The tracking model must be there, while a missing activity or label
        // light panel counts as quiet.
        ASSERT_TRUE(waitUntil([&] {
            return c.trackingStatusViewModel && c.trackingStatusViewModel->didLoadBatteryState() &&
                   c.trackingStatusViewModel->pendingOperations() == 0 &&
                   (!c.activityStatusView || c.activityStatusView->model()->pendingOperations() == 0) &&
                   (!c.sidelightStatusView || c.sidelightStatusView->model()->pendingOperations() == 0);
        }));
    }
    template <class Model>
    void idle(const std::shared_ptr<Model>& m)
    {
        ASSERT_TRUE(waitUntil([&] { return m->pendingOperations() == 0; }));
    }

    // The values of Set Features writes of the feature since the request log was cleared.
    std::vector<uint32_t> writesOf(uint8_t feature, const std::string& fguid = kTessuk) const
    {
        // Opcode 0x09 carries the feature in the low byte of its first logged word and the value
        // in the second. The mask drops the upper bits of that word, which are not part of the
        // feature's number.
        std::vector<uint32_t> out;
        for (const auto& r : requestsOf(0x09))
            if ((r.cdw[0] & 0xFF) == feature && r.fguid == fguid)
                out.push_back(r.cdw[1]);
        return out;
    }
    std::vector<uint32_t> settingWrites(const std::string& fguid = kTessuk) const
    {
        // Packs feature and value into one number: feature 0xD3 written with 1 becomes 0xD301. The
        // list is grouped by feature, battery then activity then sidelight, and does not tell in
        // which order the writes arrived.
        std::vector<uint32_t> out;
        for (uint8_t f : {0xD3, 0xD5, 0xD9})
            for (uint32_t v : writesOf(f, fguid))
                out.push_back(f << 8 | v);
        return out;
    }
    size_t pageReads(uint8_t lid) const
    {
        // Opcode 0x02 reads a log page whose number is the low byte of the first word, so a
        // comparison adds 1 for each read of that page.
        size_t n = 0;
        for (const auto& r : requestsOf(0x02))
            n += (r.cdw[0] & 0xFF) == lid;
        return n;
    }
    // Until the stand-in has received nothing new for a while (bounded): for the driver
    // client's own reads after an attach, without asking for more as settle() does.
    void deviceQuiet()
    {
        // Compares the number of logged requests every 300 ms and returns as soon as two counts in
        // a row agree. A device that keeps receiving requests ends in a failure after 20 seconds
        // and not in an endless loop.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (size_t seen = harness->requests().all().size(); std::chrono::steady_clock::now() < bound;) {
            // A condition that is never true turns waitUntil into a plain pause of the given
            // length.
            waitUntil([] { return false; }, 300);
            const size_t now = harness->requests().all().size();
            if (now == seen)
                return;
            seen = now;
        }
        ADD_FAILURE() << "the device never went quiet";
    }
    // Takes the fault's description without the operation name and adds it to a copy. On a refusal
    // the message shows the description as the test gave it.
    void inject(const json& spec)
    {
        json op = spec;
        op["op"] = "inject";
        ASSERT_EQ(harness->control(op).value("result", -1), 0) << spec.dump();
    }
    // The device's record in the stand-in's state.
    json deviceState(const std::string& fguid) const
    {
        // A device that is not found gives a null value. Its fields then read as null too, equal
        // to neither true nor false, so the comparisons in the tests fail.
        const json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                return d;
        return {};
    }
    // Counts the driver client's changes from now on.
    void countChanges()
    {
        // May be called several times: the callback is registered the first time only, and later
        // calls just start the count again.
        changes = 0;
        if (!changeCallback) {
            changeCallback = true;
            // Keeps the kind of the last change beside the count, so a failed check can say what
            // came in unexpectedly.
            client->addCallback("status-portable-test", [this](DriverChange change) {
                lastChange = int(change);
                ++changes;
            });
            // A newcomer is called once at once.
            client->notificationQueue().sync([] {});
        }
        // The empty sync above has let the newcomer's call go through the queue; setting the count
        // to zero here throws that call away.
        changes = 0;
    }

    std::vector<QDialog*> sheets() const
    {
        // Takes only dialogs directly under the tab's window that the kit knows as sheets, so
        // other dialogs are left out. Without a tab the list is empty.
        std::vector<QDialog*> out;
        if (!tab)
            return out;
        for (QDialog* d : tab->window()->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (kit::sheetParent(d))
                out.push_back(d);
        return out;
    }

    // For models that a test makes itself: hands the same pointer back and keeps a second one, so
    // that TearDown can wait for the model even after the test's own variable is gone.
    template <class Model>
    std::shared_ptr<Model> keep(std::shared_ptr<Model> m)
    {
        models.push_back(m);
        return m;
    }

    std::vector<std::shared_ptr<SettingPanelModel>> models;
    // Atomic because the callback is delivered through the client's notification queue while the
    // test reads the values.
    std::atomic<int> changes{0};
    std::atomic<int> lastChange{-1};
    bool changeCallback = false;
};

// Field without its battery fault: all is well.
class HealthyField : public Portable {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) { s["devices"][1].erase("faults"); });
    }
};

// Field with its battery option off.
class FieldTrackingOff : public Portable {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) {
            s["devices"][1].erase("faults");
            // With all three options off, the first click on any switch is a change to on, and a
            // write of 1 is what the tests look for.
            s["devices"][1]["settings"] = {{"battery", false}, {"activity", false}, {"sidelight", false}};
        });
    }
};

// Field charging with its battery fault, a hidden one and one of another unit, while a refresh
// scrub runs.
class FieldFaults : public Portable {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) {
            json& field = s["devices"][1];
            // Both extra faults start as copies of the device's battery fault, so each differs
            // only in what is under test: one is the same unit but not visible, the other is
            // visible but belongs to Rudevu1. One battery fault is left to show.
            json hidden = field["faults"][0];
            hidden["event"] = "battery.cold";
            hidden["visible"] = false;
            json other = field["faults"][0];
            other["event"] = "cooler.fail";
            other["fru"] = "Rudevu1";
            field["faults"].push_back(hidden);
            field["faults"].push_back(other);
            field["jobs"] = json::array(
                {{{"jobid", 1}, {"name", "scrub"}, {"state", "JS_BUSY"}, {"start", 1796000000},
                  {"info", {{"live", 2000000000000}, {"todo", 900000000000}, {"type", "refresh"}, {"devices", {{"SSD1", "refresh"}}}}}}});
        });
    }
};

}  // namespace

// ---- storage and cooling tables

TEST_F(Tables, TheStorageRowShowsTheNandFaultsAndTheLifeOfSlotZero)
{
    StorageTableView storage;
    storage.resize(600, 54);
    storage.show();
    ViewBasedTableView& t = *storage.tableView();
    storage.update(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(t.numberOfRows(), 0) << "no device, no row";

    LogFRU frus;
    for (const char* n : {"ssd1", "SSD", "Battery"})
        frus.frus[n] = {};
    LogPortInfo ports;
    // Slot 0 at 40 percent used expects "ssd_075". Slot 1 at 90 is there to catch a table that
    // takes the wrong slot, since its wear would give an emptier picture.
    ports.portinfos["SSD1"] = port(0, 40);
    ports.portinfos["SSD2"] = port(1, 90);
    // Each case leaves out or changes an input: the unit of the fault, the fault log, the entry
    // for slot 0, or its figure. Without a figure for slot 0 the row shows full life and not an
    // empty picture.
    const struct {
        const char* name;
        std::optional<FaultDictionary> faults;
        std::optional<LogPortInfo> ports;
        bool marked;
        const char* life;
    } cases[] = {
        {"a NAND fault, slot 0 used 40", FaultDictionary{{"a", faultOf("NAND")}}, ports, true, "ssd_075"},
        {"an SSD fault, no port page", FaultDictionary{{"a", faultOf("SSD")}}, std::nullopt, false, "ssd_100"},
        {"no fault log, no slot 0", std::nullopt, LogPortInfo{{{"SSD2", port(1, 90)}}}, false, "ssd_100"},
        {"slot 0 without a figure", FaultDictionary{}, LogPortInfo{{{"SSD1", port(0, std::nullopt)}}}, false, "ssd_100"},
    };
    for (const auto& c : cases) {
        // The same device each time, so the row must take on the new values, and a mark left by
        // the first case would be seen in the second.
        storage.update("G", frus, c.faults, c.ports);
        QCoreApplication::processEvents();
        ASSERT_EQ(t.numberOfRows(), 1) << c.name;
        ComponentTableCell* cell = componentCell(t, 0);
        ASSERT_TRUE(cell) << c.name;
        // The cell's blank after the third character falls at the end.
        EXPECT_EQ(cell->primaryLabel()->text().trimmed(), QStringLiteral("SSD")) << c.name;
        EXPECT_EQ(marked(cell), c.marked) << c.name;
        EXPECT_EQ(lifespanImage(t), c.life) << c.name;
    }
    EXPECT_EQ(storage.storageFRUs(), std::vector<std::string>{"ssd1"}) << "lower-case \"ssd\" only";
    EXPECT_EQ(t.tableColumns()[0]->headerCell()->title(), QStringLiteral("STORAGE"));
    EXPECT_EQ(t.tableColumns()[1]->headerCell()->title(), QStringLiteral("Lifespan"));
}

TEST_F(Tables, TheCoolingRowShowsNorthAndSouthEachWithItsOwnFaults)
{
    RudevuTableView cooling;
    cooling.resize(600, 54);
    cooling.show();
    ViewBasedTableView& t = *cooling.tableView();
    cooling.update(std::nullopt, std::nullopt, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(t.numberOfRows(), 0);

    // Shown whatever the FRU page lists, none included.
    cooling.update("G", std::nullopt, std::nullopt);
    QCoreApplication::processEvents();
    ASSERT_EQ(t.numberOfRows(), 1);
    // North and South are two cells of the same row, columns 0 and 1, and both carry the same
    // first label.
    for (int column : {0, 1}) {
        ComponentTableCell* cell = componentCell(t, column);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->primaryLabel()->text(), QStringLiteral("Rud evu"));
        EXPECT_EQ(cell->secondaryaryLabel()->text(), column == 0 ? QStringLiteral("North") : QStringLiteral("South"));
        EXPECT_FALSE(marked(cell));
    }
    // Without the page the list is absent, which is not the same as a page that lists no such
    // unit.
    EXPECT_FALSE(cooling.rudevuFRUs().has_value());

    LogFRU frus;
    for (const char* n : {"Rudevu1", "Rudevu2", "rudevu3", "Fan1"})
        frus.frus[n] = {};
    // The unit's name has to match exactly, capitals included: "Rudevu1" marks North and "Rudevu2"
    // marks South, while "rudevu2" and "RUDEVU1" mark neither.
    const struct {
        const char* fru;
        bool north, south;
    } cases[] = {{"Rudevu2", false, true}, {"Rudevu1", true, false}, {"rudevu2", false, false}, {"RUDEVU1", false, false}};
    for (const auto& c : cases) {
        cooling.update("G", frus, FaultDictionary{{"a", faultOf(c.fru)}});
        QCoreApplication::processEvents();
        EXPECT_EQ(marked(componentCell(t, 0)), c.north) << c.fru;
        EXPECT_EQ(marked(componentCell(t, 1)), c.south) << c.fru;
    }
    // Four units go in and two come out: "rudevu3" fails on its small first letter and "Fan1" is
    // another kind of unit.
    EXPECT_EQ(cooling.rudevuFRUs(), (std::vector<std::string>{"Rudevu1", "Rudevu2"}));
    EXPECT_EQ(t.tableColumns()[0]->headerCell()->title(), QStringLiteral("COOLING"));
    EXPECT_TRUE(t.tableColumns()[1]->headerCell()->title().isEmpty());
}

// ---- panel header

TEST_F(Tables, ThePanelHeaderIsCapitalsInClearSansMediumSpacedATenthOfItsSize)
{
    // Size 14 is reached by leaving the argument out, which checks the default, and 20 by passing
    // it. The spacing expected is 1.4 for the first and 2.0 for the second.
    for (const double size : {14.0, 20.0}) {
        QLabel label(QStringLiteral("Activity"));
        if (size == 14)
            allCapsHeader(label);
        else
            allCapsHeader(label, size);
        const QFont f = label.font();
        EXPECT_EQ(label.text(), QStringLiteral("Activity")) << "the text itself stays";
        // The capitals come from the font's setting, so the label's text can still be compared in
        // its normal spelling.
        EXPECT_EQ(f.capitalization(), QFont::AllUppercase);
        EXPECT_EQ(QuivenFont::medium(size).fontName(), QStringLiteral("Clear Sans Medium"));
        const QFont medium = kit::font(QuivenFont::medium(size));
        EXPECT_EQ(f.family(), medium.family());
        EXPECT_EQ(f.weight(), medium.weight());
        EXPECT_DOUBLE_EQ(f.pointSizeF(), size);
        EXPECT_EQ(f.letterSpacingType(), QFont::AbsoluteSpacing);
        // Kept by the font in 64ths of a point.
        EXPECT_NEAR(f.letterSpacing(), size * 0.1, 1.0 / 64);
    }
}

// ---- the portable view's tables and panels in the tab

TEST_F(Portable, TheTablesShowTheDevicesLifeAndFaultsAndThePanelsStackInPlace)
{
    StatusController& c = showing(kTessuk);
    panelsQuiet(c);
    ASSERT_TRUE(c.storageTableView && c.rudevuTableView && c.trackingStatusView && c.activityStatusView && c.sidelightStatusView);
    // Field wears 1 % by default: nearly full life.
    EXPECT_EQ(lifespanImage(*c.storageTableView->tableView()), "ssd_100");
    const int w = c.contentView->width();
    // Every view starts 16 below the end of the one above it: 16 + 54 + 16 = 86, then 86 + 54 + 16
    // = 156, 156 + 64 + 16 = 236 and 236 + 54 + 16 = 306. Only the tracking panel also keeps 16
    // free on the right.
    const struct {
        QWidget* view;
        int top, height, trailing;
    } placed[] = {{c.storageTableView, 16, 54, 0},
                  {c.rudevuTableView, 86, 54, 0},
                  {c.trackingStatusView, 156, 64, 16},
                  {c.activityStatusView, 236, 54, 0},
                  {c.sidelightStatusView, 306, 54, 0}};
    for (const auto& p : placed) {
        EXPECT_EQ(p.view->parentWidget(), c.contentView) << p.view->objectName().toStdString();
        EXPECT_EQ(p.view->geometry(), QRect(16, p.top, w - 16 - p.trailing, p.height)) << p.view->objectName().toStdString();
    }
    // Placing again, or for no device, changes nothing.
    QWidget* tracking = c.trackingStatusView;
    QWidget* activity = c.activityStatusView;
    QWidget* sidelight = c.sidelightStatusView;
    // The three views are in place already, so the pointers must be the same afterwards; a new
    // panel would lose what the old one had loaded.
    c.addTrackingStatusView();
    c.addActivityStatusView();
    c.addSidelightStatusView();
    EXPECT_TRUE(c.trackingStatusView == tracking && c.activityStatusView == activity && c.sidelightStatusView == sidelight);

    // Each panel hangs below the one before it: without that one it is not placed.
    waitUntil([&] { return c.trackingStatusViewModel->pendingOperations() == 0; }, 10000);
    // Removed from the bottom up, once the tracking model has nothing pending, so that no load is
    // still running when its panel goes.
    delete c.sidelightStatusView.data();
    delete c.activityStatusView.data();
    delete c.trackingStatusView.data();
    c.trackingStatusViewModel.reset();
    c.addSidelightStatusView();
    c.addActivityStatusView();
    EXPECT_FALSE(c.activityStatusView || c.sidelightStatusView);
    // Now the first panel is back but the middle one is not, so the label light panel is still
    // refused. Only after the activity panel has been added does it find its place.
    c.addTrackingStatusView();
    c.addSidelightStatusView();
    EXPECT_TRUE(c.trackingStatusView && !c.sidelightStatusView);
    c.addActivityStatusView();
    c.addSidelightStatusView();
    ASSERT_TRUE(c.activityStatusView && c.sidelightStatusView);
    // The rebuilt panel stands exactly where the first one stood.
    EXPECT_EQ(c.sidelightStatusView->geometry(), QRect(16, 306, w - 16, 54));
}

// Every row reads as one line: the names in the body text, the values beside them in the same
// size and weight (grey, not smaller), whichever panel they are in; the lone lifespan as large as
// the enclosure's.
TEST_F(Portable, EachRowHasOneFontForItsNamesAndOneForItsValues)
{
    StatusController& c = showing(kTessuk);
    panelsQuiet(c);
    ASSERT_TRUE(c.storageTableView && c.rudevuTableView && c.trackingStatusView);
    // Finds a label by its text, as these names have no accessor used here. A text that is not
    // there gives null, which the ASSERT below catches before the table of rows uses it.
    const auto labelNamed = [&](const char* text) -> QLabel* {
        for (QLabel* l : c.trackingStatusView->findChildren<QLabel*>())
            if (l->text() == QLatin1String(text))
                return l;
        return nullptr;
    };
    ComponentTableCell* ssd = componentCell(*c.storageTableView->tableView(), 0);
    ComponentTableCell* north = componentCell(*c.rudevuTableView->tableView(), 0);
    ComponentTableCell* south = componentCell(*c.rudevuTableView->tableView(), 1);
    ASSERT_TRUE(ssd && north && south && labelNamed("Find My") && labelNamed("Battery"));
    const QFont body = kit::font(kit::TextStyle::body);
    // The storage row has no value label, since its value is the lifespan picture; the null makes
    // the loop skip the second half of the checks.
    const struct {
        const char* row;
        QLabel* name;
        QLabel* value;
    } rows[] = {{"storage", ssd->primaryLabel(), nullptr},
                {"cooling north", north->primaryLabel(), north->secondaryaryLabel()},
                {"cooling south", south->primaryLabel(), south->secondaryaryLabel()},
                {"tracking", labelNamed("Find My"), c.trackingStatusView->pairingText()},
                {"battery", labelNamed("Battery"), c.trackingStatusView->chargingText()}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.name->font().family(), body.family()) << r.row;
        EXPECT_DOUBLE_EQ(r.name->font().pointSizeF(), 13) << r.row;
        EXPECT_EQ(r.name->font().weight(), QFont::Normal) << r.row;
        if (!r.value)
            continue;
        // The values are compared with the name beside them, not with fixed numbers, so a change
        // of one without the other fails here.
        EXPECT_EQ(r.value->font().family(), r.name->font().family()) << r.row;
        EXPECT_DOUBLE_EQ(r.value->font().pointSizeF(), r.name->font().pointSizeF()) << r.row;
        EXPECT_EQ(r.value->font().weight(), r.name->font().weight()) << r.row;
        EXPECT_EQ(r.value->palette().color(QPalette::WindowText), QColor(166, 166, 166)) << r.row;
    }
    auto* life = dynamic_cast<QuivenTableCellLifespanView*>(c.storageTableView->tableView()->view(1, 0));
    ASSERT_TRUE(life && life->lifespanView()->image());
    // Equal to the picture's own size, so the lifespan is drawn neither shrunk nor stretched.
    EXPECT_EQ(life->lifespanView()->size(), life->lifespanView()->image()->size().toSize());
    save(c, "field-rows");
}

class WornField : public Portable {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) { s["devices"][1]["ssdWear"] = json::array({40}); });
    }
};

// The same figure as in the table test above, 40 used in slot 0, but here it travels from the
// device's page through the client and the tab to the cell.
TEST_F(WornField, TheStorageRowShowsSlotZeroUsedFortyAsThreeQuartersLife)
{
    StatusController& c = showing(kTessuk);
    EXPECT_EQ(lifespanImage(*c.storageTableView->tableView()), "ssd_075");
    ASSERT_TRUE(componentCell(*c.rudevuTableView->tableView(), 1));
    EXPECT_EQ(componentCell(*c.rudevuTableView->tableView(), 1)->secondaryaryLabel()->text(), QStringLiteral("South"));
}

TEST_F(HealthyField, TheFirstLoadShowsTheDeviceAndWritesNothing)
{
    // Cleared before the tab opens, so that a write made while the panels are being built would be
    // counted as well.
    harness->requests().clear();
    StatusController& c = showing(kTessuk);
    panelsQuiet(c);
    TrackingStatusView& tracking = *c.trackingStatusView;
    const TrackingStatusViewModel& m = *c.trackingStatusViewModel;
    EXPECT_TRUE(m.isBatteryOn());
    EXPECT_TRUE(tracking.batterySwitch()->isChecked());
    EXPECT_TRUE(m.isPaired());
    EXPECT_EQ(m.chargingState(), ChargingState::charging(80));
    EXPECT_EQ(tracking.pairingText()->text(), QStringLiteral("Connected"));
    EXPECT_EQ(tracking.chargingText()->text(), QStringLiteral("80% Charging"));
    EXPECT_EQ(tracking.pairingTint(), QuivenColor(QuivenColor::Case::Olive).qColor());
    EXPECT_EQ(tracking.batteryTint(), QuivenColor(QuivenColor::Case::Olive).qColor());
    EXPECT_TRUE(tracking.batteryFaultButton()->isHidden());
    // The scenario's device has every setting on: each switch shows it, none is written back.
    EXPECT_TRUE(c.activityStatusView->activitySwitch()->isChecked());
    EXPECT_TRUE(c.sidelightStatusView->sidelightSwitch()->isChecked());
    EXPECT_EQ(c.activityStatusView->description()->text(), QStringLiteral("Indicator will blink when data is read or written"));
    EXPECT_EQ(c.sidelightStatusView->description()->text(), QStringLiteral("Illuminate label when device connected"));
    EXPECT_TRUE(waitUntil([&] { return c.activityStatusView->indicator()->level() == 1.0; })) << "a white dot";
    // The pause gives a write that comes late the time to arrive; without it an empty list would
    // prove little.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(settingWrites(), std::vector<uint32_t>{});
    EXPECT_EQ(tracking.header()->text(), QStringLiteral("Tracking"));
    EXPECT_EQ(tracking.header()->font().capitalization(), QFont::AllUppercase);
    // One header column for the three, 90 pt or what the widest title needs, so no title is
    // cut and the switches line up.
    for (QLabel* header : {tracking.header(), c.activityStatusView->header(), c.sidelightStatusView->header()}) {
        // The width follows from the font alone and comes out the same for all three, while the
        // checks below make sure it holds at least 90 and the title in capitals.
        EXPECT_EQ(header->width(), headerColumnWidth(header->font()));
        EXPECT_GE(header->width(), 90);
        EXPECT_GE(header->width(), QFontMetrics(header->font()).horizontalAdvance(header->text().toUpper()));
    }
    // The switches sit in different panels, so their places can be compared only after they are
    // turned into the tab's coordinates.
    const int switchX = tracking.batterySwitch()->mapTo(&c, QPoint()).x();
    EXPECT_EQ(c.activityStatusView->activitySwitch()->mapTo(&c, QPoint()).x(), switchX) << "the switches line up";
    EXPECT_EQ(c.sidelightStatusView->sidelightSwitch()->mapTo(&c, QPoint()).x(), switchX) << "the switches line up";
    // The switch is logically on before its knob has arrived, so the picture waits for the end of
    // the movement.
    ASSERT_TRUE(waitUntil([&] { return tracking.batterySwitch()->knobPosition() == 1.0; }));
    save(c, "field-panels");

    // A reload reads the radio page once, writes nothing and raises no change of its own.
    countChanges();
    harness->requests().clear();
    c.refreshTrackingStatus();
    panelsQuiet(c);
    waitUntil([] { return false; }, 300);
    // Page 0xEB is the radio page. One read is expected: none would mean that nothing was
    // reloaded, two that the reload ran twice.
    EXPECT_EQ(pageReads(0xEB), 1u);
    EXPECT_EQ(changes.load(), 0) << "the last: " << lastChange.load();
    EXPECT_EQ(settingWrites(), std::vector<uint32_t>{});

    // The device charges less, then stops charging.
    ASSERT_EQ(harness->control({{"op", "ble"}, {"device", kTessuk}, {"charge", 35}})["result"], 0);
    // The change on the device is followed by an explicit refresh each time, and the text is then
    // waited for because the read ends later.
    c.refreshTrackingStatus();
    ASSERT_TRUE(waitUntil([&] { return tracking.chargingText()->text() == QStringLiteral("35% Charging"); }));
    ASSERT_EQ(harness->control({{"op", "ble"}, {"device", kTessuk}, {"charging", false}})["result"], 0);
    c.refreshTrackingStatus();
    ASSERT_TRUE(waitUntil([&] { return tracking.chargingText()->text() == QStringLiteral("Not Charging"); }));
    EXPECT_EQ(tracking.batteryTint(), QuivenColor(QuivenColor::Case::DavysGrey).qColor());
    // Pairing and charging are separate: the end of charging must not make the tracker look
    // disconnected.
    EXPECT_TRUE(m.isPaired());
    panelsQuiet(c);
    EXPECT_EQ(settingWrites(), std::vector<uint32_t>{});
}

TEST_F(HealthyField, AReloadThatFindsTheOptionChangedShowsItWithoutWritingItBack)
{
    ManualTimer timer;
    auto m = fieldTracking(timer);
    StatusController& c = *tab;
    ASSERT_TRUE(m->isBatteryOn());
    // The device now reports the option off (set elsewhere); every read of the page says so.
    inject({{"type", "page"}, {"device", kTessuk}, {"lid", 0xD7}, {"reads", 1000},
            {"text", R"({"name": "Field", "battery": false, "mute": false, "activity": true, "side_light": true})"}});
    harness->requests().clear();
    settle();
    // The panel is refreshed only once the client itself holds the new value; otherwise it could
    // load the earlier one and the test would check nothing.
    ASSERT_TRUE(waitUntil([&] {
        const auto hwconf = client->getHWConfForDevice(kTessuk);
        return hwconf && hwconf->battery == std::optional<bool>(false);
    }));
    c.refreshTrackingStatus();
    ASSERT_TRUE(waitUntil([&] { return !c.trackingStatusView->batterySwitch()->isChecked(); }));
    panelsQuiet(c);
    EXPECT_FALSE(m->isPaired()) << "nothing more is read while the option is off";
    EXPECT_EQ(c.trackingStatusView->chargingText()->text(), QStringLiteral("Not Charging"));
    EXPECT_TRUE(timer.waiting.empty()) << "the value read is not written back";
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(settingWrites(), std::vector<uint32_t>{});
}

TEST_F(HealthyField, WithoutAConfigurationTheTrackerIsOffAndNothingIsRead)
{
    // The configuration page fails the one time the device is attached.
    harness->control({{"op", "unplug"}, {"device", kTessuk}});
    // The client has to forget the device before the failure is set, so that the failure meets the
    // read made on the new attach and not an earlier one.
    ASSERT_TRUE(waitUntil([&] { return !client->getFWInfoForDevice(kTessuk); }));
    inject({{"type", "fail"}, {"device", kTessuk}, {"opcode", 2}, {"lid", 0xD7}});
    harness->control({{"op", "plug"}, {"device", kTessuk}});
    ASSERT_TRUE(waitUntil([&] { return client->getFWInfoForDevice(kTessuk).has_value(); }));
    // settle() would ask the device for more and could bring in the configuration this test needs
    // to be missing, so it only waits here.
    deviceQuiet();
    ASSERT_FALSE(client->getHWConfForDevice(kTessuk).has_value());

    harness->requests().clear();
    // A model and view of the test's own, apart from the tab, so that the first load without a
    // configuration can be watched from its start.
    auto m = keep(TrackingStatusViewModel::make(client, kTessuk));
    TrackingStatusView view(m, {});
    view.resize(560, 64);
    view.show();
    idle(m);
    ASSERT_TRUE(m->didLoadBatteryState());
    EXPECT_FALSE(m->isBatteryOn());
    EXPECT_FALSE(view.batterySwitch()->isChecked());
    EXPECT_EQ(view.pairingText()->text(), QStringLiteral("Not Connected"));
    EXPECT_EQ(view.chargingText()->text(), QStringLiteral("Not Charging"));
    EXPECT_EQ(view.pairingTint(), QuivenColor(QuivenColor::Case::DavysGrey).qColor());
    EXPECT_EQ(view.batteryTint(), QuivenColor(QuivenColor::Case::DavysGrey).qColor());
    // With the option taken as off, there is no reason to ask for pairing or charge.
    EXPECT_EQ(pageReads(0xEB), 0u);

    // Nor do the other panels write anything when they appear without a configuration.
    auto activity = keep(ActivityStatusModel::make(client, kTessuk));
    ActivityStatusView activityView(activity);
    activityView.show();
    auto sidelight = keep(SidelightStatusModel::make(client, kTessuk));
    SidelightStatusView sidelightView(sidelight);
    sidelightView.show();
    idle(activity);
    idle(sidelight);
    EXPECT_FALSE(activityView.activitySwitch()->isChecked());
    EXPECT_EQ(activityView.description()->text(), QStringLiteral("Indicator will remain dimmed when data is read or written"));
    // The dot fades from one look to the other, so its level is waited for and not read once.
    EXPECT_TRUE(waitUntil([&] { return activityView.indicator()->level() == 0.0; })) << "a grey ring";
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(settingWrites(), std::vector<uint32_t>{});
}

TEST_F(HealthyField, AFailedRadioReadShowsNoPairingNoChargeAndNoFaults)
{
    // The tab's and client's own reads end first, so that the failure set below is met by this
    // model's read.
    settle();
    platform::oslog::ScopedCapture log;
    inject({{"type", "fail"}, {"device", kTessuk}, {"opcode", 2}, {"lid", 0xEB}});
    auto m = keep(TrackingStatusViewModel::make(client, kTessuk));
    m->loadInitialState();
    idle(m);
    // The option does not come from the radio page, so it is still known when that page fails;
    // only pairing, charge and faults fall back to nothing.
    EXPECT_TRUE(m->isBatteryOn());
    EXPECT_FALSE(m->isPaired());
    EXPECT_EQ(m->chargingState(), ChargingState::notCharging());
    EXPECT_TRUE(m->batteryFaults().empty());
    // A failed read still counts as a finished load. If it did not, anything that waits for the
    // first load would wait in vain.
    EXPECT_TRUE(m->didLoadBatteryState());
    EXPECT_FALSE(log.contains("[general]")) << "the panel writes no line of its own";
}

TEST_F(HealthyField, AMissingConfigurationLeavesTheSwitchAndWritesNothing)
{
    // No view is attached, so whatever happens to the option comes from the model's own loading.
    auto m = keep(TrackingStatusViewModel::make(client, kTessuk));
    m->loadInitialState();
    idle(m);
    ASSERT_TRUE(m->isBatteryOn());
    // The port goes for a moment: the configuration is gone while the panel reloads.
    harness->control({{"op", "unplug"}, {"device", kTessuk}});
    ASSERT_TRUE(waitUntil([&] { return !client->getHWConfForDevice(kTessuk); }));
    harness->requests().clear();
    m->refresh();
    idle(m);
    // A reload differs from a first load here: without a configuration the first load shows the
    // option off, but a reload keeps the last value known, so a short loss of the port does not
    // move the switch.
    EXPECT_TRUE(m->isBatteryOn()) << "left as it was";
    EXPECT_FALSE(m->isPaired());
    EXPECT_EQ(m->chargingState(), ChargingState::notCharging());
    harness->control({{"op", "plug"}, {"device", kTessuk}});
    ASSERT_TRUE(waitUntil([&] { return client->getHWConfForDevice(kTessuk).has_value(); }));
    settle();
    m->refresh();
    idle(m);
    EXPECT_TRUE(m->isBatteryOn());
    // Covers everything since the log was cleared while the device was away: neither losing the
    // configuration nor getting it back may write.
    EXPECT_EQ(settingWrites(), std::vector<uint32_t>{});
}

TEST_F(FieldTrackingOff, ThreeQuickClicksWriteTheLastValueOnceAndARefusalPutsItBack)
{
    ManualTimer timer;
    auto m = fieldTracking(timer);
    TrackingStatusView& view = *tab->trackingStatusView;
    StatusController& c = *tab;
    EXPECT_FALSE(view.batterySwitch()->isChecked());
    EXPECT_EQ(view.pairingText()->text(), QStringLiteral("Not Connected"));
    EXPECT_EQ(view.chargingText()->text(), QStringLiteral("Not Charging"));
    ASSERT_TRUE(waitUntil([&] { return view.batterySwitch()->knobPosition() == 0.0; }));
    save(c, "tracking-off");

    harness->requests().clear();
    // From off, three clicks go on, off, on, so the last value is on.
    for (int i = 0; i < 3; ++i)
        view.batterySwitch()->click();
    EXPECT_TRUE(view.batterySwitch()->isChecked());
    EXPECT_TRUE(m->isBatteryOn());
    // Each click schedules an action of its own; the joining into one write happens when they run,
    // not when they are scheduled.
    ASSERT_EQ(timer.waiting.size(), 3u);
    timer.runAll();
    ASSERT_TRUE(waitUntil([&] { return writesOf(0xD3).size() == 1; }));
    idle(m);
    // Checked again once the model is idle, because the wait above is content with the first write
    // and a second one could still have followed.
    EXPECT_EQ(writesOf(0xD3), std::vector<uint32_t>{1});
    EXPECT_EQ(deviceState(kTessuk)["settings"]["battery"], true);
    EXPECT_TRUE(view.batterySwitch()->isChecked());

    // Refused: logged, put back, and the put-back is not written.
    platform::oslog::ScopedCapture log;
    // Set only after the first write has succeeded, so the refusal meets the click back to off.
    inject({{"type", "fail"}, {"device", kTessuk}, {"opcode", 0x09}});
    harness->requests().clear();
    view.batterySwitch()->click();
    EXPECT_FALSE(view.batterySwitch()->isChecked());
    ASSERT_EQ(timer.waiting.size(), 1u);
    timer.runAll();
    ASSERT_TRUE(waitUntil([&] { return log.contains("Set Tessuk Battery to false failed: "); }));
    idle(m);
    // The device still has the option on, so the switch goes back to on and shows the truth again.
    EXPECT_TRUE(view.batterySwitch()->isChecked()) << "put back";
    EXPECT_TRUE(m->isBatteryOn());
    EXPECT_TRUE(timer.waiting.empty()) << "the put-back schedules no write";
    EXPECT_TRUE(loggedInGeneral(log, "Set Tessuk Battery to false failed: "));
    waitUntil([] { return false; }, 300);
    // At most one and not exactly one: whether the refused write itself is logged does not matter
    // here, but a second would mean that the put-back was written.
    EXPECT_LE(writesOf(0xD3).size(), 1u);
    EXPECT_EQ(deviceState(kTessuk)["settings"]["battery"], true);
}

// The opposite direction to the refusal in the test before: the device is off, the click asks for
// on, and the switch must end at off.
TEST_F(FieldTrackingOff, ARefusedWriteOfOnIsLoggedAndTheSwitchGoesBackOff)
{
    ManualTimer timer;
    auto m = fieldTracking(timer);
    StatusController& c = *tab;
    platform::oslog::ScopedCapture log;
    inject({{"type", "fail"}, {"device", kTessuk}, {"opcode", 0x09}});
    harness->requests().clear();
    c.trackingStatusView->batterySwitch()->click();
    // Nothing is sent until this call, because the click has only left its action with the manual
    // timer.
    timer.runAll();
    ASSERT_TRUE(waitUntil([&] { return log.contains("Set Tessuk Battery to true failed: "); }));
    EXPECT_TRUE(loggedInGeneral(log, "Set Tessuk Battery to true failed: "));
    idle(m);
    EXPECT_FALSE(c.trackingStatusView->batterySwitch()->isChecked());
    EXPECT_TRUE(timer.waiting.empty());
    waitUntil([] { return false; }, 300);
    EXPECT_LE(writesOf(0xD3).size(), 1u) << "no second write";
    EXPECT_EQ(deviceState(kTessuk)["settings"]["battery"], false);
}

TEST_F(FieldFaults, ABatteryFaultShowsTheTriangleAndOpensTheFaultWindowWithThoseFaults)
{
    StatusController& c = showing(kTessuk);
    panelsQuiet(c);
    TrackingStatusView& view = *c.trackingStatusView;
    ASSERT_TRUE(waitUntil([&] { return !view.batteryFaultButton()->isHidden(); }));
    // The scenario lists three faults for the device; the hidden one and the one of the cooling
    // unit have to be left out.
    ASSERT_EQ(c.trackingStatusViewModel->batteryFaults().size(), 1u);
    EXPECT_EQ(c.trackingStatusViewModel->batteryFaults()[0].event, std::optional<std::string>("battery.fail"));
    EXPECT_EQ(view.chargingText()->text(), QStringLiteral("80% Charging"));
    ASSERT_TRUE(waitUntil([&] { return !c.scrubUIStack->isHidden(); }));
    // The cooling table marks North for the module's fault.
    EXPECT_TRUE(marked(componentCell(*c.rudevuTableView->tableView(), 0)));
    EXPECT_FALSE(marked(componentCell(*c.rudevuTableView->tableView(), 1)));
    settleFades();
    save(c, "field-battery-fault");

    view.batteryFaultButton()->click();
    // The sheets are counted until one is there, as the window need not be open when the click
    // returns.
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1; }));
    auto* vc = sheets().front()->findChild<FaultViewController*>();
    ASSERT_TRUE(vc && vc->vm());
    // Gathers what the fault window was really given, so a window that opened with all of the
    // device's faults would fail here.
    std::vector<std::string> events;
    for (const FaultViewConfig& p : vc->vm()->faultViewConfigs())
        events.push_back(p.fault.event.value_or("-"));
    EXPECT_EQ(events, std::vector<std::string>{"battery.fail"});
}

TEST_F(FieldTrackingOff, TheActivitySwitchWritesTheUsersChangesAndKeepsThemWhenRefused)
{
    StatusController& c = showing(kTessuk);
    panelsQuiet(c);
    ActivityStatusView& view = *c.activityStatusView;
    EXPECT_FALSE(view.activitySwitch()->isChecked());
    ASSERT_TRUE(waitUntil([&] { return view.indicator()->level() == 0.0 && view.activitySwitch()->knobPosition() == 0.0; }));
    save(c, "activity-off");
    harness->requests().clear();
    view.activitySwitch()->click();
    // Compares the whole list, so it takes exactly one write of the value 1. No manual timer is
    // run here, unlike for the battery switch.
    ASSERT_TRUE(waitUntil([&] { return writesOf(0xD5) == std::vector<uint32_t>{1}; }));
    EXPECT_EQ(view.description()->text(), QStringLiteral("Indicator will blink when data is read or written"));
    ASSERT_TRUE(waitUntil([&] { return view.indicator()->level() == 1.0 && view.activitySwitch()->knobPosition() == 1.0; }));
    // The first write has to be finished before the failure is set, or it could be the one that is
    // refused.
    idle(view.model());
    save(c, "activity-on");

    platform::oslog::ScopedCapture log;
    inject({{"type", "fail"}, {"device", kTessuk}, {"opcode", 0x09}});
    view.activitySwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return log.contains("Set Tessuk Activity to false failed: "); }));
    EXPECT_TRUE(loggedInGeneral(log, "Set Tessuk Activity to false failed: "));
    idle(view.model());
    EXPECT_FALSE(view.activitySwitch()->isChecked()) << "the user's choice stays";
    EXPECT_EQ(view.description()->text(), QStringLiteral("Indicator will remain dimmed when data is read or written"));
    // The switch now shows off while the device still has the option on. This panel keeps the
    // user's choice after a refusal, where the battery and sidelight panels return to the device's
    // value.
    EXPECT_EQ(deviceState(kTessuk)["settings"]["activity"], true);
}

TEST_F(FieldTrackingOff, ARefusedSidelightWriteIsPutBackUnwritten)
{
    StatusController& c = showing(kTessuk);
    panelsQuiet(c);
    SidelightStatusView& view = *c.sidelightStatusView;
    platform::oslog::ScopedCapture log;
    inject({{"type", "fail"}, {"device", kTessuk}, {"opcode", 0x09}});
    harness->requests().clear();
    view.sidelightSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return log.contains("Set Tessuk Sidelight to true failed: "); }));
    EXPECT_TRUE(loggedInGeneral(log, "Set Tessuk Sidelight to true failed: "));
    idle(view.model());
    EXPECT_FALSE(view.sidelightSwitch()->isChecked());
    // The text is the same whether the switch is on or off, so it tells nothing about the state;
    // only the switch does.
    EXPECT_EQ(view.description()->text(), QStringLiteral("Illuminate label when device connected"));
    waitUntil([] { return false; }, 300);
    EXPECT_LE(writesOf(0xD9).size(), 1u) << "no second write";
    EXPECT_EQ(deviceState(kTessuk)["settings"]["sidelight"], false);
    ASSERT_TRUE(waitUntil([&] { return view.sidelightSwitch()->knobPosition() == 0.0; }));
    save(c, "sidelight-undone");

    // Switching on again succeeds and stays.
    view.sidelightSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return deviceState(kTessuk)["settings"]["sidelight"] == true; }));
    idle(view.model());
    EXPECT_TRUE(view.sidelightSwitch()->isChecked());
}

TEST_F(FieldTrackingOff, AnotherDeviceRebuildsThePanelsAndEachSwitchWritesTheDeviceShown)
{
    StatusController& c = showing(kTessuk);
    panelsQuiet(c);
    // QPointer turns null when the widget is destroyed, which lets the test see that the old panel
    // is really deleted and not just hidden.
    QPointer<QWidget> first = c.trackingStatusView.data();

    // Studio: no panels; back on Field: new ones, for Field.
    showing(kDorvex);
    EXPECT_FALSE(first);
    EXPECT_FALSE(c.trackingStatusView || c.activityStatusView || c.sidelightStatusView || c.trackingStatusViewModel);
    // The storage table is not deleted with the panels: it still exists but no longer belongs to
    // the content view.
    EXPECT_NE(c.storageTableView->parentWidget(), c.contentView);
    settleFades();
    save(c, "studio-after-field");
    showing(kTessuk);
    panelsQuiet(c);
    ASSERT_TRUE(c.trackingStatusView && c.activityStatusView && c.sidelightStatusView);
    EXPECT_EQ(c.trackingStatusViewModel->currentDevice, kTessuk);
    // Every switch of the new panels writes the device shown.
    const auto clickAll = [&](ManualTimer& timer) {
        // Set on every call because each device shown gets a new tracking model, and a timer set
        // on the old one is gone with it. Clearing the log below means that later counts cover
        // these three clicks only.
        c.trackingStatusViewModel->timer = timer.timer();
        harness->requests().clear();
        c.trackingStatusView->batterySwitch()->click();
        c.activityStatusView->activitySwitch()->click();
        c.sidelightStatusView->sidelightSwitch()->click();
        timer.runAll();
    };
    ManualTimer fieldTimer;
    clickAll(fieldTimer);
    ASSERT_TRUE(waitUntil([&] { return settingWrites(kTessuk).size() == 3; }));
    // All three options were off, so each click writes 1. The order comes from settingWrites(),
    // which lists by feature, not from the order of the clicks.
    EXPECT_EQ(settingWrites(kTessuk), (std::vector<uint32_t>{0xD301, 0xD501, 0xD901}));
    panelsQuiet(c);

    // Trail comes: its own panels, not paired and not charging, and its own writes.
    harness->control({{"op", "plug"}, {"device", kTrail}});
    // Selected only when its configuration has arrived; without it the panels would show every
    // option as off.
    ASSERT_TRUE(waitUntil([&] { return client->getHWConfForDevice(kTrail).has_value(); }));
    // The battery panel of the device being left, kept to check that going straight from one
    // portable to another also replaces the panels.
    QPointer<QWidget> field = c.trackingStatusView.data();
    showing(kTrail);
    panelsQuiet(c);
    EXPECT_FALSE(field);
    ASSERT_TRUE(c.trackingStatusView && c.activityStatusView && c.sidelightStatusView);
    EXPECT_EQ(c.trackingStatusViewModel->currentDevice, kTrail);
    EXPECT_EQ(c.activityStatusView->model()->currentDevice, kTrail);
    EXPECT_EQ(c.sidelightStatusView->model()->currentDevice, kTrail);
    EXPECT_TRUE(c.trackingStatusView->batterySwitch()->isChecked());
    EXPECT_EQ(c.trackingStatusView->pairingText()->text(), QStringLiteral("Not Connected"));
    EXPECT_EQ(c.trackingStatusView->chargingText()->text(), QStringLiteral("Not Charging"));
    ASSERT_TRUE(waitUntil([&] { return c.sidelightStatusView->sidelightSwitch()->knobPosition() == 1.0; }));
    settleFades();
    save(c, "trail");
    // A second timer for the second device, so actions of the two models cannot get mixed up.
    ManualTimer trailTimer;
    clickAll(trailTimer);
    ASSERT_TRUE(waitUntil([&] { return settingWrites(kTrail).size() == 3; }));
    // This device starts with its options on, so the same clicks write 0 and the low byte of each
    // number is 00.
    EXPECT_EQ(settingWrites(kTrail), (std::vector<uint32_t>{0xD300, 0xD500, 0xD900}));
    panelsQuiet(c);
    // The log was cleared before the clicks, so this shows that none of them reached the device
    // shown before.
    EXPECT_EQ(settingWrites(kTessuk), std::vector<uint32_t>{});
}

}  // namespace status_portable_test

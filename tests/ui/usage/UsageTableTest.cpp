// The container table of the Usage tab through the real driver client and the in-process
// stand-in: its rows and the cell of every column. The picture goes to the build's
// ui-shots/usage/.
#include "UsageFixture.h"

#include "ui/kit/DeviceColorCircleView.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/QuivenButton.h"
#include "ui/kit/containercell/ContainerTypeTableCell.h"
#include "ui/kit/table/QuivenTableCellButtonView.h"
#include "ui/kit/table/QuivenTableCellHostingView.h"
#include "ui/kit/table/QuivenTableCellTwoTextFieldView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/SizeTableCell.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"
#include "ui/status/views/QuivenTableCellComputersView.h"
#include "ui/usage/ActionTableCell.h"
#include "ui/usage/ProtectionTableCell.h"

#include <QtGui/QFontInfo>

#include <atomic>

using namespace usage_test;
using quiven::invalidGUID;
using quiven::UsageController;

namespace {

json tableNs(const char* name, int64_t size, int lbaf, int pwd, json attached = json::array(), json extra = json::object())
{
    json n = {{"name", name}, {"size", size}, {"lbaf", lbaf}, {"pwd", pwd}, {"attached", std::move(attached)}};
    // The merge is by top-level key: "volumes", "settings" or "nsid" from extra arrive as whole
    // values, and an empty extra changes nothing.
    n.update(extra);
    return n;
}

// A usage view that records the share buttons' clicks.
class RecordingUsage : public UsageController {
public:
    // Stores the request in place of the menu, so a test can read which container a click was for.
    void showShareMenu(const std::string& fguid, const std::string& nguid) override { shares.emplace_back(fguid, nguid); }
    // One pair per call in call order, fguid first and nguid second.
    std::vector<std::pair<std::string, std::string>> shares;
};

}  // namespace

// Helpers that find a cell by column identifier and container name. A name leads to a record in
// containerOrder, the record's position is the table row, and the row and column give the cell, so
// tests depend on neither row nor column order.
class UsageTable : public UsageFixture {
protected:
    // Every kind of row: Dorvex without a device password, Tessuk with one.
    static json everyKind()
    {
        return scenario([](json& s) {
            json& d = s["devices"][0];
            // Six formats, so the indexes 0 to 5 exist; the container Odd below uses the last of
            // them.
            d["lbaFormats"] = json::array({{{"lbads", 12}}, {{"lbads", 9}}, {{"lbads", 12}}, {{"lbads", 12}}, {{"lbads", 12}},
                                           {{"lbads", 12}}});
            // These six replace the device's own list. Finance and Broken carry a fixed nsid
            // because the test addresses them by it, 2 for the attachments and 7 for the fault.
            d["namespaces"] = json::array({
                tableNs("Projects", 8'000'000'000'000, 0, 0, {"self"}, {{"volumes", {{{"name", "Projects"}, {"kind", "apfs"}}}}}),
                tableNs("Finance", 2'000'000'000'000, 0, 1, json::array(), {{"nsid", 2}}),
                tableNs("Archive", 20'000'000'000'000, 2, 2, {"self"}, {{"volumes", {{{"name", "Archive"}, {"kind", "exfat"}}}}}),
                tableNs("Media", 1'000'000'000, 1, 1, {"self"},
                        {{"settings", {{"writeProtected", true}}}, {"volumes", {{{"name", "Media"}, {"kind", "ntfs"}}}}}),
                tableNs("Odd", 1'000'000'000'000, 5, 0),
                tableNs("Broken", 1'000'000'000'000, 0, 0, json::array(), {{"nsid", 7}}),
            });
            json& t = s["devices"][1];
            // The device password decides what an inherited one looks like: pwd 2 shows
            // "pwd_inherit" on this device, while Archive with the same pwd on the device without
            // a password shows "pwd_none".
            t["password"] = "tessuk password";
            t["settings"] = {{"mode", 1}};
            t["namespaces"][1]["pwd"] = 2;
        });
    }

    // Returns the first record of that name, or null. The pointer goes into containerOrder's own
    // storage, so look the record up again after the list is replaced. The list must be set, since
    // it is dereferenced unchecked.
    const UsageController::ContainerDisplayData* record(const std::string& name) const
    {
        for (const auto& c : *view->containerOrder)
            if (c.name == name)
                return &c;
        return nullptr;
    }
    int row(const std::string& name) const
    {
        // The row is the distance of the record from the start of the list: the third record gives
        // 2. An unknown name gives -1. This holds because the table shows the records in list
        // order.
        const auto* c = record(name);
        return c ? int(c - view->containerOrder->data()) : -1;
    }
    // Null means either that the table has no cell there or that the cell is of another class, so
    // a non-null check in a test also checks the type.
    template <class Cell>
    Cell* cell(const char* column, const std::string& name) const
    {
        const int at = view->containerTableView->columnIndex(QString::fromLatin1(column));
        return dynamic_cast<Cell*>(view->containerTableView->view(at, row(name)));
    }
    QString text(const char* column, const std::string& name) const
    {
        auto* c = cell<quiven::TableCellView>(column, name);
        // The placeholder keeps a missing cell or text field apart from a field whose text is
        // empty.
        return c && c->textField() ? c->textField()->text() : QStringLiteral("<none>");
    }
    // A fresh cell for the column and row, as the table asks for it.
    quiven::TableCellView* ask(const QString& column, int row) const
    {
        // The column object lives only for this call. The delegate is asked directly, past the
        // table, so a cell that comes back belongs to the caller.
        quiven::TableColumn c(column);
        return view->containerTableView->delegate()->viewFor(*view->containerTableView, &c, row);
    }
};

TEST_F(UsageTable, EveryKindOfRowShowsItsCells)
{
    startWith(everyKind());
    // A fault on nsid 7 is what turns the Type cell of Broken into a button.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fault"}, {"device", kDorvex}, {"nsid", 7}}).value("result", -1), 0);
    for (const char* host : {"A", "B"}) {
        const std::string id = std::string("HOST-") + host;
        ASSERT_EQ(harness->control({{"op", "host.add"}, {"hostid", id}, {"hostname", host}, {"device", kDorvex},
                                    {"port", host[0] == 'A' ? 2 : 3}}).value("result", -1), 0);
        // Both hosts go to nsid 2, so Finance ends with two host names and no attachment of its
        // own.
        ASSERT_EQ(harness->control({{"op", "attach"}, {"device", kDorvex}, {"nsid", 2}, {"host", id}}).value("result", -1), 0);
    }
    // Eight rows are the six containers listed for Dorvex and Tessuk's two.
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 8); }, QSize(1100, 800));
    // The other hosts' attachments and the fault come with a refresh of the device.
    auto refreshed = std::make_shared<std::atomic<bool>>(false);
    // The callback shares ownership of the flag, so the flag outlives this function if an
    // assertion leaves it before the answer comes. It is atomic so that the callback may run on
    // another thread.
    client->refresh(kDorvex, false, false, [refreshed](std::optional<quiven::LocalizedError>) { *refreshed = true; });
    ASSERT_TRUE(until([&] { return refreshed->load(); }));
    // The callback says the client is done, not that the view has rebuilt its list. The records
    // are looked up again on each poll because a rebuild would leave old pointers dangling.
    ASSERT_TRUE(until([&] {
        const auto* finance = record("Finance");
        const auto* broken = record("Broken");
        return finance && finance->hostnames.size() == 2 && broken && broken->faults;
    }));
    // The record can be ready before its cell is, so the cell gets its own wait.
    ASSERT_TRUE(until([&] { return cell<quiven::QuivenTableCellComputersView>("UsageHostNameColumn", "Finance") != nullptr; }));

    EXPECT_EQ(v.containerTableView->numberOfRows(), 8);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(v.containerTableView->rowHeight(r), 48) << r;

    // Colour: a circle of the record's colours.
    auto* colour = cell<quiven::QuivenTableCellHostingView>("UsageColorColumn", "Projects");
    ASSERT_NE(colour, nullptr);
    auto* circle = dynamic_cast<quiven::DeviceColorCircleView*>(colour->content());
    ASSERT_NE(circle, nullptr);
    // Compared with the record and not with fixed colours, so the check follows whatever gradient
    // the device has.
    EXPECT_EQ(circle->colors(), record("Projects")->colorGradient);

    // Name, and the read-only line only for a read-only container.
    auto* media = cell<quiven::QuivenTableCellTwoTextFieldView>("UsageContainerColumn", "Media");
    auto* projects = cell<quiven::QuivenTableCellTwoTextFieldView>("UsageContainerColumn", "Projects");
    // Fatal, because both pointers are dereferenced below.
    ASSERT_TRUE(media && projects);
    EXPECT_EQ(media->topTextField()->text(), "Media");
    EXPECT_EQ(media->topTextField()->accessibleName(), "containerName");
    EXPECT_FALSE(media->botTextField()->isHidden());
    EXPECT_EQ(media->botTextField()->text(), "Read-only");
    EXPECT_DOUBLE_EQ(media->botTextField()->font().pointSizeF(), 10);
    EXPECT_TRUE(QFontInfo(media->botTextField()->font()).family().startsWith("Clear Sans"));
    // White at alpha 140 of 255, about 55 percent opaque.
    EXPECT_EQ(media->botTextField()->palette().color(QPalette::Text), QColor(255, 255, 255, 140));
    EXPECT_TRUE(projects->botTextField()->isHidden());
    EXPECT_FALSE(projects->topTextField()->isEditable());

    // Sizes as the views write byte counts.
    EXPECT_EQ(text("UsageSizeColumn", "Media"), "1 GB");
    EXPECT_EQ(text("UsageSizeColumn", "Archive"), "20 TB");
    EXPECT_NE(cell<quiven::SizeTableCell>("UsageSizeColumn", "Media"), nullptr);

    // Protection: the layout's name, and the password state's picture.
    struct Protection {
        const char* name;
        // The text follows lbaf: 0 reads "RAID-6" and 2 reads "RAID-0", while 1 and 5 have no name
        // and show the number itself, as in "LF = 5".
        const char* text;
        // The picture follows pwd together with the device's password, so it can differ between
        // two containers with the same pwd.
        const char* image;
    } protections[] = {
        {"Projects", "RAID-6", "pwd_none"},
        {"Finance", "RAID-6", "pwd_custom"},
        {"Archive", "RAID-0", "pwd_none"},  // inherited from a device without a password
        {"Media", "LF = 1", "pwd_custom"},
        {"Odd", "LF = 5", "pwd_none"},
        {"Backup", "RAID-6", "pwd_inherit"},  // inherited from a device with a password
        {"Travel", "RAID-6", "passkey"},
    };
    for (const auto& p : protections) {
        auto* c = cell<quiven::ProtectionTableCell>("UsageProtectionColumn", p.name);
        ASSERT_NE(c, nullptr) << p.name;
        EXPECT_EQ(c->textField()->text(), p.text) << p.name;
        EXPECT_EQ(c->imageName(), p.image) << p.name;
        // Looks at the first character of the expected name: a non-empty name requires a loaded
        // picture, an empty one would require none.
        EXPECT_EQ(bool(c->imageView()->image()), *p.image != 0) << p.name;
        EXPECT_FALSE(c->textField()->isEditable());
    }

    // Type: the kind, "other" for one without a known kind, the fault button for a fault.
    EXPECT_EQ(text("UsageTypeColumn", "Projects"), "APFS");
    // Media's volume is of kind "ntfs", which the column does not name.
    EXPECT_EQ(text("UsageTypeColumn", "Media"), "other");
    auto* broken = cell<quiven::ContainerTypeTableCell>("UsageTypeColumn", "Broken");
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->faultButton()->isHidden());
    // The button takes the place of the text, so exactly one of the two is hidden.
    EXPECT_TRUE(broken->textField()->isHidden());
    ASSERT_TRUE(broken->fault());
    EXPECT_EQ(broken->controller(), &v);
    EXPECT_TRUE(cell<quiven::ContainerTypeTableCell>("UsageTypeColumn", "Projects")->faultButton()->isHidden());

    // Disk, hosts and device.
    EXPECT_EQ(text("UsageDiskIDColumn", "Projects"), QString::fromStdString(record("Projects")->diskId));
    // Keeps the comparison above from passing on two empty strings.
    EXPECT_FALSE(record("Projects")->diskId.empty());
    auto* hosts = cell<quiven::QuivenTableCellComputersView>("UsageHostNameColumn", "Finance");
    EXPECT_EQ(hosts->leadingTextField()->text(), "A, B");
    // Odd has no attachments: its cell still exists and has an empty text, which is not the same
    // as a missing cell.
    EXPECT_EQ(cell<quiven::QuivenTableCellComputersView>("UsageHostNameColumn", "Odd")->leadingTextField()->text(), "");
    EXPECT_EQ(text("UsageDeviceNameColumn", "Travel"), "Tessuk");

    // Share: an 18-point image button; action: one enabled button per container.
    auto* share = cell<quiven::QuivenTableCellButtonView>("UsageShareColumn", "Projects");
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->size().height(), 48);
    // The tip may sit on the button or on the cell around it; the button's own is used when it has
    // one.
    EXPECT_EQ(share->button()->toolTip().isEmpty() ? share->toolTip() : share->button()->toolTip(), "Share Container");
    auto* action = cell<quiven::ActionTableCell>("UsageActionColumn", "Projects");
    ASSERT_NE(action, nullptr);
    // The identifier ends in the container's nguid, which makes it different for each container,
    // unlike one shared by the whole column.
    EXPECT_EQ(action->identifier(), QString::fromStdString("UsageActionColumnCell" + record("Projects")->nguid));
    EXPECT_EQ(action->fguid(), kDorvex);
    EXPECT_EQ(action->nguid(), record("Projects")->nguid);
    EXPECT_EQ(action->actionButton()->accessibleName(), "actionButton");
    EXPECT_TRUE(action->actionButton()->isEnabled());
    // Taken before the record is altered below, so the picture shows the table as the driver
    // client filled it.
    shot("table");

    // A password number without a picture (the stand-in keeps to 0-3, so the record says it)
    // clears the picture and keeps the layout's name.
    auto list = *v.containerOrder;
    // The row found in the view's list is also the index in the copy, since the copy has the same
    // order.
    list[size_t(row("Media"))].nsInfo->pwd = 5;
    v.containerOrder = list;
    // The cells are filled again from the new list here, so the cell is fetched afresh afterwards.
    v.containerTableView->reloadData();
    auto* odd = cell<quiven::ProtectionTableCell>("UsageProtectionColumn", "Media");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->imageName(), "");
    EXPECT_FALSE(odd->imageView()->image());
    // Only pwd was changed; lbaf is still 1, so the text must stay.
    EXPECT_EQ(odd->textField()->text(), "LF = 1");
}

// The Computers cell of every row names its one host, or shows an icon per host, after each
// refresh, whichever row's cell the table gave it before.
TEST_F(UsageTable, TheComputersColumnKeepsItsNamesAcrossRefreshes)
{
    startWith(scenario());
    ASSERT_EQ(harness->control({{"op", "host.add"}, {"hostid", "HOST-B"}, {"hostname", "B"}, {"device", kDorvex}, {"port", 2}})
                  .value("result", -1),
              0);
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); }, QSize(1100, 800));
    // An assertion that fails in here ends only the lambda, and the test goes on with the next
    // line.
    auto refresh = [&] {
        auto refreshed = std::make_shared<std::atomic<bool>>(false);
        client->refresh(kDorvex, false, false, [refreshed](std::optional<quiven::LocalizedError>) { *refreshed = true; });
        ASSERT_TRUE(until([&] { return refreshed->load(); }));
        settle();
    };
    // What the row of the container shows: its one name, or the number of host icons.
    auto shown = [&](const std::string& name) -> std::string {
        auto* c = cell<quiven::QuivenTableCellComputersView>("UsageHostNameColumn", name);
        if (!c)
            return "<none>";
        // Lets pending layout and show events run first, because visibility and width are read
        // below.
        QApplication::processEvents();
        const auto* text = c->leadingTextField();
        if (text->isVisibleTo(&v) && text->width() > 0)
            return text->width() + 1 >= text->fontMetrics().horizontalAdvance(text->text())
                       ? text->text().toStdString()
                       : "cut: " + text->text().toStdString();
        int icons = 0;
        for (const QWidget* w : c->topStackView()->imageViews())
            icons += w->isVisibleTo(&v);
        return std::to_string(icons) + " icons";
    };
    // A copy, because the refreshes below can replace the record it comes from.
    const std::string self = record("Projects")->hostnames.begin()->second;
    ASSERT_FALSE(self.empty());
    // Rounds 0 and 2 attach the second host and round 1 detaches it, so Projects goes from a name
    // to icons, back to the name and to icons again.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const char* op = round % 2 == 0 ? "attach" : "detach";
        ASSERT_EQ(harness->control({{"op", op}, {"device", kDorvex}, {"nsid", 1}, {"host", "HOST-B"}}).value("result", -1), 0);
        refresh();
        ASSERT_TRUE(until([&] { return record("Projects")->hostnames.size() == (round % 2 == 0 ? 2u : 1u); }));
        EXPECT_EQ(shown("Projects"), round % 2 == 0 ? "2 icons" : self);
        // Archive's hosts did not change, so its cell must not pick up anything from the row that
        // did.
        EXPECT_EQ(shown("Archive"), self);
        // Repeats the refresh with the row selected, since selection must not cost the cell its
        // name.
        v.selectTableRow(row("Archive"));
        refresh();
        EXPECT_EQ(shown("Archive"), self) << "selected";
        EXPECT_EQ(shown("Travel"), self);
    }
    // A cell that showed no host, handed to a row with one: the rows trade their hosts.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        auto list = *v.containerOrder;
        // Swapping the same pairs again undoes the swap, so the hosts move over in even rounds and
        // return in odd ones. Both rows of a pair thus get to gain and to lose a host.
        std::swap(list[size_t(row("Archive"))].hostnames, list[size_t(row("Backup"))].hostnames);
        std::swap(list[size_t(row("Scratch"))].hostnames, list[size_t(row("Travel"))].hostnames);
        v.containerOrder = list;
        v.containerTableView->reloadData();
        for (const char* name : {"Archive", "Backup", "Scratch", "Travel"})
            if (!record(name)->hostnames.empty()) {
                // Rows left without a host are skipped; for the others the cell must name the
                // first host of the record.
                EXPECT_EQ(shown(name), record(name)->hostnames.begin()->second) << name;
            }
    }
}

// Calls the data source and delegate directly with requests the table would not normally make. The
// answer must be null or zero, not a crash.
TEST_F(UsageTable, RowsAreFortyEightPointsAndOddRequestsGetNoCell)
{
    startWith(only({0}));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 4); });
    EXPECT_EQ(v.containerTableView->dataSource()->numberOfRows(*v.containerTableView), 4);
    EXPECT_EQ(v.containerTableView->delegate()->heightOfRow(*v.containerTableView, 2), 48);
    EXPECT_EQ(ask(QStringLiteral("UsageMysteryColumn"), 0), nullptr);
    // With four containers the valid rows are 0 to 3, so 4 is the first one past the end and -1
    // the one before the start.
    EXPECT_EQ(ask(QStringLiteral("UsageContainerColumn"), 4), nullptr);
    EXPECT_EQ(ask(QStringLiteral("UsageContainerColumn"), -1), nullptr);
    EXPECT_EQ(v.containerTableView->delegate()->viewFor(*v.containerTableView, nullptr, 0), nullptr);
    const auto listed = v.containerOrder;
    // No list at all is a different state from an empty list, and must read as zero rows and no
    // cell.
    v.containerOrder.reset();
    EXPECT_EQ(v.containerTableView->dataSource()->numberOfRows(*v.containerTableView), 0);
    EXPECT_EQ(ask(QStringLiteral("UsageContainerColumn"), 0), nullptr);
    // Puts the list back so the view does not end the test without one.
    v.containerOrder = listed;
}

// Compares cell pointers across reloads: an action cell must stay the same object for its
// container, while the colour and share cells may be remade as long as the old ones go away.
TEST_F(UsageTable, EachContainerKeepsItsActionCellAndDeletingDisablesItsButton)
{
    startWith(scenario());
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); }, QSize(1100, 800));
    auto actionCells = [&] {
        // Keyed by nguid, so two snapshots match only if each container has the very same cell
        // object in both.
        std::map<std::string, quiven::ActionTableCell*> cells;
        for (const auto& c : *v.containerOrder)
            cells[c.nguid] = cell<quiven::ActionTableCell>("UsageActionColumn", c.name);
        return cells;
    };
    const auto before = actionCells();
    ASSERT_EQ(before.size(), 6u);
    std::set<quiven::ActionTableCell*> distinct;
    for (const auto& [nguid, c] : before) {
        ASSERT_NE(c, nullptr) << nguid;
        EXPECT_EQ(c->nguid(), nguid);
        distinct.insert(c);
    }
    // A set of pointers drops repeats, so six entries prove that no two containers share a cell.
    EXPECT_EQ(distinct.size(), 6u);
    // Reloads hand the same action cells out again and leave no colour or share cells behind.
    auto cellsOfKind = [&] {
        int n = 0;
        // Cells are looked for among the viewport's children, where one that was dropped by the
        // table but not destroyed would still be counted.
        for (QObject* child : v.containerTableView->viewport()->children())
            n += dynamic_cast<quiven::QuivenTableCellHostingView*>(child) || dynamic_cast<quiven::QuivenTableCellButtonView*>(child);
        return n;
    };
    v.containerTableView->reloadData();
    // An object given to deleteLater exists until its DeferredDelete event is delivered.
    // Delivering those events now keeps cells already on their way out of the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int kept = cellsOfKind();
    // Repeated so that a leak adds up: one colour and one share cell left behind for each of six
    // rows would add 12 per reload, 60 in all.
    for (int i = 0; i < 5; ++i)
        v.containerTableView->reloadData();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(actionCells(), before);
    EXPECT_EQ(cellsOfKind(), kept);

    // A container being deleted: its button is disabled, the others' stay enabled.
    auto list = *v.containerOrder;
    // The state is set on the record by hand, so no container is really deleted and the row stays
    // in the list.
    list[1].busyState = quiven::StorageBusyState::deleting;
    v.containerOrder = list;
    v.containerTableView->reloadData();
    // The cells are still the same objects, so the button's state has to be updated on a reused
    // cell.
    EXPECT_EQ(actionCells(), before);
    for (const auto& c : list)
        EXPECT_EQ(before.at(c.nguid)->actionButton()->isEnabled(), c.busyState != quiven::StorageBusyState::deleting)
            << c.name;
}

// Uses a recording view in place of the fixture's usual one, first to see what a click passes on
// and then to click after the view is destroyed.
TEST_F(UsageTable, AShareClickOpensTheMenuForItsContainerAndNothingOnceTheViewIsGone)
{
    startWith(only({0}));
    auto recording = std::make_unique<RecordingUsage>();
    // Taken before the move, since the fixture's pointer knows only the base class. It is valid
    // until the view is reset below.
    RecordingUsage* usage = recording.get();
    view = std::move(recording);
    // The steps from here to the wait do by hand what brings this view up, because it was not made
    // through open().
    view->inject(registry);
    view->resize(960, 620);
    view->show();
    ASSERT_TRUE(until([&] { return showing(*view, kDorvex, 4); }));
    auto* share = cell<quiven::QuivenTableCellButtonView>("UsageShareColumn", "Finance");
    ASSERT_NE(share, nullptr);
    share->button()->click();
    // The click is delivered synchronously, so the result can be checked without waiting.
    ASSERT_EQ(usage->shares.size(), 1u);
    EXPECT_EQ(usage->shares[0], std::make_pair(std::string(kDorvex), record("Finance")->nguid));

    // A cell handed out before the view went: its click finds no view and does nothing.
    std::unique_ptr<quiven::TableCellView> kept(ask(QStringLiteral("UsageShareColumn"), 0));
    auto* keptShare = dynamic_cast<quiven::QuivenTableCellButtonView*>(kept.get());
    ASSERT_NE(keptShare, nullptr);
    view.reset();
    QCoreApplication::processEvents();
    // There is nothing left to compare, as the recorder went with the view; the check is that the
    // click returns without touching the destroyed object.
    keptShare->button()->click();
}

// The all-devices list, the no-device view and the computers cell: the list's prompts, its
// actions and its double click against the stand-in and the mock cloud; the placeholder's two
// contents and hints; the cell for none, one, three and more hosts, reused and hovered.
#include "StatusFixture.h"

#include "account/RegistrationStatus.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/TextField.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableViewCoordinator.h"
#include "ui/kit/table/TableHeaderView.h"
#include "ui/kit/table/TableViewHost.h"
#include "ui/status/views/DevicesView.h"
#include "ui/status/views/NoDeviceConnectedView.h"
#include "ui/status/views/QuivenTableCellComputersView.h"

#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using nlohmann::json;
using quiven::ComputerStackView;
using quiven::DevicesView;
using quiven::NoDeviceConnectedView;
using quiven::Preferences;
using quiven::QuivenColor;
using quiven::QuivenTableCellComputersView;
using quiven::StatusController;
using quiven::invalidGUID;

namespace status_test {

namespace {

QColor peru() { return QuivenColor(QuivenColor::Case::Peru).qColor(); }
QColor olive() { return QuivenColor(QuivenColor::Case::Olive).qColor(); }

// Colours by device name, so that a test can ask for one device without knowing the list's order.
// An item without a colour gives an invalid QColor, which equals neither expected colour, so a
// wait on it goes on instead of throwing.
std::map<std::string, QColor> icons(const DevicesView& view)
{
    std::map<std::string, QColor> out;
    for (const auto& item : view.viewModel()->deviceItems())
        out[item->name.toStdString()] = item->iconColor().value_or(QColor());
    return out;
}

class AllDevices : public StatusFixture {
protected:
    // Opens the tab on the all-devices list and waits until both devices are in its model. The
    // checks don't stop the test, because an ASSERT needs a function that returns void. The
    // reference holds while the list is shown: selecting a single device clears devicesView.
    DevicesView& list()
    {
        auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
        EXPECT_TRUE(waitUntil([&] { return c.devicesView && c.devicesView->viewModel()->deviceItems().size() == 2; }));
        return *c.devicesView;
    }
};

// One entry per icon, with "-" for a hidden one, so a single comparison covers both the names and
// which icons are in use. isHidden() reads the icon's own flag and doesn't depend on whether its
// window is on screen.
QStringList tips(const ComputerStackView& row)
{
    QStringList out;
    for (auto* v : row.imageViews())
        out << (v->isHidden() ? QStringLiteral("-") : quiven::kit::textOfToolTip(v->toolTip()));
    return out;
}

// The cell as the second column of a container table's row, for its picture.
void saveRow(QuivenTableCellComputersView& cell, const char* container, const char* name)
{
    QWidget row;
    row.setAutoFillBackground(true);
    QPalette p = row.palette();
    p.setColor(QPalette::Window, QuivenColor(QuivenColor::Case::Eerie).qColor());
    row.setPalette(p);
    row.resize(360, 40);
    auto* label = new QLabel(QString::fromLatin1(container), &row);
    label->setGeometry(10, 4, 120, 32);
    // The cell belongs to the calling test, but a QWidget deletes its children when it is
    // destroyed. The cell therefore goes back to its former parent before the row leaves scope;
    // otherwise it would be destroyed twice.
    QWidget* parent = cell.parentWidget();
    const QRect geometry = cell.geometry();
    cell.setParent(&row);
    cell.setGeometry(140, 4, 210, 32);
    // setParent() hides a widget, so the cell must be shown again after each move.
    cell.show();
    row.show();
    save(row, name);
    cell.setParent(parent);
    cell.setGeometry(geometry);
    cell.show();
}

// A cell as the usage view's host column fills it.
void fill(QuivenTableCellComputersView& cell, const QStringList& names)
{
    // The names set up the icons, while the text is set separately by whoever fills the cell. It
    // is the full joined list even when the cell hides its text field.
    cell.configure(names);
    cell.leadingTextField()->setText(names.join(QStringLiteral(", ")));
}

// These tests build their widgets directly, so they need the application object but neither a tab
// nor the cloud.
class Views : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureWidgetsApplication();
    }
};

}  // namespace

TEST_F(AllDevices, SignedOutTheListAsksToLogInWhichSwitchesTheMainWindowOnly)
{
    DevicesView& view = list();
    ASSERT_TRUE(waitUntil([&] { return !view.signInPrompt()->isHidden(); }));
    EXPECT_TRUE(view.registerAllPrompt()->isHidden());
    const auto c = icons(view);
    EXPECT_EQ(c.at("Studio"), peru());
    EXPECT_EQ(c.at("Field"), peru());
    save(*tab, "all-devices-login");
    view.logInButton()->click();
    // The click stores the tab to open, and the Status tab must not react to it by itself.
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "account");
    // The condition is never true, so this runs the event loop for the full 200 ms and gives an
    // unwanted change of selection time to show up before the next check.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(showing(*tab, invalidGUID()));
}

TEST_F(AllDevices, RegisterAllRegistersTheListedDevicesThroughTheCloud)
{
    // Field's faults are hidden: its icon turns Olive, Studio's stays Peru.
    Preferences::quivenHideFaultsForDevices().setWrappedValue(std::vector<std::string>{kTessuk});
    signInPlain(kAlice);
    DevicesView& view = list();
    ASSERT_TRUE(waitUntil([&] { return !view.registerAllPrompt()->isHidden(); }));
    EXPECT_TRUE(view.signInPrompt()->isHidden());
    // Waited for rather than checked at once, since the hidden-faults colour may reach the icon
    // after the list has its items.
    ASSERT_TRUE(waitUntil([&] { return icons(view).at("Field") == olive(); }));
    EXPECT_EQ(icons(view).at("Studio"), peru());
    save(*tab, "all-devices-register");
    // The prompt shows once one device is known to be unregistered; Register All leaves out a
    // device whose status the list has not read yet, which under load can still be on its way.
    ASSERT_TRUE(waitUntil([&] { return view.viewModel()->deviceFGUIDs(false).size() == 2; }));
    mark();
    view.registerAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.registerAllPrompt()->isHidden(); }));
    // One request per listed device, two in all.
    EXPECT_EQ(sent("POST", "/devices/v2/device/{fguid}").size(), 2u);
    EXPECT_TRUE(stored(kDorvex).isRegistered.value_or(false));
    EXPECT_TRUE(stored(kTessuk).isRegistered.value_or(false));
    // Everything registered: only the table.
    EXPECT_TRUE(view.signInPrompt()->isHidden());
    // Takes back both registrations that this test made.
    run(client->unregisterDevices({kDorvex, kTessuk}));
}

TEST_F(AllDevices, ADoubleClickAfterSortingSelectsTheRowsDevice)
{
    DevicesView& view = list();
    auto& coordinator = view.table()->coordinator();
    // Two clicks on the Name title: ascending, then descending.
    auto* header = view.table()->tableView()->headerView();
    ASSERT_TRUE(header);
    // Section 1 is the Name column; section 0 holds the icon. The position is relative to the
    // viewport, which is where the events below are sent.
    const QPoint name(header->sectionViewportPosition(1) + 10, 10);
    for (int i = 0; i < 2; ++i) {
        QMouseEvent press(QEvent::MouseButtonPress, name, header->viewport()->mapToGlobal(name), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &press);
        // QHeaderView reports a section's click on the release, so each click needs both events.
        // No button is held any more by then, hence Qt::NoButton as the button state.
        QMouseEvent release(QEvent::MouseButtonRelease, name, header->viewport()->mapToGlobal(name), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &release);
    }
    // sortedData() is the order on screen. Descending by name puts Studio before Field.
    ASSERT_EQ(coordinator.sortedData().size(), 2u);
    EXPECT_EQ(coordinator.sortedData().front()->property("name").toString().toStdString(), "Studio");
    // The model lists Field first; the shown first row is Studio.
    coordinator.didDoubleClickRow(*view.table()->tableView(), 0);
    // Row 0 must be looked up in the sorted order. Taken as an index into the model's own order,
    // it would open Field instead of Studio.
    ASSERT_TRUE(waitUntil([&] { return showing(*tab, kDorvex); }));
    // The list is gone once a single device is shown, so the view reference from above must not be
    // used from here on.
    EXPECT_EQ(tab->devicesView, nullptr);
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kDorvex);
}

TEST_F(Views, TheListsColumnsAreTheSharedOnes)
{
    const auto& columns = DevicesView::columns();
    ASSERT_EQ(columns.size(), 5u);
    const char* keys[] = {"deviceIcon", "name", "skuName", "firmware", "fguid"};
    const char* titles[] = {"", "Name", "Device", "Firmware", "Serial Number"};
    const double widths[] = {24, 150, 100, 100, 100};
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].key().toStdString(), keys[i]);
        EXPECT_EQ(columns[i].title().toStdString(), titles[i]);
        EXPECT_EQ(columns[i].width, widths[i]);
        // The serial number, the last column, is the one that can be resized.
        EXPECT_EQ(columns[i].resizable, i == 4);
        EXPECT_TRUE(columns[i].sortable);
        EXPECT_TRUE(columns[i].drawsBottomBorder);
        EXPECT_FALSE(columns[i].drawsTrailingBorder);
    }
    EXPECT_EQ(columns[0].paragraphStyle.alignment, Qt::AlignHCenter);
    // Both calls return the same object, not an equal copy, so everyone who asks for the columns
    // shares one table.
    EXPECT_EQ(&DevicesView::columns(), &columns);
}

TEST_F(Views, TheNoDeviceViewShowsBothModelsOrThePortableOne)
{
    // Without an argument the view shows both models.
    NoDeviceConnectedView all;
    all.resize(1000, 520);
    all.show();
    EXPECT_EQ(all.title.toStdString(), "No device detected");
    EXPECT_EQ(all.dorvexSubtitle.toStdString(), "Connect using Thunderbolt,\n and attach power supply");
    ASSERT_TRUE(all.dorvexColumn() && all.tessukColumn());
    // Desktop first, on the leading side, 125 pt before the portable model.
    EXPECT_EQ(all.tessukColumn()->geometry().left() - all.dorvexColumn()->geometry().right() - 1, 125);
    EXPECT_EQ(all.tessukColumn()->geometry().top(), all.dorvexColumn()->geometry().top());
    // QRect's bottom() and right() name the last pixel inside the rectangle, hence the extra 1
    // when measuring a gap. In this view of height 520, a column whose last pixel is 419 leaves
    // exactly 100 below it.
    EXPECT_EQ(all.height() - all.tessukColumn()->geometry().bottom() - 1 >= 100, true);
    auto* dorvexHint = all.dorvexColumn()->findChild<QLabel*>(QStringLiteral("hint"));
    ASSERT_TRUE(dorvexHint);
    EXPECT_EQ(dorvexHint->textFormat(), Qt::PlainText);
    // Two lines because of the line break.
    const int line = dorvexHint->fontMetrics().lineSpacing();
    // At least two lines but less than three: the text breaks at its line break and doesn't wrap
    // any further.
    EXPECT_GE(dorvexHint->height(), 2 * line);
    EXPECT_LT(dorvexHint->height(), 3 * line);
    save(all, "no-device-all");

    NoDeviceConnectedView tessuk(NoDeviceConnectedView::Content::tessukOnly);
    tessuk.resize(1000, 520);
    tessuk.show();
    EXPECT_EQ(tessuk.dorvexColumn(), nullptr);
    ASSERT_TRUE(tessuk.tessukColumn());
    const QRect col = tessuk.tessukColumn()->geometry();
    // Whole-pixel geometry can put the centre one pixel off, so a difference of 1 is accepted.
    EXPECT_LE(std::abs(col.center().x() - tessuk.width() / 2), 1);
    save(tessuk, "no-device-tessuk");
}

TEST_F(Views, APortableHintThatNeedsMoreThanTwoLinesIsCut)
{
    NoDeviceConnectedView view(NoDeviceConnectedView::Content::tessukOnly);
    view.tessukSubtitle = QStringLiteral("Connect using Thunderbolt or USB-C, then wait for the label to show the "
                                         "device's name before you move it or disconnect the cable again");
    // This content has no desktop column, so the text has no place to appear.
    view.dorvexSubtitle = QStringLiteral("Not shown");
    view.resize(800, 500);
    view.show();
    // The portable hint is the kit's TextField, which can report the lines it really draws, while
    // the desktop hint is a QLabel. A wrong type here would make the lookup return null.
    auto* hint = view.tessukColumn()->findChild<quiven::kit::TextField*>(QStringLiteral("hint"));
    ASSERT_TRUE(hint);
    const QStringList lines = hint->displayedLines();
    ASSERT_EQ(lines.size(), 2);
    // U+2026 is the ellipsis that marks the cut.
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));

    // A desktop hint of any length is shown whole.
    NoDeviceConnectedView all;
    all.dorvexSubtitle = view.tessukSubtitle;
    all.resize(1000, 600);
    all.show();
    auto* dorvexHint = all.dorvexColumn()->findChild<QLabel*>(QStringLiteral("hint"));
    ASSERT_TRUE(dorvexHint);
    EXPECT_EQ(dorvexHint->text(), view.tessukSubtitle);
    // The same text that was cut to two lines above takes at least three here.
    EXPECT_GE(dorvexHint->height(), 3 * dorvexHint->fontMetrics().lineSpacing());
}

TEST_F(Views, TheComputersCellShowsNoneOneOrARowOfHosts)
{
    QuivenTableCellComputersView cell;
    cell.resize(200, 32);
    cell.show();
    // The four icons exist before the cell is given any names; filling it shows or hides them and
    // creates none.
    ASSERT_EQ(cell.topStackView()->imageViews().size(), 4u);

    fill(cell, {});
    // Without hosts, the icon, the row of icons and the text are all hidden.
    EXPECT_TRUE(cell.leadingImageView()->isHidden());
    EXPECT_TRUE(cell.topStackView()->isHidden());
    EXPECT_TRUE(cell.leadingTextField()->isHidden());
    saveRow(cell, "Scratch", "computers-0");

    fill(cell, {QStringLiteral("studio-mac")});
    // A single host is shown as one icon with its name beside it, and both carry the name as their
    // tooltip.
    EXPECT_EQ(cell.orientation(), Qt::Horizontal);
    EXPECT_EQ(cell.spacing(), 2);
    EXPECT_TRUE(cell.topStackView()->isHidden());
    EXPECT_FALSE(cell.leadingImageView()->isHidden());
    EXPECT_FALSE(cell.leadingTextField()->isHidden());
    EXPECT_EQ(cell.leadingImageView()->toolTip().toStdString(), "studio-mac");
    EXPECT_EQ(cell.leadingTextField()->toolTip().toStdString(), "studio-mac");
    EXPECT_EQ(cell.leadingImageView()->size(), QSize(20, 20));
    saveRow(cell, "Projects", "computers-1");

    fill(cell, {QStringLiteral("studio-mac"), QStringLiteral("edit-bay"), QStringLiteral("render-1")});
    // With several hosts the cell turns vertical and the row of icons replaces the single icon and
    // the text. The text is still set, but the names are read from the tooltips.
    EXPECT_EQ(cell.orientation(), Qt::Vertical);
    EXPECT_EQ(cell.spacing(), 0);
    EXPECT_FALSE(cell.topStackView()->isHidden());
    EXPECT_TRUE(cell.leadingImageView()->isHidden());
    EXPECT_TRUE(cell.leadingTextField()->isHidden());
    EXPECT_EQ(cell.leadingTextField()->text().toStdString(), "studio-mac, edit-bay, render-1");
    EXPECT_EQ(tips(*cell.topStackView()), (QStringList{"studio-mac", "edit-bay", "render-1", "-"}));
    const auto& icons = cell.topStackView()->imageViews();
    // A gap of 4 pixels between neighbouring icons, measured from the last pixel of one to the
    // first of the next.
    EXPECT_EQ(icons[1]->geometry().left() - icons[0]->geometry().right() - 1, 4);
    saveRow(cell, "Archive", "computers-3");

    // Reused for a row with two hosts: the third icon hides again.
    fill(cell, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(tips(*cell.topStackView()), (QStringList{"a", "b", "-", "-"}));

    // More than four: four icons, the last naming all the rest.
    fill(cell, {"h1", "h2", "h3", "h4", "h5", "h6"});
    // With six hosts, the first three icons name one each and the fourth takes h4 to h6, so no
    // host is left out.
    EXPECT_EQ(tips(*cell.topStackView()), (QStringList{"h1", "h2", "h3", "h4, h5, h6"}));
}

TEST_F(Views, AnIconLightsUpWhileThePointerIsOverIt)
{
    ComputerStackView row;
    row.configure({QStringLiteral("a"), QStringLiteral("b")});
    row.show();
    auto* icon = row.imageViews().front();
    const QColor normal = icon->contentTintColor();
    EXPECT_EQ(normal, quiven::kit::controlTextColor());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // sendEvent() delivers before it returns, so the new tint can be read straight away, without a
    // real pointer or a wait.
    QCoreApplication::sendEvent(icon, &enter);
    EXPECT_EQ(icon->contentTintColor(), QColor(Qt::white));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(icon, &leave);
    // Leaving must restore the earlier tint, or icons would stay lit after the pointer has passed
    // over them.
    EXPECT_EQ(icon->contentTintColor(), normal);
}

TEST_F(Views, MarkupInANameIsShownAsWritten)
{
    // Qt shows a tooltip as rich text when it looks like markup, so a raw "<b>" would vanish from
    // the name and turn the rest bold.
    const QString name = QStringLiteral("<b>&Lab");
    EXPECT_NE(quiven::kit::plainToolTip(name), name);
    // textOfToolTip() undoes plainToolTip(), which lets the tests compare names rather than their
    // escaped form.
    EXPECT_EQ(quiven::kit::textOfToolTip(quiven::kit::plainToolTip(name)), name);
    // An ampersand alone doesn't look like markup, so this name passes through unchanged.
    EXPECT_EQ(quiven::kit::plainToolTip(QStringLiteral("Lab & Co")), QStringLiteral("Lab & Co"));
    QuivenTableCellComputersView cell;
    cell.configure({name, QStringLiteral("x")});
    // The cell has to put its names through the same conversion. Two hosts are needed here,
    // because a single one would leave the row of icons hidden.
    EXPECT_EQ(quiven::kit::textOfToolTip(cell.topStackView()->imageViews().front()->toolTip()), name);
}

}  // namespace status_test

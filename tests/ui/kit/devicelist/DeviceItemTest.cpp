// The device list's rows: the product text, the icon's tint, the values read by key, and what the
// list's columns show of them.
#include "ui/kit/KitApplication.h"

#include "ui/kit/QuivenColor.h"
#include "ui/kit/devicelist/DeviceItem.h"
#include "ui/kit/table/QuivenTableCellIconView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/TableViewHost.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

const char* kGuid = "5A10C3E2D4B60001-00A0B1-0000DE0001";

// The product text is optional so that a test can tell a missing one from an empty one. The other
// values are fixed, which lets the tests compare cells with known texts.
std::shared_ptr<DeviceItem> item(std::optional<QString> sku, bool hasFault = false, QString firmware = QStringLiteral("2.4.1"))
{
    RegistrationStatus status;
    status.isRegistered = false;
    status.registrationDisplayName = "Studio";
    return std::make_shared<DeviceItem>(QStringLiteral("externaldrive"), hasFault, std::move(sku), QStringLiteral("Studio Dorvex"),
                                        QString::fromLatin1(kGuid), std::move(firmware), status);
}

// The device list's columns over the items, shown.
std::unique_ptr<TableViewHost> showList(std::vector<std::shared_ptr<TableViewItem>> items)
{
    // The columns' positions are what cellText() is given: the icon is 0, then name 1, skuName 2,
    // firmware 3 and fguid 4. The text columns are named after the keys the items can be read by.
    TableView view{.hasHeader = true, .items = std::move(items)};
    view.columns.emplace_back(QStringLiteral("icon"), QString(), ColumnType::Icon, false, true, false, false, 36);
    for (const char* key : {"name", "skuName", "firmware", "fguid"})
        view.columns.emplace_back(QString::fromLatin1(key), QString::fromLatin1(key), ColumnType::Text);
    auto host = std::make_unique<TableViewHost>(view);
    host->resize(720, 200);
    host->show();
    host->update(view);
    return host;
}

QString cellText(const TableViewHost& host, int column, int row)
{
    auto* cell = host.tableView()->view(column, row);
    return cell && cell->textField() ? cell->textField()->text() : QStringLiteral("<none>");
}

// Each test builds items, checks their values directly, and most then show them in a real table to
// check that the cells agree. Rows follow the order in which the items were given.
class DeviceItems : public test::KitTest {};

TEST_F(DeviceItems, OnlyAMissingProductTextReadsNoSkuFound)
{
    // The second item holds a text that is empty, the first holds no text at all. Only the first
    // gets the replacement, so the choice hangs on the optional being unset and not on the text's
    // length.
    auto missing = item(std::nullopt), empty = item(QString()), given = item(QStringLiteral("Dorvex 12"));
    EXPECT_EQ(missing->skuName, QStringLiteral("No SKU Found"));
    EXPECT_EQ(empty->skuName, QString());
    EXPECT_EQ(given->skuName, QStringLiteral("Dorvex 12"));
    EXPECT_FALSE(missing->placeholder);

    auto host = showList({missing, empty, given});
    EXPECT_EQ(cellText(*host, 2, 0), QStringLiteral("No SKU Found"));
    EXPECT_EQ(cellText(*host, 2, 1), QString());
    EXPECT_EQ(cellText(*host, 2, 2), QStringLiteral("Dorvex 12"));
}

TEST_F(DeviceItems, TheFaultFlagTintsTheIconPeruOtherwiseOlive)
{
    auto faulted = item(std::nullopt, true), healthy = item(std::nullopt, false);
    EXPECT_EQ(faulted->iconColor(), QuivenColor(QuivenColor::Case::Peru).qColor());
    EXPECT_EQ(healthy->iconColor(), QuivenColor(QuivenColor::Case::Olive).qColor());
    // Guards the two checks above: they would pass as well if both palette entries were the same
    // colour, and the flag would then show nothing.
    EXPECT_NE(*faulted->iconColor(), *healthy->iconColor());
    EXPECT_EQ(faulted->iconName(), QStringLiteral("externaldrive"));

    auto host = showList({faulted, healthy});
    for (int row : {0, 1}) {
        // The cast gives null for a cell of another type, and the assertion then ends the test
        // before the icon is used.
        auto* icon = dynamic_cast<QuivenTableCellIconView*>(host->tableView()->view(0, row));
        ASSERT_TRUE(icon && icon->iconView()->image());
        EXPECT_EQ(icon->iconView()->image()->name(), QStringLiteral("externaldrive"));
        EXPECT_EQ(icon->iconView()->contentTintColor(), row == 0 ? *faulted->iconColor() : *healthy->iconColor());
    }
}

TEST_F(DeviceItems, KeysReadAndSetTheSixTextAndIconValuesButNotTheRegistrationStatus)
{
    auto device = item(QStringLiteral("Tessuk 2TB"), true);
    EXPECT_EQ(device->property("skuName").toString(), QStringLiteral("Tessuk 2TB"));
    EXPECT_EQ(device->property("name").toString(), QStringLiteral("Studio Dorvex"));
    EXPECT_EQ(device->property("fguid").toString(), QString::fromLatin1(kGuid));
    EXPECT_EQ(device->property("firmware").toString(), QStringLiteral("2.4.1"));
    EXPECT_EQ(device->property("iconName").toString(), QStringLiteral("externaldrive"));
    EXPECT_EQ(device->property("iconColor").value<QColor>(), QuivenColor(QuivenColor::Case::Peru).qColor());
    // Reading a name that is not a property gives an invalid QVariant. The status is therefore out
    // of reach by key and is read through the member instead.
    EXPECT_FALSE(device->property("registrationStatus").isValid());
    EXPECT_EQ(device->registrationStatus.registrationDisplayName, "Studio");
    EXPECT_EQ(device->registrationStatus.isRegistered, false);

    // For a name the class has not declared, setProperty() would add a dynamic property and return
    // false. The assertion thus proves that the declared one was written, and the member checked
    // below shows the value arrived.
    ASSERT_TRUE(device->setProperty("name", QStringLiteral("Field Tessuk")));
    ASSERT_TRUE(device->setProperty("iconColor", QColor(Qt::red)));
    EXPECT_EQ(device->name, QStringLiteral("Field Tessuk"));
    EXPECT_EQ(device->iconColor(), QColor(Qt::red));
    // No icon reads as nothing by key, and setting nothing by key removes it.
    device->setIconName(std::nullopt);
    EXPECT_TRUE(device->property("iconName").toString().isNull());
    // An invalid QColor stands for "no colour" on the way in by key and leaves the optional unset.
    ASSERT_TRUE(device->setProperty("iconColor", QColor()));
    EXPECT_FALSE(device->iconColor());
}

TEST_F(DeviceItems, AnEmptyFirmwareTextShowsAnEmptyCell)
{
    auto device = item(QStringLiteral("Dorvex 12"), false, QString());
    EXPECT_EQ(device->firmware, QString());
    auto host = showList({device});
    EXPECT_EQ(cellText(*host, 3, 0), QString());
    // The neighbouring cells are filled, so the empty one comes from the firmware text and not
    // from a row that was never loaded.
    EXPECT_EQ(cellText(*host, 1, 0), QStringLiteral("Studio Dorvex"));
    EXPECT_EQ(cellText(*host, 4, 0), QString::fromLatin1(kGuid));
}

}  // namespace

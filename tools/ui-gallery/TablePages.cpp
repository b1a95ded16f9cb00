/*
 * Builds three pages of sample tables by two routes. The device page describes its table as a
 * value, with items, columns and a footer, and lets a host widget make the view from it. The usage
 * and header pages drive the table view directly: one object is both data source and delegate, and
 * a shared helper adds the columns, sets the header and reloads. Column identifiers tie it all
 * together, since they pick the property or the kind of cell. Tables are sized by hand so that
 * header and rows fit exactly.
 */
#include "TablePages.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/table/ButtonTableViewItem.h"
#include "ui/kit/table/ColorTableCell.h"
#include "ui/kit/table/IconTableViewItem.h"
#include "ui/kit/table/QuivenTableCellButtonView.h"
#include "ui/kit/table/QuivenTableCellLifespanView.h"
#include "ui/kit/table/QuivenTableCellTwoTextFieldView.h"
#include "ui/kit/table/QuivenTableCellView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/SizeTableCell.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderView.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"
#include "ui/kit/table/TableViewHost.h"
#include "ui/kit/table/TransparentTableHeaderView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quiven::gallery {

namespace {

// One device of the device-list page; its texts are dynamic properties.
class GalleryDevice : public TableViewItem, public IconTableViewItem, public ButtonTableViewItem {
public:
    // The property names must equal the identifiers of the text columns in tableDevicesPage: name,
    // skuName, firmware and fguid. Icon and button data go into members instead, as they are read
    // through the two item interfaces. The faulted flag sets the tint, the warning and the tooltip
    // together.
    GalleryDevice(const char* name, const char* sku, const char* firmware, const char* guid, bool faulted)
    {
        setProperty("name", QString::fromUtf8(name));
        setProperty("skuName", QString::fromUtf8(sku));
        setProperty("firmware", QString::fromUtf8(firmware));
        setProperty("fguid", QString::fromUtf8(guid));
        icon_ = QStringLiteral("externaldrive");
        tint_ = QuivenColor(faulted ? QuivenColor::Case::Peru : QuivenColor::Case::Olive).qColor();
        title_ = QStringLiteral("Register");
        // An empty lambda rather than an empty std::function, so the action can be called and does
        // nothing.
        action_ = [] {};
        warning_ = faulted;
        if (faulted)
            toolTip_ = QStringLiteral("This device is not registered.");
    }
    // These accessors read and write the members and nothing more. The setters send no
    // notification, so a caller that changes an item already on show must see to the refresh
    // itself.
    std::optional<QString> iconName() const override { return icon_; }
    void setIconName(std::optional<QString> v) override { icon_ = std::move(v); }
    std::optional<QColor> iconColor() const override { return tint_; }
    void setIconColor(std::optional<QColor> v) override { tint_ = v; }
    std::optional<QString> buttonTitle() const override { return title_; }
    void setButtonTitle(std::optional<QString> v) override { title_ = std::move(v); }
    std::function<void()> buttonAction() const override { return action_; }
    void setButtonAction(std::function<void()> v) override { action_ = std::move(v); }
    std::optional<QString> buttonToolTip() const override { return toolTip_; }
    void setButtonToolTip(std::optional<QString> v) override { toolTip_ = std::move(v); }
    bool showsWarning() const override { return warning_; }
    void setShowsWarning(bool v) override { warning_ = v; }

private:
    std::optional<QString> icon_;
    std::optional<QColor> tint_;
    std::optional<QString> title_;
    std::function<void()> action_;
    // Has no value for a device without a fault, which is different from an empty text.
    std::optional<QString> toolTip_;
    bool warning_ = false;
};

// Lays out a heading and then the parts in order, each under its grey caption. The page takes
// ownership of the part widgets through its layout.
std::unique_ptr<QWidget> framedPage(const QString& title, const std::vector<std::pair<QString, QWidget*>>& parts)
{
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(10);
    auto* heading = new QLabel(title);
    heading->setFont(kit::font(QuivenFont::bold(18)));
    column->addWidget(heading);
    for (const auto& [caption, part] : parts) {
        // An empty caption adds no label, so the part moves up without a blank line.
        if (!caption.isEmpty()) {
            auto* label = new QLabel(caption);
            label->setFont(kit::font(QuivenFont::regular(11)));
            label->setStyleSheet(QStringLiteral("color: #a6a6a6"));
            column->addWidget(label);
        }
        column->addWidget(part);
    }
    // Takes up spare height below the last part, so the parts stay together at the top.
    column->addStretch(1);
    return page;
}

}  // namespace

std::unique_ptr<QWidget> tableDevicesPage()
{
    // The vertical scroller is off because the host below is made tall enough for all the rows.
    TableView view{.allowsSelection = true, .hasHeader = true, .hasVerticalScroller = false,
                   .headerBackgroundColor = QuivenColor(QuivenColor::Case::Eerie).qColor()};
    // The three devices cover the cases of interest: a plain one, a faulted one, and one with no
    // product name and an empty firmware text.
    view.items = {std::make_shared<GalleryDevice>("Studio Dorvex", "Dorvex 12", "2.4.1", "5A1C-0F33-77D2-91B0", false),
                  std::make_shared<GalleryDevice>("Field Tessuk", "Tessuk 2TB", "1.9.0", "0B7E-C1A4-2D65-E3F8", true),
                  std::make_shared<GalleryDevice>("Archive", "No SKU Found", "", "77F0-9A2B-4C1D-0E5F", false)};
    // The icon and register columns have no property of that name on the item. Their types, Icon
    // and Button, point to the item's interfaces instead.
    view.columns.emplace_back(QStringLiteral("icon"), QString(), ColumnType::Icon, false, true, false, false, 36);
    view.columns.emplace_back(QStringLiteral("name"), QStringLiteral("Name"), ColumnType::Text, false, true, false, false, 150);
    view.columns.emplace_back(QStringLiteral("skuName"), QStringLiteral("Product"), ColumnType::Text, false, true, false, false, 120);
    view.columns.emplace_back(QStringLiteral("firmware"), QStringLiteral("Firmware"), ColumnType::Text, false, true, false, false, 110,
                              QuivenFont::regular(12), TableParagraphStyle{Qt::AlignRight}, true);
    view.columns.emplace_back(QStringLiteral("fguid"), QStringLiteral("GUID"), ColumnType::Text, false, true, true, false, 190);
    view.columns.emplace_back(QStringLiteral("register"), QString(), ColumnType::Button, false, true, false, false, 96);
    auto* footer = new QuivenTableCellView;
    footer->configure(QString(), QStringLiteral("3 devices attached \u2014 double-click a row to show its status"));
    view.footerRow = footer;
    auto* host = new TableViewHost(view);
    host->update(view);
    // Rows count from 0, so this is row 1 of the caption.
    host->tableView()->selectRow(0);
    // The height is 28 for the header plus four rows of 28, three devices and the footer: 140.
    // Another device needs the 4 raised, as there is no scroller.
    host->setFixedSize(750, 28 + 28 * 4);
    return framedPage(QStringLiteral("Table: device list"), {{QStringLiteral("Icon, Text and Button columns, a footer row; row 1 selected"), host}});
}

namespace {

// The usage-like table: a plain delegate over the kit's cells.
class UsageRows : public QObject, public TableViewDataSource, public TableViewDelegate {
public:
    // The texts are UTF-8 literals. The byte count needs 64 bits, since the first sample of
    // 1,920,000,000,000 is far beyond a 32-bit int.
    struct Row {
        const char* name;
        const char* type;
        int used;
        int64_t bytes;
        QColor color;
    };
    explicit UsageRows(QObject* parent) : QObject(parent) {}

    int numberOfRows(ViewBasedTableView&) override { return int(rows.size()); }
    double heightOfRow(ViewBasedTableView&, int) override { return 52; }
    // Picks the cell by the column's identifier and fills it from the row. The plain cells are
    // made new on each call, with no reuse. The row is not checked, so it must be below
    // numberOfRows.
    TableCellView* viewFor(ViewBasedTableView& table, TableColumn* column, int row) override
    {
        const Row& r = rows[row];
        const QString id = column->identifier();
        if (id == QStringLiteral("name"))
            return QuivenTableView::makeTwoTextFieldCell(table, id, QString::fromUtf8(r.name), QString::fromUtf8(r.type));
        if (id == QStringLiteral("life")) {
            auto* cell = new QuivenTableCellLifespanView;
            cell->setupConstraints(false);
            cell->setLifespan(r.used);
            return cell;
        }
        if (id == QStringLiteral("size")) {
            auto* cell = new SizeTableCell;
            cell->setByteCount(r.bytes);
            return cell;
        }
        if (id == QStringLiteral("color")) {
            auto* cell = new ColorTableCell;
            cell->setColor(r.color);
            return cell;
        }
        // Any identifier not matched above ends here. In this table that is the share column,
        // whose button has an empty action.
        return QuivenTableView::makeImageButtonCell(table, id, QStringLiteral("share"), QuivenColor::Load(kit::controlTextColor()), 18,
                                                    18, [] {});
    }

    // The used values run from 3 to 100 and the last size is 0, so the cells are seen at both
    // ends. The order matters, because usageTable keeps only the first rows.
    std::vector<Row> rows = {{"Archive", "Password \u00b7 APFS", 3, 1'920'000'000'000, QColor(141, 112, 171)},
                             {"Scratch", "Passkey \u00b7 ExFAT", 58, 512'110'000'000, QColor(205, 133, 63)},
                             {"Render cache", "Project \u00b7 APFS", 81, 96'400'000'000, QColor(141, 166, 91)},
                             {"Old backups", "Password \u00b7 HFS+", 100, 0, QColor(229, 43, 80)}};
};

// Adds one column at the right of those already there, so the order of calls is the order on
// screen. The table takes ownership of the column and the column of its header cell.
void addColumn(ViewBasedTableView& table, const char* id, const char* title, double width, Qt::Alignment alignment,
               bool trailing, bool smallLeading = false, double kern = 0)
{
    auto column = std::make_unique<TableColumn>(QString::fromLatin1(id));
    column->setWidth(width);
    column->setHeaderCell(std::make_unique<TableHeaderCell>(QString::fromLatin1(title), QuivenFont::regular(12), TableParagraphStyle{alignment},
                                                            trailing, true, QuivenColor(QuivenColor::Case::Eerie).qColor(),
                                                            smallLeading, kern));
    table.addTableColumn(std::move(column));
}

// Makes the table for both the usage and the header page. The count cuts the sample list and
// should be at most 4, since only four rows have data.
QuivenTableView* usageTable(QWidget* owner, TableHeaderView* header, int rows)
{
    auto* table = new QuivenTableView(QuivenTableView::FromLayout{});
    // The table is the parent, so the data lives as long as the table that asks it for rows and
    // cells.
    auto* data = new UsageRows(table);
    // Done before reloadData, so the table counts the shortened list.
    data->rows.resize(rows);
    table->setDataSource(data);
    table->setDelegate(data);
    addColumn(*table, "name", "Container", 200, Qt::AlignLeft, true);
    addColumn(*table, "life", "Lifespan", 90, Qt::AlignLeft, true, true);
    addColumn(*table, "size", "Size", 120, Qt::AlignRight, true);
    addColumn(*table, "color", "Colour", 80, Qt::AlignHCenter, true, false, 0.1);
    addColumn(*table, "share", "", 50, Qt::AlignLeft, false);
    header->setHeight(28);
    table->setHeaderView(header);
    // The owner has no layout, so the caller must size both. The parent is set before the owner is
    // shown, which lets the table appear along with it.
    table->setParent(owner);
    table->reloadData();
    return table;
}

}  // namespace

std::unique_ptr<QWidget> tableUsagePage()
{
    auto* holder = new QWidget;
    auto* table = usageTable(holder, new TableHeaderView, 4);
    // The width is the sum of the columns, 200 + 90 + 120 + 80 + 50 = 540. The height is a 28
    // header and four rows of 52, 236 in all.
    table->setFixedSize(540, 28 + 52 * 4);
    holder->setFixedSize(table->size());
    // Index 1 is row 2 of the caption.
    table->selectRow(1);
    table->setFocus();
    return framedPage(QStringLiteral("Table: usage"),
                      {{QStringLiteral("Two-text, lifespan, size, colour and share-button cells; row 2 selected"), holder}});
}

std::unique_ptr<QWidget> tableHeadersPage()
{
    auto* plainHolder = new QWidget;
    // One row is enough here, as the header is what the page is about; the height is then 28 + 52
    // = 80.
    auto* plain = usageTable(plainHolder, new TableHeaderView, 1);
    plain->setFixedSize(540, 28 + 52);
    plainHolder->setFixedSize(plain->size());

    // The transparent header over a coloured panel: only the cells draw, in a clear colour here.
    auto* panel = new QWidget;
    // Without this a plain child widget does not paint its palette's Window colour, and the panel
    // would not show.
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, QuivenColor(QuivenColor::Case::Jet).qColor());
    panel->setPalette(p);
    panel->setFixedSize(540, 28 + 52);
    auto* clear = usageTable(panel, new TransparentTableHeaderView, 1);
    clear->setBackgroundColor(Qt::transparent);
    // addColumn gave every header cell an opaque Eerie background, which would hide the panel. It
    // has to be cleared per cell, after the columns exist; the table's own background is a
    // separate setting.
    for (const auto& column : clear->tableColumns())
        column->headerCell()->headerBackgroundColor = Qt::transparent;
    clear->setFixedSize(panel->size());
    return framedPage(QStringLiteral("Table headers"),
                      {{QStringLiteral("TableHeaderView: left, small-leading left, right, centred (kern 0.1) titles; trailing and bottom lines"),
                        plainHolder},
                       {QStringLiteral("TransparentTableHeaderView with clear cells over a Jet panel"), panel}});
}

}  // namespace quiven::gallery

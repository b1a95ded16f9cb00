// Reloading and painting the kit's declarative table against a QTableWidget, in one run: each
// iteration gives 64 new rows of 5 texts and paints the whole table (header and rows) into an
// image. The QTableWidget gets new items with the same texts, in the same font, size and
// palette. Goal: at most 4 times the QTableWidget's time.
#include "platform/dispatch/QtMainExecutor.h"
#include "ui/kit/DarkPalette.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/table/TableHeaderView.h"
#include "ui/kit/table/TableViewHost.h"

#include "RatioReporter.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableWidget>

#include <benchmark/benchmark.h>

using namespace quiven;

namespace {

// The row count sets the items made, the widget's rows and the image height together, so both
// benchmarks keep handling the same amount of work when it changes.
constexpr int kRows = 64;
constexpr int kColumns = 5;
constexpr int kColumnWidth = 120;
// 5 columns of 120 give a width of 600, and a 28-pixel header plus 64 rows of 28 gives a height of
// 1820. The QTableWidget is set to the same 28-pixel header and rows below, so its whole content
// fits without scrolling.
const QSize kSize(kColumns * kColumnWidth, 28 + kRows * 28);
const char* const kKeys[kColumns] = {"name", "skuName", "firmware", "fguid", "host"};

// Row 3 of column 1 gives "skuName 3". Both tables take their texts from here, which keeps the
// painted strings identical.
QString cellText(int row, int column) { return QStringLiteral("%1 %2").arg(QString::fromLatin1(kKeys[column])).arg(row); }

// Builds new objects on each call, so a reload cannot find the items it was given before.
std::vector<std::shared_ptr<TableViewItem>> freshItems()
{
    std::vector<std::shared_ptr<TableViewItem>> items;
    items.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        auto item = std::make_shared<TableViewItem>();
        for (int c = 0; c < kColumns; ++c)
            item->setProperty(kKeys[c], cellText(r, c));
        items.push_back(std::move(item));
    }
    return items;
}

void BM_DeclarativeTable(benchmark::State& state)
{
    TableView view{.allowsSelection = true, .hasHeader = true, .hasVerticalScroller = false};
    for (const char* key : kKeys)
        view.columns.emplace_back(QString::fromLatin1(key), QString::fromLatin1(key), ColumnType::Text, false, true, false, false,
                                  kColumnWidth);
    TableViewHost host(view);
    host.resize(kSize);
    host.show();
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Creating the items is inside the timed loop on purpose: the QTableWidget's loop pays for
        // its new items too.
        view.items = freshItems();
        host.update(view);
        // Paints synchronously into the image, so the painting falls within the iteration instead
        // of waiting for the event loop.
        host.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_TableWidget(benchmark::State& state)
{
    QTableWidget table(kRows, kColumns);
    table.setFont(kit::font(QuivenFont::regular(14)));
    table.verticalHeader()->hide();
    // These heights must stay equal to the 28 used in kSize, or the widget would paint a different
    // number of rows.
    table.verticalHeader()->setDefaultSectionSize(28);
    table.horizontalHeader()->setFixedHeight(28);
    table.setShowGrid(false);
    table.setFrameShape(QFrame::NoFrame);
    QStringList titles;
    for (const char* key : kKeys)
        titles << QString::fromLatin1(key);
    table.setHorizontalHeaderLabels(titles);
    for (int c = 0; c < kColumns; ++c)
        table.setColumnWidth(c, kColumnWidth);
    table.resize(kSize);
    table.show();
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // setItem takes ownership and deletes the item it replaces, so nothing piles up over the
        // iterations, and that deletion is part of the measured time.
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                table.setItem(r, c, new QTableWidgetItem(cellText(r, c)));
        table.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_DeclarativeTable)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableWidget)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    // Set before either benchmark creates its widgets, so both are painted with the same palette.
    kit::applyDarkPalette();
    // The two names must match the registered functions; the first one's time is divided by the
    // second's and held against 4.
    return bench::runWithRatios(argc, argv, {{"declarative table / QTableWidget:", "BM_DeclarativeTable", "BM_TableWidget", 4}});
}

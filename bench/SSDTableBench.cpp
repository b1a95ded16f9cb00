// Reloading the Status tab's SSD table and painting it against a QTableWidget, in one run: each
// iteration reloads the table, which makes its 36 new cells (twelve component cells, sizes and
// lifespans), and paints it into an image. The QTableWidget gets 36 new items with the same texts
// in six rows of six columns and is painted alike. Goal: at most 4 times the QTableWidget's time.
#include "platform/dispatch/QtMainExecutor.h"
#include "ui/kit/DarkPalette.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/table/TableCellView.h"
#include "ui/status/views/SSDTableView.h"

#include "RatioReporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableWidget>

#include <benchmark/benchmark.h>

using namespace quiven;

namespace {

const QSize kSize(6 * 94, 40 + 6 * 32);

QString cellText(int row, int column)
{
    const int ssd = row + 1 + (column > 2 ? 6 : 0);
    switch (column % 3) {
    case 0:
        return QStringLiteral("SSD %1").arg(ssd);
    case 1:
        return QStringLiteral("8 TB");
    default:
        return QStringLiteral("%1 %").arg(1 + ssd % 4);
    }
}

void BM_SSDTable(benchmark::State& state)
{
    LogFRU frus;
    LogPortInfo ports;
    for (int s = 1; s <= 12; ++s) {
        const std::string name = "SSD" + std::to_string(s);
        frus.frus[name] = {};
        PortInfo p;
        p.name = name;
        p.slot = s;
        p.pn = "QS-G4-8T";
        p.sm_used = 1 + s % 4;
        ports.portinfos[name] = p;
    }
    SSDTableView table;
    table.resize(kSize);
    table.show();
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    size_t cellsAfterFirst = 0;
    for (auto _ : state) {
        table.update(std::string("G"), FaultDictionary{}, frus, ports);
        table.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        // A turn of the event loop's posted events, as the tab has between reloads: the reload's
        // old cells are freed there (the QTableWidget frees its old items at once), and the
        // queue does not grow from one iteration to the next. Outside a running loop Qt keeps
        // deferred deletions back unless they are asked for by type, so they are.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!cellsAfterFirst)
            cellsAfterFirst = size_t(table.findChildren<TableCellView*>().size());
    }
    // Every reload's old cells were freed: as many cells remain as after the first reload.
    if (table.findChildren<TableCellView*>().size() > cellsAfterFirst)
        state.SkipWithError("old cells were not freed between reloads");
}

void BM_TableWidget(benchmark::State& state)
{
    QTableWidget table(6, 6);
    table.setFont(kit::font(QuivenFont::regular(14)));
    table.verticalHeader()->hide();
    table.verticalHeader()->setDefaultSectionSize(32);
    table.horizontalHeader()->setFixedHeight(40);
    table.setShowGrid(false);
    table.setFrameShape(QFrame::NoFrame);
    table.setHorizontalHeaderLabels({QStringLiteral("STORAGE"), QStringLiteral("Size"), QStringLiteral("Lifespan"), QString(),
                                     QStringLiteral("Size"), QStringLiteral("Lifespan")});
    for (int c = 0; c < 6; ++c)
        table.setColumnWidth(c, 94);
    table.resize(kSize);
    table.show();
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                table.setItem(r, c, new QTableWidgetItem(cellText(r, c)));
        table.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

BENCHMARK(BM_SSDTable)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableWidget)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    kit::applyDarkPalette();
    return bench::runWithRatios(argc, argv, {{"SSD table / QTableWidget:", "BM_SSDTable", "BM_TableWidget", 4}});
}

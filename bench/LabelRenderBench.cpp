// Rendering a 240 x 146 label screen with the label engine against a plain QImage, in one run.
// The baseline fills a Format_Grayscale8 QImage white and draws three lines with QPainter in the
// pixel sizes of the title, subtitle and body fonts, from the same Clear Sans files the label
// fonts were made from. Against it: one render of a grid of the same three text widgets
// (epd_show_only_grid, epd_draw_grid, epd_draw to the destination with epd_null_ops; goal at most
// 1.0), one of a grid with text, QR code, ring, bar and logo (goal at most 2.0), and the PGM export
// of the frame, reported beside them; and the layout service's redraw of a state grid with its
// export into a picture of exactly its size, as the grid editor asks for it after every change
// (goal at most 2.0). Qt is used here only; the engine has none.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/doc_json.h"
#include "labelengine/epd.h"
#include "labelengine/epd_doc.h"
#include "labelengine/epd_pgm.h"
#include "label/service/EPDLayoutService.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/oslog/OSLog.h"

#include <QtCore/QCoreApplication>

#ifndef QUIVEN_RESOURCES_DIR
#error "the benchmark reads the committed label fonts from QUIVEN_RESOURCES_DIR"
#endif

namespace {

const char* const kLines[3] = {"Dorvex", "Ready to sync", "SN QV0123456789"};
// Pixel size and top row of each line, as the label grid places them.
const int kPixelSizes[3] = {24, 18, 14};
const int kTops[3] = {8, 50, 90};

const char kTextGrid[] =
    "{'title':{'kind':'wText','text':'Dorvex','font':0,'top':8,'left':8},"
    "'subtitle':{'kind':'wText','text':'Ready to sync','font':1,'top':50,'left':8},"
    "'body':{'kind':'wText','text':'SN QV0123456789','font':2,'top':90,'left':8}}";

// A 24 x 16 PGM picture, base64.
const char kLogo[] =
    "UDUKMjQgMTYKMjU1CgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAD/////////////////////////////AAD/////////////"
    "////////////////AAD/////////////////////////////AAD///9AQEBAQEBAQEBAQEBAQEBA////AAD///9AQEBAQEBA"
    "QEBAQEBAQEBA////AAD///9AQEBAQEBAQEBAQEBAQEBA////AAD///9AQEBAQEBAQEBAQEBAQEBA////AAD///9AQEBAQEBA"
    "QEBAQEBAQEBA////AAD///9AQEBAQEBAQEBAQEBAQEBA////AAD///9AQEBAQEBAQEBAQEBAQEBA////AAD///9AQEBAQEBA"
    "QEBAQEBAQEBA////AAD/////////////////////////////AAD/////////////////////////////AAD/////////////"
    "////////////////AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";

std::string fullGrid()
{
    std::string grid = "{'title':{'kind':'wText','text':'Dorvex','font':0,'top':4,'left':8},"
                       "'q':{'kind':'wCode','text':'https://quiven.example/d/QV0123456789','scale':2,'top':40,'left':8},"
                       "'r':{'kind':'wRing','value':62,'text':'62%','font':3,'top':40,'left':110},"
                       "'b':{'kind':'wHBar','value':62,'top':120,'left':110,'width':120,'height':12},"
                       "'l':{'kind':'wLogo','data':'";
    grid.append(kLogo);
    grid.append("','top':6,'left':200}}");
    return grid;
}

struct Fonts {
    std::vector<uint8_t*> blobs;
    std::vector<size_t> sizes;
    Fonts()
    {
        for (int id = 0; id < EPD_FONT_COUNT; ++id) {
            char path[512];
            std::snprintf(path, sizeof path, "%s/font.%d.epd", QUIVEN_RESOURCES_DIR, id);
            std::ifstream in(path, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto* blob = static_cast<uint8_t*>(vmem_zxalloc(vmem_heap, bytes.size() + 64, 64, 0, 0));
            std::memcpy(blob, bytes.data(), bytes.size());
            blobs.push_back(blob);
            sizes.push_back(bytes.size());
        }
    }
};

const Fonts& fonts()
{
    static Fonts f;
    return f;
}

// A started renderer with the committed fonts and the grid loaded into grid 0.
epd* renderer(const std::string& grid)
{
    epd* ed = epd_create(0, nullptr, &epd_null_ops, nullptr, 240, 146);
    for (int id = 0; id < EPD_FONT_COUNT; ++id)
        epd_load_font(ed, id, fonts().blobs[size_t(id)], fonts().sizes[size_t(id)]);
    bson doc;
    epd_doc_init(&doc, vmem_heap, "bench");
    if (json_to_bson(&doc, grid.c_str(), grid.size() + 1) != 0 || epd_load_grid(ed, 0, &doc) != 0) {
        std::fprintf(stderr, "label_render_bench: the grid does not load\n");
        std::exit(1);
    }
    bson_fini(&doc);
    epd_start(ed);
    return ed;
}

// One render as the layout service makes it: the grid made the only shown one (which redraws),
// drawn again, and drawn to the destination.
void render(epd* ed)
{
    ed->ed_g_show = 0;
    epd_show_only_grid(ed, 0);
    epd_draw_grid(ed, 0);
    epd_draw(ed, EPD_DRAW_FULL);
}

void BM_QImageFillText(benchmark::State& state)
{
    static const char* const kFiles[3] = {"ClearSans-Bold.ttf", "ClearSans-Medium.ttf", "ClearSans-Regular.ttf"};
    QFont faces[3];
    for (int i = 0; i < 3; ++i) {
        int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/clear-sans/") +
                                                   QString::fromLatin1(kFiles[i]));
        QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            state.SkipWithError("Clear Sans is not installed");
            return;
        }
        faces[i] = QFont(families.first());
        faces[i].setPixelSize(kPixelSizes[i]);
        faces[i].setWeight(i == 0 ? QFont::Bold : i == 1 ? QFont::Medium : QFont::Normal);
    }
    QImage image(240, 146, QImage::Format_Grayscale8);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(Qt::black);
        for (int i = 0; i < 3; ++i) {
            p.setFont(faces[i]);
            p.drawText(8, kTops[i] + kPixelSizes[i], QString::fromUtf8(kLines[i]));
        }
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void renderLoop(benchmark::State& state, const std::string& grid)
{
    epd* ed = renderer(grid);
    for (auto _ : state) {
        render(ed);
        benchmark::DoNotOptimize(ed->ed_dst_pm);
    }
    epd_stop(ed);
    epd_destroy(ed);
}

void BM_LabelTextRender(benchmark::State& state)
{
    renderLoop(state, kTextGrid);
}

void BM_LabelFullRender(benchmark::State& state)
{
    renderLoop(state, fullGrid());
}

void BM_LabelPgmExport(benchmark::State& state)
{
    epd* ed = renderer(fullGrid());
    render(ed);
    std::vector<char> pgm(epd_pgm_export(ed->ed_dst_pm, nullptr, 0));
    for (auto _ : state) {
        epd_pgm_export(ed->ed_dst_pm, pgm.data(), pgm.size());
        benchmark::DoNotOptimize(pgm.data());
    }
    epd_stop(ed);
    epd_destroy(ed);
}

// The layout service's redraw of the busy grid after it rendered the three text lines there:
// shown, drawn and exported into a new picture.
void BM_LabelRedrawExport(benchmark::State& state)
{
    auto service = quiven::EPDLayoutService::create();
    // The fonts arrive by a block on the main queue.
    QCoreApplication::processEvents();
    auto grid = quiven::EPDGrid::make("bench.2.json", quiven::EPDGridID::busy);
    grid->layout = std::string(kTextGrid);
    if (!service->render(*grid) || service->epdFonts().size() != EPD_FONT_COUNT) {
        state.SkipWithError("the layout service does not render");
        return;
    }
    for (auto _ : state) {
        auto picture = service->redraw(quiven::EPDGridID::busy);
        benchmark::DoNotOptimize(picture->data());
    }
}

BENCHMARK(BM_QImageFillText)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelTextRender)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelFullRender)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelPgmExport)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelRedrawExport)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Offscreen Qt Gui for the baseline's fonts; the renderer's log lines stay in memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("QUIVEN_LOG_STDERR", "0", 0);
    platform::oslog::setStoreDirectory("");
    QGuiApplication app(argc, argv);
    // The layout service's main queue is this thread's event loop, as in the application.
    platform::dispatch::installQtMainExecutor();
    bench::initialize(argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("label text render / QImage fill+text:", "BM_LabelTextRender", "BM_QImageFillText", 1.0);
    reporter.printRatio("label full render / QImage fill+text:", "BM_LabelFullRender", "BM_QImageFillText", 2.0);
    reporter.printRatio("label redraw+export / QImage fill+text:", "BM_LabelRedrawExport", "BM_QImageFillText", 2.0);
    if (double base = reporter.time("BM_QImageFillText"), pgm = reporter.time("BM_LabelPgmExport"); base > 0 && pgm > 0)
        std::printf("%-40s %.2f (reported)\n", "label pgm export / QImage fill+text:", pgm / base);
    benchmark::Shutdown();
    return 0;
}

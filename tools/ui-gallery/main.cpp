// quiven-ui-gallery [--out DIR]: draws each page of the UI kit's gallery and writes it as
// DIR/<page>.png (default build/ui-gallery). Runs offscreen as well as on a display.
#include "GalleryPages.h"

#include "platform/dispatch/QtMainExecutor.h"
#include "ui/kit/DarkPalette.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtWidgets/QApplication>

#include <cstdio>

// Draws the gallery's pages one after another and saves each as a PNG, printing the path of every
// file written. A page is built only when its turn comes and is destroyed before the next. It is
// polished, sized and shown, and pending events are run, before it is grabbed, so that the picture
// has its final layout. A folder that can't be created ends the run with 1; a page that can't be
// saved is counted and the rest still run, with 1 returned at the end.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    quiven::kit::applyDarkPalette();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes one PNG per family of the UI kit's widgets."));
    parser.addHelpOption();
    QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder for the PNG files."), QStringLiteral("DIR"),
                           QStringLiteral("build/ui-gallery"));
    parser.addOption(out);
    parser.process(app);

    const QString folder = parser.value(out);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "quiven-ui-gallery: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int failures = 0;
    for (const auto& page : quiven::gallery::pages()) {
        auto widget = page.build();
        widget->ensurePolished();
        widget->adjustSize();
        widget->show();
        QApplication::processEvents();
        const QString path = QDir(folder).filePath(page.name + QStringLiteral(".png"));
        if (!widget->grab().save(path)) {
            std::fprintf(stderr, "quiven-ui-gallery: cannot write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return failures == 0 ? 0 : 1;
}

/*
 * Copies a text document, lays it out at a fixed width in black, and paints it onto a printer in
 * page-high slices. Layout happens once, in the constructor; print only maps it to the printer's
 * pixels. Call configure before print, because the printable size depends on the margins it sets.
 */
#include "ui/kit/license/LicensePrintJob.h"

#include <QtGui/QPainter>
#include <QtGui/QPageLayout>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPrinter>

#include <algorithm>
#include <cmath>

namespace quiven {

LicensePrintJob::LicensePrintJob(QString jobTitle, const QTextDocument& shown)
    : jobTitle_(std::move(jobTitle)), document_(shown.clone())
{
    document_->setTextWidth(textWidth);
    // The shown text follows the window's dark appearance; paper takes the light one.
    QTextCursor all(document_.get());
    all.select(QTextCursor::Document);
    QTextCharFormat ink;
    ink.setForeground(QColor(Qt::black));
    all.mergeCharFormat(ink);
}

LicensePrintJob::~LicensePrintJob() = default;
LicensePrintJob::LicensePrintJob(LicensePrintJob&&) noexcept = default;

void LicensePrintJob::configure(QPrinter& printer) const
{
    printer.setDocName(jobTitle_);
    printer.setFullPage(false);
    printer.setPageMargins(margins(), QPageLayout::Point);
}

int LicensePrintJob::print(QPrinter& printer) const
{
    // The painter starts at the printable area's corner. The text's points become the
    // printer's pixels, shrunk when the text is wider than the printable width.
    const double pixelsPerPoint = printer.resolution() / 72.0;
    const double printableWidth = printer.width();
    const double printableHeight = printer.height();
    if (printableWidth <= 0 || printableHeight <= 0)
        return 0;
    // At 600 dpi a point is 8.33 pixels and the text 4750 pixels wide; on a printable width of
    // 4500 the scale drops to 4500 / 570 = 7.89 and left becomes 0.
    const double scale = std::min(pixelsPerPoint, printableWidth / textWidth);
    const double left = (printableWidth - textWidth * scale) / 2.0;
    const double pageHeight = printableHeight / scale;
    const double height = std::max(document_->size().height(), 1.0);
    // pageHeight is in the text's points: 6000 pixels at scale 7.5 hold 800, so a text 1700 high
    // takes ceil(2.125) = 3 pages.
    const int pages = std::max(1, static_cast<int>(std::ceil(height / pageHeight)));

    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !printer.newPage())
            return page;
        painter.save();
        painter.translate(left, 0);
        painter.scale(scale, scale);
        // The transforms act on the text last one first: the slice moves to the top, is scaled,
        // then centred.
        painter.translate(0, -page * pageHeight);
        document_->drawContents(&painter, QRectF(0, page * pageHeight, textWidth, pageHeight));
        painter.restore();
    }
    painter.end();
    return pages;
}

}  // namespace quiven

/*
 * Shows a print job in a modal preview dialog, which has the job draw its pages on request.
 */
#include "ui/kit/license/PrintPreviewPresenter.h"

#include "ui/kit/license/LicensePrintJob.h"

#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>

namespace quiven {

void PrintPreviewPresenter::run(const LicensePrintJob& job)
{
    QPrinter printer(QPrinter::HighResolution);
    job.configure(printer);
    QPrintPreviewDialog dialog(&printer, parent_);
    dialog.setWindowTitle(job.jobTitle());
    // exec() returns only once the dialog is closed, so the job captured by reference outlives the
    // paint requests.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&job](QPrinter* target) { job.print(*target); });
    dialog.exec();
}

}  // namespace quiven

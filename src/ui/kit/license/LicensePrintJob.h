// One print of the licence text: a copy of the shown text laid out in a page-wide text view of
// its own, the job's title and the page settings. Printing it never touches the sheet.
#pragma once

#include <QtCore/QMarginsF>
#include <QtCore/QString>

#include <memory>

class QPrinter;
class QTextDocument;

namespace quiven {

class LicensePrintJob {
public:
    // The text view's frame, in points: the text is laid out this wide and split into pages
    // downwards as it needs.
    static constexpr double textWidth = 570.0;
    static constexpr double textHeight = 740.0;

    // Takes a copy of the document, laid out textWidth wide, in black for paper.
    LicensePrintJob(QString jobTitle, const QTextDocument& shown);
    ~LicensePrintJob();
    LicensePrintJob(LicensePrintJob&&) noexcept;

    const QString& jobTitle() const { return jobTitle_; }
    const QTextDocument& document() const { return *document_; }
    // The four page margins, 20 points each.
    QMarginsF margins() const { return {20.0, 20.0, 20.0, 20.0}; }
    // A preview the user prints from: the print panel, no progress panel.
    bool isPreview() const { return true; }
    bool showsPrintPanel() const { return true; }
    bool showsProgressPanel() const { return false; }
    // The text's width fits the page's (never scaled up), centred across it; pages follow
    // downwards from the top.
    bool isHorizontallyCentered() const { return true; }
    bool isVerticallyCentered() const { return false; }

    // Sets the printer's document name and margins.
    void configure(QPrinter& printer) const;
    // Paints every page onto the configured printer; returns the number of pages, 0 when the
    // printer cannot be painted on.
    int print(QPrinter& printer) const;

private:
    QString jobTitle_;
    std::unique_ptr<QTextDocument> document_;
};

}  // namespace quiven

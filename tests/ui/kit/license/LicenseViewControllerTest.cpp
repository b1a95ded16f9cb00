// The licence sheet as its presenter sees it: Agree enabled by reading to the end, the record
// written in the shared preferences, the two responses, the text loaded and recoloured, and the
// print job it hands to its print presenter.
#include "ui/kit/KitApplication.h"

#include "foundation/app/LicenseAgreement.h"
#include "foundation/preferences/Preferences.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "platform/oslog/OSLog.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/license/LicensePrintJob.h"
#include "ui/kit/license/LicensePrintPresenter.h"
#include "ui/kit/license/LicenseViewController.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace quiven;

namespace {

// Records each print job; prints nothing.
class RecordingPrintPresenter : public LicensePrintPresenter {
public:
    // Reads everything out while the job is at hand, so the tests need no reference to it
    // afterwards. It then prints to a PDF file, which takes no real printer, and keeps what the
    // job set on the printer beside what the job says of itself.
    void run(const LicensePrintJob& job) override
    {
        ++runs;
        title = job.jobTitle();
        textWidth = job.document().textWidth();
        plainText = job.document().toPlainText();
        // The colour of the first piece of text stands for the whole document.
        ink = job.document().firstBlock().begin().fragment().charFormat().foreground().color();
        margins = job.margins();
        preview = job.isPreview();
        printPanel = job.showsPrintPanel();
        progressPanel = job.showsProgressPanel();
        centred = job.isHorizontallyCentered() && !job.isVerticallyCentered();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // The output format and file are set before this. The title and margins are read back only
        // after it, since they are what the job is expected to have put on the printer.
        job.configure(printer);
        printerTitle = printer.docName();
        printerMargins = printer.pageLayout().margins(QPageLayout::Point);
        pages = job.print(printer);
    }

    QString pdf;
    int runs = 0;
    QString title, plainText, printerTitle;
    QColor ink;
    qreal textWidth = 0;
    QMarginsF margins, printerMargins;
    // Each flag starts at the opposite of what the print test expects, so a job that was never
    // read cannot pass.
    bool preview = false, printPanel = false, progressPanel = true, centred = false;
    int pages = 0;
};

// Runs every block posted to the main thread before this call.
void flushMainThread()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    test::processEventsUntil([&ran] { return ran; });
}

std::optional<std::string> storedRecord()
{
    // No record gives nullopt; otherwise the stored bytes come back unchanged, which lets a test
    // compare them exactly.
    auto data = Preferences::quivenLicenseAgreement().wrappedValue();
    if (!data)
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

void storeRecord(const std::string& text)
{
    // Writes the bytes straight to the preferences, without going through the sheet.
    Preferences::quivenLicenseAgreement().setWrappedValue(Preferences::Data(text.begin(), text.end()));
}

// The text must be a valid RFC 3339 time, as the result is dereferenced unchecked.
Date at(const char* text) { return *fromRfc3339(text); }

// A test first chooses the resource folder if it needs its own licence, then calls begin(), which
// opens the real licence window as a sheet over the parent. It acts through the content's buttons
// or actions and reads the outcome from the responses, the stored record and the recording print
// presenter. The record is kept in preferences shared by all the tests, in a temporary folder, so
// it is cleared before each one.
class LicenseSheet : public test::KitTest {
protected:
    static void SetUpTestSuite()
    {
        test::KitTest::SetUpTestSuite();
        // Static, so the folder lasts beyond this function: the preferences keep using it for all
        // the tests of the suite.
        static QTemporaryDir folder;
        platform::defaults::Defaults::setDirectory(folder.filePath(QStringLiteral("defaults")).toStdString());
        LicenseViewController::registerScene();
    }

    void SetUp() override
    {
        // A record left by an earlier test would make the checks for "nothing stored" fail.
        Preferences::quivenLicenseAgreement().setWrappedValue(std::nullopt);
        parent.resize(700, 600);
        parent.show();
    }

    void TearDown() override
    {
        // The pointer is null if the dialog is already gone, and deleting null does nothing. The
        // bundle is put back too, so the next test finds the shipped licence again.
        delete sheet;
        platform::bundle::installMain({});
    }

    // The sheet over the parent window, shown and laid out, its text view at the height given.
    void begin(int textHeight = 320)
    {
        // Built from the registered scene, so the window and its content come wired together. A
        // failed assertion in here leaves only begin(), not the test that called it.
        WindowController* controller = StoryboardManager::instantiateWindowController(
            StoryboardName::licenseController, SceneIdentifier::licenseWindowController);
        ASSERT_NE(controller, nullptr);
        sheet = controller->window();
        content = dynamic_cast<LicenseViewController*>(controller->contentViewController());
        ASSERT_NE(content, nullptr);
        // The height decides whether the text has to scroll, and with it whether Agree starts
        // enabled, so it is fixed before the sheet is shown.
        content->licenseText()->setFixedHeight(textHeight);
        content->setPrintPresenter(printer);
        kit::beginSheet(&parent, sheet, [this](int r) { responses.push_back(r); });
        ASSERT_TRUE(test::processEventsUntil([this] { return sheet->isVisible(); }));
        // Lets work that was queued as the sheet appeared finish, so the tests read a settled
        // state.
        flushMainThread();
    }

    QScrollBar* bar() const { return content->licenseText()->verticalScrollBar(); }
    bool agreeEnabled() const { return content->agreeButton()->isEnabled(); }
    void scrollTo(int value)
    {
        bar()->setValue(value);
        // Agree is read right after scrolling, so anything the move has queued must have run by
        // then.
        flushMainThread();
    }

    // A resource folder of the test's own whose licence file is the given text.
    void useLicense(const std::string& html)
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the bundle points to its folder. Call this before begin(), which loads
        // the text.
        std::ofstream(std::filesystem::path(resources.path().toStdString()) / "quivenProductLicenseAgreement.html") << html;
        platform::bundle::installMain({.resourceDirectory = resources.path().toStdString()});
    }

    QWidget parent;
    QTemporaryDir resources;
    // Becomes null by itself when the dialog is deleted, so TearDown and the waits can test it.
    QPointer<QDialog> sheet;
    LicenseViewController* content = nullptr;
    std::shared_ptr<RecordingPrintPresenter> printer = std::make_shared<RecordingPrintPresenter>();
    std::vector<int> responses;
};

TEST_F(LicenseSheet, AgreeIsEnabledOnlyAtTheVeryEndOfTheTextAndStaysEnabled)
{
    begin();
    ASSERT_FALSE(content->licenseText()->toPlainText().isEmpty());
    // With a maximum of at least 2, one step short of the end is neither the start nor the end.
    ASSERT_GT(bar()->maximum(), 1) << "the shipped licence must need scrolling";
    EXPECT_FALSE(agreeEnabled()) << "a licence that scrolls is not read when it appears";

    scrollTo(bar()->maximum() - 1);
    EXPECT_FALSE(agreeEnabled()) << "one step short of the end";
    scrollTo(bar()->maximum());
    EXPECT_TRUE(agreeEnabled());
    scrollTo(0);
    EXPECT_TRUE(agreeEnabled()) << "scrolling back up keeps it enabled";
}

TEST_F(LicenseSheet, TextThatFitsWithoutScrollingEnablesAgreeWhenTheSheetAppears)
{
    useLicense("<p>Short terms.</p>");
    begin();
    EXPECT_EQ(content->licenseText()->toPlainText(), QStringLiteral("Short terms."));
    // A maximum of 0 means that the start is already the end, so no scrolling is needed.
    EXPECT_EQ(bar()->maximum(), 0);
    EXPECT_TRUE(agreeEnabled());
}

TEST_F(LicenseSheet, TheTextTakesThePalettesTextColourWhateverTheFileGives)
{
    useLicense("<p style=\"color:#ff0000\">Red <span style=\"color:#00ff00\">green</span> text.</p>");
    begin();
    const QColor textColour = content->licenseText()->palette().color(QPalette::Text);
    QTextDocument* document = content->licenseText()->document();
    // A cursor's format is that of the character before it. In "Red green text." position 1 tests
    // the "R", 5 the "g" of the inner span and 11 the "t" after it, so both colours in the file
    // are covered.
    for (int position : {1, 5, 11}) {
        QTextCursor cursor(document);
        cursor.setPosition(position);
        EXPECT_EQ(cursor.charFormat().foreground().color(), textColour) << position;
    }
}

TEST_F(LicenseSheet, ItsTitleAndButtonsAreTheStringTablesTextsWithTheEnglishOnesAsDefaults)
{
    struct Case {
        const char* name;
        const char* table;  // the resource folder's Localizable.json; none: no table
        QString title, print, cancel, agree;
    };
    const Case cases[] = {
        {"no table", nullptr, QStringLiteral("License Agreement"), QStringLiteral("Print..."), QStringLiteral("Cancel"),
         QStringLiteral("Agree")},
        {"translated",
         R"({"LICENSE_WINDOW_TITLE": "Lizenz", "LICENSE_PRINT_BUTTON": "Drucken", "ALERT_CONFIRM_CANCEL": "Abbrechen",
             "LICENSE_AGREE_BUTTON": "Zustimmen"})",
         QStringLiteral("Lizenz"), QStringLiteral("Drucken"), QStringLiteral("Abbrechen"), QStringLiteral("Zustimmen")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own per case: the table of a folder is read once.
        QTemporaryDir folder;
        std::ofstream(std::filesystem::path(folder.path().toStdString()) / "quivenProductLicenseAgreement.html")
            << "<p>Short terms.</p>";
        if (c.table)
            std::ofstream(std::filesystem::path(folder.path().toStdString()) / "Localizable.json") << c.table;
        platform::bundle::installMain({.resourceDirectory = folder.path().toStdString()});
        begin();
        EXPECT_EQ(sheet->windowTitle(), c.title);
        EXPECT_EQ(content->printButton()->text(), c.print);
        EXPECT_EQ(content->cancelButton()->text(), c.cancel);
        EXPECT_EQ(content->agreeButton()->text(), c.agree);
        // Each round opens its own sheet, so the old one goes before begin() overwrites the
        // pointer.
        delete sheet;
        platform::bundle::installMain({});
    }
}

TEST_F(LicenseSheet, AnUnreadableLicenseIsLoggedAndLeavesTheTextAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Both paths exist but cannot be read as text: one is a directory, and in the other the byte
    // E9 opens a longer UTF-8 sequence that the "<" after it breaks off.
    const Case cases[] = {
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"not UTF-8", [](const std::filesystem::path& p) { std::ofstream(p) << "<p>caf\xe9</p>"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const auto file = std::filesystem::path(folder.path().toStdString()) / "quivenProductLicenseAgreement.html";
        c.make(file);
        platform::bundle::installMain({.resourceDirectory = folder.path().toStdString()});
        // Has to be in place before begin(), because the message is written while the sheet loads
        // its text.
        platform::oslog::ScopedCapture log;
        begin();
        EXPECT_TRUE(log.contains("could not read license file at file://" + file.string())) << c.name;
        EXPECT_TRUE(content->licenseText()->toPlainText().isEmpty());
        // The sheet stays usable: agreeing still records.
        content->agreeAction();
        EXPECT_TRUE(storedRecord().has_value());
        delete sheet;
        // Without this the second round would find the first round's record and pass even if
        // agreeing stored nothing.
        Preferences::quivenLicenseAgreement().setWrappedValue(std::nullopt);
    }
}

TEST_F(LicenseSheet, AMissingLicenseLogsNothing)
{
    // The folder is empty, so the licence file is absent rather than unreadable, and that alone
    // must not be logged.
    platform::bundle::installMain({.resourceDirectory = resources.path().toStdString()});
    platform::oslog::ScopedCapture log;
    begin();
    EXPECT_TRUE(content->licenseText()->toPlainText().isEmpty());
    EXPECT_FALSE(log.contains("license"));
}

TEST_F(LicenseSheet, AgreeingTwiceLeavesOnlyTheSecondRecordAndEndsTheSheetWithOne)
{
    for (const char* when : {"2026-03-01T10:00:00Z", "2026-03-02T11:30:00Z"}) {
        begin();
        // A fixed clock makes the date in the record predictable and different in each round.
        content->setClock([when] { return at(when); });
        content->agreeAction();
        // The dialog may be hidden or already deleted once the sheet has ended; both count.
        EXPECT_TRUE(test::processEventsUntil([this] { return !sheet || !sheet->isVisible(); }));
        delete sheet;
    }
    EXPECT_EQ(responses, (std::vector<int>{1, 1}));

    auto stored = storedRecord();
    ASSERT_TRUE(stored);
    auto record = nlohmann::json::parse(*stored);
    ASSERT_TRUE(record.is_object());
    // One object with exactly host, date and version: the second agreement replaced the first and
    // was not added to it.
    EXPECT_EQ(record.size(), 3u);
    EXPECT_TRUE(record["host"].is_string());
    EXPECT_FALSE(record["host"].get<std::string>().empty());
    EXPECT_EQ(record["date"], "2026-03-02T11:30:00Z");
    EXPECT_EQ(record["version"], "1.0");
    EXPECT_TRUE(LicenseAgreement::isAccepted());
}

TEST_F(LicenseSheet, CancellingEndsTheSheetWithZeroAndLeavesAnEarlierRecordAlone)
{
    const std::string earlier = R"({"host":"earlier-host","date":"2025-01-01T00:00:00Z","version":"1.0"})";
    // The earlier record is compared as text at the end, so even rewriting the same values in
    // another layout would be noticed.
    storeRecord(earlier);
    begin();
    content->cancelAction();
    EXPECT_TRUE(test::processEventsUntil([this] { return !sheet->isVisible(); }));
    EXPECT_EQ(responses, (std::vector<int>{0}));
    EXPECT_EQ(storedRecord(), earlier);
}

TEST_F(LicenseSheet, OutsideASheetCancelAndAgreeEndNothingButAgreeStillRecords)
{
    // Does not use begin(), since that would attach the window as a sheet. Here it is a plain
    // window, so there is no sheet to end and it stays visible after both actions, while agreeing
    // still writes the record.
    WindowController* controller = StoryboardManager::instantiateWindowController(
        StoryboardName::licenseController, SceneIdentifier::licenseWindowController);
    ASSERT_NE(controller, nullptr);
    sheet = controller->window();
    auto* alone = dynamic_cast<LicenseViewController*>(controller->contentViewController());
    sheet->show();
    alone->cancelAction();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(storedRecord());
    alone->agreeAction();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(storedRecord());
}

TEST_F(LicenseSheet, PrintingHandsTheShownTextToThePresenterAndChangesNothingInTheSheet)
{
    QTemporaryDir out;
    // Set before the click, because the presenter writes the file during it; the number of runs is
    // checked straight afterwards.
    printer->pdf = out.filePath(QStringLiteral("license.pdf"));
    begin();
    const QString shown = content->licenseText()->toPlainText();
    content->printButton()->click();

    ASSERT_EQ(printer->runs, 1);
    EXPECT_EQ(printer->title, QStringLiteral("quivenProductLicenseAgreement"));
    EXPECT_EQ(printer->printerTitle, QStringLiteral("quivenProductLicenseAgreement"));
    EXPECT_EQ(printer->textWidth, 570.0);
    EXPECT_EQ(printer->plainText, shown);
    EXPECT_EQ(printer->ink, QColor(Qt::black)) << "printed in black, not in the window's text colour";
    EXPECT_EQ(printer->margins, QMarginsF(20, 20, 20, 20));
    EXPECT_EQ(printer->printerMargins, QMarginsF(20, 20, 20, 20));
    EXPECT_TRUE(printer->preview);
    EXPECT_TRUE(printer->printPanel);
    EXPECT_FALSE(printer->progressPanel);
    EXPECT_TRUE(printer->centred);
    EXPECT_GE(printer->pages, 2) << "the shipped licence is longer than a page";
    // Shows that the PDF was really written, not only that pages were counted.
    EXPECT_GT(QFileInfo(printer->pdf).size(), 1000);

    // Anything printing might have queued runs first, so the checks below cover later effects too.
    // Printing does not count as reading to the end, gives no response and stores no record.
    flushMainThread();
    EXPECT_FALSE(agreeEnabled());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(content->licenseText()->toPlainText(), shown);
    EXPECT_TRUE(responses.empty());
    EXPECT_FALSE(storedRecord());
}

}  // namespace

// The fault window's widgets offscreen: what updateUI shows and hides, OK and the action ending
// the sheet, the help link opened through the workspace, and device texts shown as plain text.
#include "ui/faults/FaultViewController.h"

#include "platform/bundle/Bundle.h"
#include "platform/workspace/Workspace.h"
#include "ui/kit/KitApplication.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "support/LayoutFaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quiven;

namespace {

FaultInfo fault(const char* event)
{
    // Sets no time and no unit, so the time label is expected empty and a test that needs a unit
    // fills it in itself.
    FaultInfo f;
    f.event = event;
    f.visible = true;
    f.prio = FaultPriority::medium;
    return f;
}

// A title is given only together with an action. A test that wants one without the other changes
// the returned page, as the paging test does.
FaultViewConfig page(const char* event, bool action = false, std::function<void()> run = {})
{
    return {fault(event), action, action ? std::optional<std::string>(captureLogsButtonTitle()) : std::nullopt, std::move(run)};
}

// Opens the fault window over a plain parent widget with the fixtures as the main bundle. open()
// may be called again within a test: `window` then points to the newest dialog, while `ended` goes
// on collecting responses until a test clears it.
class FaultWindow : public test::KitTest {
protected:
    void SetUp() override
    {
        // Bundle, locale and scene are set for the whole process and must be in place before a
        // window is opened: its wording comes from the bundle, and without the scene there is no
        // window.
        platform::bundle::installMain({.resourceDirectory = QV_FAULT_WINDOW_FIXTURES});
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        FaultViewController::registerScene();
        parent.resize(640, 480);
        parent.show();
    }
    // Undoes the process-wide settings for the tests that follow. The opener matters most: one
    // test installs a function that refers to its own local list, which is gone by now.
    void TearDown() override
    {
        StoryboardManager::unregisterScene(StoryboardName::faultController, SceneIdentifier::faultWindowController);
        platform::workspace::Workspace::shared().setOpener({});
        platform::bundle::installMain({});
        QLocale::setDefault(QLocale::c());
    }

    // The window's controller; the window is shown as a sheet of the parent when `sheet`.
    FaultViewController* open(std::vector<FaultViewConfig> pages, std::optional<std::string> name = std::nullopt,
                              bool sheet = true)
    {
        // Both arguments are moved on, so they must not be read after this call.
        window = FaultViewController::show(std::move(pages), std::move(name));
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        // A sheet records its response in `ended`. Otherwise the dialog only gets the parent as
        // its owner, stays a separate window and is not shown.
        if (sheet)
            kit::beginSheet(&parent, window, [this](int response) { ended.push_back(response); });
        else
            window->setParent(&parent, Qt::Dialog);
        // Lets pending show and layout events run before a test reads the widgets.
        QCoreApplication::processEvents();
        return window->findChild<FaultViewController*>();
    }

    QWidget parent;
    // Turns null when the dialog is deleted, which is how the tests see that a finished window is
    // gone.
    QPointer<QDialog> window;
    std::vector<int> ended;
};

// Uses the widget's own hidden flag and not its visibility on screen, so the result does not
// depend on whether the window around it is shown.
struct Shown {
    bool hidden, enabled;
    bool operator==(const Shown&) const = default;
};
Shown state(const QWidget* w) { return {w->isHidden(), w->isEnabled()}; }
// A hidden control must be disabled as well; one that is merely hidden, {true, true}, matches
// neither value.
constexpr Shown kHidden{true, false}, kShown{false, true};

}  // namespace

TEST_F(FaultWindow, NoPagesOrNoSceneGiveNoWindow)
{
    EXPECT_EQ(FaultViewController::show({}, "Studio"), nullptr);
    // A scene whose content is another view controller, or that has no window.
    StoryboardManager::registerScene(StoryboardName::faultController, SceneIdentifier::faultWindowController,
                                     [] { return new WindowController(new QDialog, new ViewController); });
    // A page is given here and below, so the scene alone can be the reason for the null result.
    EXPECT_EQ(FaultViewController::show({page("test.languages")}, std::nullopt), nullptr);
    StoryboardManager::registerScene(StoryboardName::faultController, SceneIdentifier::faultWindowController,
                                     [] { return new WindowController(nullptr, nullptr); });
    EXPECT_EQ(FaultViewController::show({page("test.languages")}, std::nullopt), nullptr);
    // TearDown unregisters the scene again, so unregistering must cope with a scene that is
    // already gone.
    StoryboardManager::unregisterScene(StoryboardName::faultController, SceneIdentifier::faultWindowController);
    EXPECT_EQ(FaultViewController::show({page("test.languages")}, std::nullopt), nullptr);
}

TEST_F(FaultWindow, UpdateUIShowsWhatThePageHas)
{
    // One page with an action and a help link.
    auto* c = open({page("test.languages", true)}, "Studio");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->faultDetectedTitle()->text(), QStringLiteral("Fault Detected on Device \u201CStudio\u201D"));
    EXPECT_EQ(c->faultPriority()->text(), "Priority: Medium");
    EXPECT_EQ(c->faultInfo()->text(), "English Impact");
    EXPECT_EQ(c->faultTime()->text(), "");
    // With a single page the count is still filled in; only its label is hidden, together with the
    // paging buttons.
    EXPECT_EQ(c->nbrFaults()->text(), "1/1");
    EXPECT_TRUE(c->nbrFaults()->isHidden());
    EXPECT_EQ(state(c->nextButton()), kHidden);
    EXPECT_EQ(state(c->prevButton()), kHidden);
    EXPECT_EQ(state(c->secondaryButton()), kShown);
    EXPECT_EQ(c->secondaryButton()->text(), "Capture Logs...");
    EXPECT_EQ(state(c->moreInfoButton()), kShown);
    quiven::test::checkLayout(*c->window(), "fault-window");
    c->window()->grab().save(QDir::current().filePath("fault-window.png"));

    // Three pages; the second without an action (a title given all the same) and without a link.
    FaultViewConfig titled = page("test.infoonly");
    // page() left the action off, so the title stands alone. The secondary button is expected
    // hidden below: the action flag decides, not the title.
    titled.secondaryButtonTitle = "Register Device...";
    c = open({page("test.languages", true), titled, page("no.such.event")});
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->nbrFaults()->isHidden());
    EXPECT_EQ(state(c->nextButton()), kShown);
    EXPECT_EQ(state(c->prevButton()), kShown);
    c->nextButton()->click();
    EXPECT_EQ(c->nbrFaults()->text(), "2/3");
    EXPECT_EQ(c->faultInfo()->text(), "Only the information.");
    EXPECT_EQ(state(c->secondaryButton()), kHidden);
    EXPECT_EQ(state(c->moreInfoButton()), kHidden);
    c->nextButton()->click();
    // Paging wraps round: from the third page this goes to "1/3", and the step back after it goes
    // to "3/3".
    c->nextButton()->click();
    EXPECT_EQ(c->nbrFaults()->text(), "1/3");
    c->prevButton()->click();
    EXPECT_EQ(c->nbrFaults()->text(), "3/3");
    // The third page's event has no wording in the fixtures, which gives an empty text and no
    // error.
    EXPECT_EQ(c->faultInfo()->text(), "");

    // Without a model: every text empty, action and link hidden, paging shown and enabled.
    c->setVm(nullptr);
    // The labels are checked only after this call, which redraws them from the missing model.
    c->updateUI();
    for (const QLabel* label : {c->faultDetectedTitle(), c->nbrFaults(), c->faultTime(), c->faultPriority(), c->faultInfo()})
        EXPECT_EQ(label->text(), "");
    EXPECT_EQ(state(c->secondaryButton()), kHidden);
    EXPECT_EQ(state(c->moreInfoButton()), kHidden);
    // Unlike with a single page, the count's label and the paging buttons are not hidden when
    // there is no model.
    EXPECT_FALSE(c->nbrFaults()->isHidden());
    EXPECT_EQ(state(c->nextButton()), kShown);
    EXPECT_EQ(state(c->prevButton()), kShown);
    c->nextButton()->click();  // only refreshes
    EXPECT_EQ(c->nbrFaults()->text(), "");
    // The button is disabled at this point, so click() has no effect; the test only has to get
    // past it.
    c->moreInfoButton()->click();
}

TEST_F(FaultWindow, OkEndsTheSheetOnceWithOK)
{
    auto* c = open({page("test.languages")});
    ASSERT_TRUE(c);
    c->okButton()->click();
    // Calls the handler directly, past the button, after the sheet has already ended. The single
    // entry expected in `ended` shows that the second call adds no response.
    c->okButtonClicked();
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, std::vector<int>{FaultViewController::kOK});
    // Deletions scheduled with deleteLater are carried out here; processEvents() alone does not
    // promise that outside an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());  // nothing keeps the window once it has ended
}

TEST_F(FaultWindow, ItsTitleAndButtonsAreTheStringTablesTextsWithTheEnglishOnesAsDefaults)
{
    struct Case {
        const char* name;
        const char* table;  // the resource folder's Localizable.json; none: no table
        QString title, moreInfo, ok;
    };
    const Case cases[] = {
        {"no table", nullptr, QStringLiteral("Fault"), QStringLiteral("More Info..."), QStringLiteral("OK")},
        {"translated", R"({"FAULT_WINDOW_TITLE": "Fehler", "FAULT_MORE_INFO_BUTTON": "Mehr", "ALERT_CONFIRM_OK": "Gut"})",
         QStringLiteral("Fehler"), QStringLiteral("Mehr"), QStringLiteral("Gut")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixtures' messages in a folder of the case's own: the table of a folder is read once.
        QTemporaryDir folder;
        const std::filesystem::path resources = folder.path().toStdString();
        // Copies the messages into the new folder, since the bundle installed below replaces the
        // one from SetUp and the window still needs its wording.
        std::filesystem::copy(QV_FAULT_WINDOW_FIXTURES, resources, std::filesystem::copy_options::recursive);
        // The temporary stream closes at the end of this statement, so the table is whole on disk
        // before the bundle is installed and the window opened.
        if (c.table)
            std::ofstream(resources / "Localizable.json") << c.table;
        platform::bundle::installMain({.resourceDirectory = resources.string()});
        auto* controller = open({page("test.languages")});
        ASSERT_TRUE(controller);
        EXPECT_EQ(window->windowTitle(), c.title);
        EXPECT_EQ(controller->moreInfoButton()->text(), c.moreInfo);
        EXPECT_EQ(controller->okButton()->text(), c.ok);
        // Ends this case's window before its folder is removed at the end of the pass, so the next
        // case starts with a new window.
        controller->okButton()->click();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
    }
}

TEST_F(FaultWindow, TheActionEndsTheSheetThenRuns)
{
    std::vector<std::string> order;
    // The entry depends on whether a response was already recorded when the action ran: "action
    // first" would mean that it ran over an open sheet.
    auto* c = open({page("test.languages", true, [&] { order.push_back(ended.empty() ? "action first" : "action"); })});
    ASSERT_TRUE(c);
    c->secondaryButton()->click();
    // No events are processed after the click, so the sheet's end and the action both have to
    // happen within it. The response is not the one OK gives.
    EXPECT_EQ(ended, std::vector<int>{FaultViewController::kPlainEnd});
    EXPECT_EQ(order, std::vector<std::string>{"action"});

    // Not a sheet: neither OK nor the action does anything.
    order.clear();
    // Emptied so that the checks below see only what the second window does.
    ended.clear();
    c = open({page("test.languages", true, [&] { order.push_back("action"); })}, std::nullopt, false);
    ASSERT_TRUE(c);
    c->secondaryButton()->click();
    c->okButton()->click();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(ended.empty());
    EXPECT_FALSE(window.isNull());
    // Neither button ended this window, so the test deletes it itself.
    delete window;
}

TEST_F(FaultWindow, MoreInfoOpensTheLinkAndKeepsTheSheet)
{
    std::vector<std::string> opened;
    // Takes the place of the real opener, so no browser starts. Returning true reports the link as
    // opened.
    platform::workspace::Workspace::shared().setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto* c = open({page("test.languages")});
    ASSERT_TRUE(c);
    c->moreInfoButton()->click();
    // The link ends with the event's name, and one click opens it once.
    EXPECT_EQ(opened, std::vector<std::string>{"https://support.quiven.example/faults/test.languages"});
    EXPECT_TRUE(ended.empty());
    EXPECT_NE(kit::sheetParent(window), nullptr);
    c->okButton()->click();
}

TEST_F(FaultWindow, DeviceTextsAreShownAsTheyAre)
{
    FaultViewConfig marked = page("test.fru");
    // The unit's name is put into the fault's wording, so markup in it would reach the label
    // together with the text around it.
    marked.fault.fru = "<b>SSD1</b><img src=x>";
    auto* c = open({marked}, "<i>Studio</i>");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->faultInfo()->text(), "Unit <b>SSD1</b><img src=x> needs attention.");
    // text() returns the same string however a label draws it, so the format is what proves that
    // the tags are not interpreted. A QLabel left at its default guesses the format from the text.
    for (const QLabel* label : {c->faultDetectedTitle(), c->nbrFaults(), c->faultTime(), c->faultPriority(), c->faultInfo()})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(c->faultDetectedTitle()->text(), QStringLiteral("Fault Detected on Device \u201C<i>Studio</i>\u201D"));
    c->okButton()->click();
}

TEST_F(FaultWindow, LongWordingIsShownWhole)
{
    // Many lines of wording, on the first page and on one reached by paging: the window grows
    // to hold all of it instead of cutting it after a few lines.
    for (const bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "reached by paging" : "first page");
        auto* c = paged ? open({page("test.infoonly"), page("test.longinfo")}, "Studio") : open({page("test.longinfo")}, "Studio");
        ASSERT_TRUE(c);
        if (paged) {
            c->nextButton()->click();
            // The longer text arrives in a window laid out for a short one; the events let it grow
            // before it is measured.
            QCoreApplication::processEvents();
        }
        QLabel* info = c->faultInfo();
        ASSERT_TRUE(info->text().startsWith("The device reported"));
        // The height needed at the present width, divided by the line spacing, gives the number of
        // lines: 90 pixels at 15 a line would be 6. More than 3 makes sure that the wording is
        // long enough for this test.
        const int lines = info->heightForWidth(info->width()) / info->fontMetrics().lineSpacing();
        EXPECT_GT(lines, 3);
        // The label must be at least as high as its wrapped text needs; a smaller height would cut
        // off the last lines.
        EXPECT_GE(info->height(), info->heightForWidth(info->width()));
        // Nothing below it is pushed out of the window.
        EXPECT_LE(c->okButton()->mapTo(c->window(), QPoint(0, c->okButton()->height())).y(), c->window()->height());
        if (!paged) {
            quiven::test::checkLayout(*c->window(), "fault-window-long");
            c->window()->grab().save(QDir::current().filePath("fault-window-long.png"));
        }
        // Ends the sheet so that the paged pass does not open its window over this one.
        c->okButton()->click();
        QCoreApplication::processEvents();
    }
}

// The usage table's type cell over a real driver client against the in-process stand-in: text or
// fault button per row, the fault window it opens with the device's name and one capture page,
// and the capture question that only the window's action raises.
#include "driverclient/DriverClientFixture.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/CaptureLogsQuestion.h"
#include "ui/kit/KitApplication.h"

#include "alert/UserAlert.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/faults/FaultViewController.h"
#include "ui/kit/containercell/ContainerTypeTableCell.h"
#include "ui/kit/QuivenButton.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/usage/UsageController.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <future>

using namespace quiven;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The capture each started capturer was asked for.
class CountingCapturer : public LogCapturer {
public:
    // Keeps a reference to the fixture's list, which therefore has to outlive the capturer.
    explicit CountingCapturer(std::vector<bool>& started) : started_(started) {}
    // Only notes the flag, so no logs are gathered.
    void captureLogs(bool sendToSupport) override { started_.push_back(sendToSupport); }

private:
    std::vector<bool>& started_;
};

class ContainerTypeCell : public DriverClientFixture {
protected:
    // Hides the base class's static function of the same name, so it has to call that one itself.
    // The application object must exist before a test creates its first widget.
    static void SetUpTestSuite()
    {
        DriverClientFixture::SetUpTestSuite();
        test::kitApplication();
        FaultViewController::registerScene();
    }

    void SetUp() override
    {
        // The Dorvex carries one faulted container, reported by its fault page.
        start(scenario([](Json& s) {
                  // The fault's fguid is that of the device renamed here, which is how the fault
                  // window comes to show "Studio Dorvex".
                  s["devices"][0]["name"] = "Studio Dorvex";
                  s["devices"][0]["faults"] = Json::array({{{"event", "ns.faulty"}, {"mguid", "M-NS-1"}, {"fguid", kDorvex},
                                                            {"visible", true}, {"prio", "hi"},
                                                            {"ts", "2026-03-01T10:00:00.000Z"}}});
              }),
              false);
        // The callback shares ownership of the promise, so a reply that arrives after the wait has
        // timed out still finds it alive.
        auto done = std::make_shared<std::promise<void>>();
        client->refresh(kDorvex, false, false, [done](auto) { done->set_value(); });
        // The refresh reports back through its callback; the faults are read from the client only
        // once it has.
        ASSERT_EQ(done->get_future().wait_for(10s), std::future_status::ready);
        auto faults = client->getFaultsForDevice(kDorvex);
        ASSERT_TRUE(faults && faults->count("M-NS-1"));
        fault = faults->at("M-NS-1");

        UserAlert::setPresenter(alerts);
        // The factory captures this fixture and is held by a shared service, so TearDown has to
        // clear it before the fixture goes. The name is noted when a capturer is made, the flag
        // only when it is started, hence the two lists.
        LoggerService::shared().setCapturerFactory([this](LogCapturer::Target target) {
            capturedNames.push_back(target.deviceName);
            return std::make_shared<CountingCapturer>(started);
        });
        usage = new UsageController(&window);
        usage->setDataSource(client);
        window.resize(600, 400);
        window.show();
        // The view must be on screen first: a press while it is hidden opens no window, as the
        // last test shows.
        ASSERT_TRUE(test::processEventsUntil([this] { return usage->isVisible(); }));
    }

    void TearDown() override
    {
        // A test may end with its sheet still open, so the dialogs go first, while the client,
        // presenter and window they were opened with still exist.
        for (QDialog* d : window.findChildren<QDialog*>())
            delete d;
        LoggerService::shared().setCapturerFactory({});
        UserAlert::setPresenter(nullptr);
        DriverClientFixture::TearDown();
    }

    // The fault window shown as a sheet over the usage view's window; none when none is.
    QDialog* shownSheet() const
    {
        // A sheet that has ended may still exist as a hidden child, so being found is not enough:
        // it must be visible and attached to this window.
        for (QDialog* d : window.findChildren<QDialog*>())
            if (d->isVisible() && kit::sheetParent(d) == &window)
                return d;
        return nullptr;
    }
    // Configures the cell with the faulted container and presses its button: the window's
    // content, when it was shown.
    FaultViewController* openFaultWindow(ContainerTypeTableCell& cell)
    {
        // The cell takes the fault and the controller from configure(), so this has to come before
        // the click.
        cell.configure(fault, QStringLiteral("APFS"), usage);
        cell.faultButton()->click();
        return sheetContent();
    }
    // Null when no sheet is up or when its dialog holds no fault view.
    FaultViewController* sheetContent() const
    {
        QDialog* sheet = shownSheet();
        return sheet ? sheet->findChild<FaultViewController*>() : nullptr;
    }

    // Owns the usage view as its parent. Declared before the other members here, it is destroyed
    // after them.
    QWidget window;
    UsageController* usage = nullptr;
    FaultInfo fault;
    std::shared_ptr<test::AnsweringAlertPresenter> alerts = std::make_shared<test::AnsweringAlertPresenter>();
    std::vector<std::string> capturedNames;
    std::vector<bool> started;
};

TEST_F(ContainerTypeCell, AFaultedRowShowsTheButtonAndAReusedCellShowsItsTextAgain)
{
    ContainerTypeTableCell cell;
    cell.show();
    // One cell is configured three times, as a table does when it reuses cells. Each call has to
    // undo what the one before left: text, then button, then text again.
    cell.configure(std::nullopt, QStringLiteral("APFS"), usage);
    EXPECT_TRUE(cell.textField()->isVisible());
    EXPECT_EQ(cell.textField()->text(), QStringLiteral("APFS"));
    EXPECT_FALSE(cell.textField()->isEditable());
    EXPECT_FALSE(cell.faultButton()->isVisible());

    cell.configure(fault, QStringLiteral("ExFAT"), usage);
    EXPECT_FALSE(cell.textField()->isVisible());
    EXPECT_TRUE(cell.faultButton()->isVisible());
    EXPECT_EQ(cell.fault(), fault);
    EXPECT_EQ(cell.controller(), usage);

    // The null controller has to replace the earlier one as well, not leave it in place.
    cell.configure(std::nullopt, QStringLiteral("APFS (Case-sensitive)"), nullptr);
    EXPECT_TRUE(cell.textField()->isVisible());
    EXPECT_EQ(cell.textField()->text(), QStringLiteral("APFS (Case-sensitive)"));
    EXPECT_FALSE(cell.faultButton()->isVisible());
    EXPECT_FALSE(cell.fault());
    EXPECT_EQ(cell.controller(), nullptr);
}

TEST_F(ContainerTypeCell, TheButtonOpensOnePageNamingTheDeviceAndOKStartsNoCapture)
{
    ContainerTypeTableCell cell;
    FaultViewController* content = openFaultWindow(cell);
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(content->vm());
    EXPECT_EQ(content->vm()->faultViewConfigs().size(), 1u);
    EXPECT_EQ(content->vm()->currentFault(), fault);
    EXPECT_EQ(content->faultDetectedTitle()->text(), QStringLiteral("Fault Detected on Device \u201cStudio Dorvex\u201d"));
    // isHidden() reads the widget's own hidden flag, whatever the state of its parents. With a
    // single page there is nothing to count or to step through.
    EXPECT_TRUE(content->nbrFaults()->isHidden());
    EXPECT_TRUE(content->prevButton()->isHidden());
    EXPECT_TRUE(content->nextButton()->isHidden());
    EXPECT_FALSE(content->secondaryButton()->isHidden());
    EXPECT_EQ(content->secondaryButton()->text(), QStringLiteral("Capture Logs..."));

    content->okButton()->click();
    EXPECT_TRUE(test::processEventsUntil([this] { return shownSheet() == nullptr; }));
    // Runs what is still queued for the main thread. Without it the three lists could be empty
    // only because a late question had not been asked yet.
    platform::dispatch::drainMain();
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(capturedNames.empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(ContainerTypeCell, TheActionAsksAboutTheCaptureOnceTheSheetHasEnded)
{
    ContainerTypeTableCell cell;
    FaultViewController* content = openFaultWindow(cell);
    ASSERT_NE(content, nullptr);

    // The presenter notes whether the sheet was still up when the question came.
    alerts->answers = {kAlertSecondButtonReturn};
    // Stays empty until the question comes, so "never asked" differs from "asked with the sheet
    // down", which is the false expected below.
    std::optional<bool> sheetUpWhenAsked;
    alerts->duringRun = [&](const Alert&) { sheetUpWhenAsked = shownSheet() != nullptr; };
    content->secondaryButton()->click();
    ASSERT_TRUE(test::processEventsUntil([this] { return !alerts->shown.empty(); }));
    EXPECT_EQ(sheetUpWhenAsked, false);

    test::expectCaptureLogsQuestion(alerts->shown.at(0), "Studio Dorvex");
    EXPECT_EQ(capturedNames, std::vector<std::string>{"Studio Dorvex"});
    EXPECT_TRUE(test::processEventsUntil([this] { return !started.empty(); }));
    // The second button starts one capture, with the flag for sending to support off.
    EXPECT_EQ(started, std::vector<bool>{false});
}

TEST_F(ContainerTypeCell, APressWithoutAGuidAFaultOrAWindowShowsNothing)
{
    // A copy of the real fault that lacks only its fguid, so nothing else can explain why no
    // window opens.
    FaultInfo withoutGuid = fault;
    withoutGuid.fguid.reset();
    struct Case {
        const char* name;
        std::optional<FaultInfo> fault;
        bool inWindow;
    };
    for (const Case& c : {Case{"fault without fguid", withoutGuid, true}, Case{"no fault", std::nullopt, true},
                          Case{"usage view not shown", fault, false}}) {
        SCOPED_TRACE(c.name);
        ContainerTypeTableCell cell;
        // Hiding the usage view is what sets the third case apart; its fault is complete.
        usage->setVisible(c.inWindow);
        cell.configure(c.fault, QStringLiteral("APFS"), usage);
        // Calls the handler directly, so that every case reaches it, also the one without a fault,
        // where the cell shows its text in place of the button.
        cell.faultButtonClicked();
        QCoreApplication::processEvents();
        EXPECT_EQ(shownSheet(), nullptr);
        // Stricter than the line above: not even a hidden dialog may have been created.
        EXPECT_TRUE(window.findChildren<QDialog*>().empty());
    }
    EXPECT_TRUE(alerts->shown.empty());
}

}  // namespace

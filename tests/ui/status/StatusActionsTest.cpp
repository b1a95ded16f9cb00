// The Status tab's registration button, data scrub row and device actions through the real
// driver client against the stand-in's status scenario and the mock cloud: the registration
// states and the registration itself; the scenario's resilver and a started scrub with suspend,
// resume, a refused suspend and the end; the figures a device may get wrong; locate, mute, the
// fault window's rules, a component's faults and disconnect. Alerts are answered by a recording
// presenter; the pictures go to the build's ui-shots/status/.
#include "StatusFixture.h"

#include "AnsweringUserInterface.h"
#include "account/RegistrationResultAlert.h"
#include "cloud/core/CloudAPIError.h"
#include "driverclient/DriverClient.h"
#include "alert/UserAlert.h"
#include "platform/oslog/OSLog.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "support/AnsweringAlertPresenter.h"
#include "logcapture/LogCapturer.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/dialogs/views/DFUModeController.h"
#include "ui/dialogs/views/InfoController.h"
#include "ui/faults/FaultViewController.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/QuivenButton.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/table/ViewBasedTableView.h"
#include "ui/status/views/FanTableView.h"

#include <QtCore/QUrl>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace status_actions_test {

using namespace quiven;
using namespace status_test;
using nlohmann::json;

namespace {

// Reads the name from a dynamic property, as an icon itself cannot be compared by name. A button
// without the property gives an empty text.
QString symbolOf(const QWidget* button) { return button->property("symbolName").toString(); }

// An argument without a value leaves just that field missing while info itself is always present,
// so a test can check one gap at a time.
ScrubInfo scrub(std::optional<int64_t> jobid, std::optional<JobState> state, std::optional<int64_t> live,
                std::optional<int64_t> todo, std::optional<JobInfoScrubType> type = JobInfoScrubType::refresh)
{
    ScrubInfo s;
    s.jobid = jobid;
    s.state = state;
    JobInfoScrub info;
    info.live = live;
    info.todo = todo;
    info.type = type;
    s.info = info;
    return s;
}

// A capture that only records what it was asked.
class RecordingCapturer : public LogCapturer {
public:
    // Keeps only a reference, so the vector must outlive the capturer. Here it is a member of the
    // test fixture.
    explicit RecordingCapturer(std::vector<bool>& started) : started_(started) {}
    // An entry appears when a capture starts, not when the capturer is made; the flag tells
    // whether it was meant for support.
    void captureLogs(bool sendToSupport) override { started_.push_back(sendToSupport); }

private:
    std::vector<bool>& started_;
};

// The tab with the fault, recovery and information windows, a recording alert presenter and a
// recording link opener.
class Actions : public StatusFixture {
protected:
    // Fixtures derived from this one run it again for their own suites, so registering a scene
    // must bear being repeated within one process.
    static void SetUpTestSuite()
    {
        StatusFixture::SetUpTestSuite();
        FaultViewController::registerScene();
        DFUModeController::registerScene();
        InfoController::registerScene();
    }
    void SetUp() override
    {
        StatusFixture::SetUp();
        presenter = std::make_shared<test::AnsweringAlertPresenter>();
        UserAlert::setPresenter(presenter);
        // The opener keeps the URL and reports success without starting a browser. It captures
        // this fixture, so it must not remain installed after the test.
        platform::workspace::Workspace::shared().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // The device is noted when a capturer is made and the start is noted separately. A test
        // can thus tell a capture that was only offered from one that ran.
        LoggerService::shared().setCapturerFactory([this](LogCapturer::Target target) {
            captureTargets.push_back(target.fguid);
            return std::make_shared<RecordingCapturer>(capturesStarted);
        });
    }
    void TearDown() override
    {
        // Sheets are found through the tab's window, so they are closed before the base class
        // tears the tab down. The process-wide hooks follow, because two of them capture this
        // fixture and would otherwise be called on a destroyed object.
        closeSheets();
        StatusFixture::TearDown();
        UserAlert::setPresenter(nullptr);
        LoggerService::shared().setCapturerFactory({});
        platform::workspace::Workspace::shared().setOpener([](const std::string&) { return false; });
    }

    StatusController& showingDevice(const char* fguid)
    {
        auto& c = open([](const StatusController&) { return true; });
        c.setCurrentlyDisplayed(std::string(fguid));
        // This is an expectation and not an assertion because the method returns a reference, and
        // a fatal assertion can only leave a function that returns nothing.
        EXPECT_TRUE(waitUntil([&] { return showing(c, std::string(fguid)); }));
        // Lets the tab settle, so that updates caused by the switch do not arrive in the middle of
        // the test's own steps.
        quiet(*tab);
        return c;
    }

    // The sheets shown over the tab's window.
    std::vector<QDialog*> sheets() const
    {
        std::vector<QDialog*> out;
        // TearDown asks as well, even when the test never opened the tab.
        if (!tab)
            return out;
        // Only dialogs directly below the window that have a sheet parent count; an ordinary
        // dialog there is passed over.
        for (QDialog* d : tab->window()->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (kit::sheetParent(d))
                out.push_back(d);
        return out;
    }
    FaultViewModel* faultWindow() const
    {
        const auto s = sheets();
        // Gives nothing unless exactly one sheet is up. A wait for this window therefore also
        // fails if two were opened at once.
        if (s.size() != 1)
            return nullptr;
        auto* vc = s.front()->findChild<FaultViewController*>();
        return vc ? vc->vm() : nullptr;
    }
    // One entry for each page in page order, with "-" where the fault has no event. Without a
    // fault window the list is empty.
    std::vector<std::string> pageEvents() const
    {
        std::vector<std::string> out;
        if (FaultViewModel* vm = faultWindow())
            for (const FaultViewConfig& p : vm->faultViewConfigs())
                out.push_back(p.fault.event.value_or("-"));
        return out;
    }
    void closeSheets()
    {
        // The loop runs over the list made at its start, so ending a sheet does not disturb it.
        for (QDialog* d : sheets())
            kit::endSheet(d, 0);
        QCoreApplication::processEvents();
    }
    // The driver client's answer for a command the test sends itself.
    void await(const std::function<void(ErrorCompletion)>& call, bool succeeds = true)
    {
        // The outer optional says whether an answer came, the inner one whether that answer is an
        // error. Both are needed, since success is itself an empty value.
        std::optional<std::optional<LocalizedError>> done;
        call([&](std::optional<LocalizedError> e) { done = std::move(e); });
        ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
        EXPECT_EQ(!done->has_value(), succeeds);
    }
    void inject(const json& spec)
    {
        json op = spec;
        op["op"] = "inject";
        // A reply without a result counts as -1 and fails here, rather than letting the test go on
        // without its fault.
        ASSERT_EQ(harness->control(op).value("result", -1), 0) << spec.dump();
    }

    std::shared_ptr<test::AnsweringAlertPresenter> presenter;
    std::vector<std::string> opened;
    // Filled when a capturer is requested, before any capture starts.
    std::vector<std::string> captureTargets;
    std::vector<bool> capturesStarted;
};

class Field : public Actions {
protected:
    json scenarioFor() const override
    {
        // Leaves the Tessuk as the only device, and with a single device the name is shown in its
        // own label.
        return statusScenario([](json& s) { s["devices"].erase(0); });
    }
};

class FieldDifferingDrivers : public Actions {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) {
            // Removing the first device moves the Tessuk to index 0, which the next line relies
            // on.
            s["devices"].erase(0);
            s["devices"][0]["slot"] = 0;
            // Gives the driver a version that differs from the app's own, which is what brings up
            // the driver page.
            s["kext"]["bundle"] = {{"CFBundleShortVersionString", "0.9.0"}, {"CFBundleVersion", "90"},
                                   {"com.quiven.version", "0.9.0-older"}};
        });
    }
    void TearDown() override
    {
        // The variable belongs to the process, so the version set by the test would otherwise
        // still apply in the tests that follow.
        unsetenv("QUIVEN_MACOS_VERSION");
        Actions::TearDown();
    }
};

class FieldRecovery : public Actions {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) {
            s["devices"].erase(0);
            // The same slot value as in the fixture with differing drivers, but with the driver's
            // version left alone. The recovery state is then the only thing the fault button can
            // react to.
            s["devices"][0]["slot"] = 0;
        });
    }
};

class FieldPasskey : public Actions {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) {
            s["devices"].erase(0);
            // With these settings the client reports the device as passkey protected, which the
            // test asserts before it goes on.
            s["devices"][0]["settings"]["mode"] = 2;
            s["devices"][0]["password"] = "Field-pass-1";
        });
    }
};

class ScrubRow : public ::testing::Test {
protected:
    // The rows are fed to a bare controller, so no driver client or device is needed, only an
    // application object for the widgets.
    static void SetUpTestSuite() { ensureWidgetsApplication(); }
};

}  // namespace

// ---- registration and cloud status

TEST_F(Actions, TheRegistrationButtonFollowsTheStoredStatusInItsOrder)
{
    signInPlain(kAlice);
    StatusController& c = showingDevice(kDorvex);
    QuivenButton& b = *c.registerDeviceBtn;
    // Settled on the cloud's answer first, so that no later answer replaces the statuses below.
    ASSERT_TRUE(waitUntil([&] { return !b.isHidden() && b.text() == QStringLiteral("Device unregistered"); }));
    quiet(*tab);
    cloudQuiet();
    // Stores the status and redraws at once, without waiting for an announcement, so the checks
    // can follow directly.
    const auto store = [&](RegistrationStatus s) {
        service->storeRegistrationStatus(kDorvex, std::move(s));
        c.refreshRegistrationButton();
    };
    const auto clickAlert = [&]() -> std::string {
        // Earlier alerts are dropped first, so the text returned belongs to this click. If none
        // comes within the time limit the answer is "-".
        presenter->shown.clear();
        b.click();
        waitUntil([&] { return !presenter->shown.empty(); }, 300);
        return presenter->shown.empty() ? "-" : presenter->shown.back().messageText;
    };
    const LocalizedError offline(CloudAPIError::noData());

    // An error comes first, whatever else the status says.
    RegistrationStatus failed;
    // The status also says registered and carries a name. Only the order of the checks makes the
    // error win.
    failed.error = offline;
    failed.isRegistered = true;
    failed.registrationDisplayName = "Studio at work";
    store(failed);
    EXPECT_EQ(b.text(), QStringLiteral("Connection offline"));
    ASSERT_TRUE(b.image());
    EXPECT_EQ(b.image()->name(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(clickAlert(), offline.localizedDescription());
    EXPECT_TRUE(presenter->shown.back().windowTitle.empty());

    // Not known yet: title, look and action stay.
    RegistrationStatus unknown;
    // An empty status leaves the button untouched. The second click proves that the old action is
    // still attached, not just the old title.
    store(unknown);
    EXPECT_EQ(b.text(), QStringLiteral("Connection offline"));
    EXPECT_EQ(clickAlert(), offline.localizedDescription());

    // Registered without a name: not verified.
    RegistrationStatus nameless;
    nameless.isRegistered = true;
    store(nameless);
    // The title is the same as before, but the click now gives another message. The text alone
    // would not show that the state has changed.
    EXPECT_EQ(b.text(), QStringLiteral("Connection offline"));
    save(c, "registration-offline");
    EXPECT_EQ(clickAlert(), "Device registration could not be verified.");

    // Registered with a name: the grey name alone, and a click does nothing.
    RegistrationStatus named;
    named.isRegistered = true;
    named.registrationDisplayName = "Studio at work";
    store(named);
    // The name is held by a separate text field and not by the button's own title, which is why
    // the checks change from text() to textField().
    ASSERT_TRUE(b.textField());
    EXPECT_EQ(b.textField()->text(), QStringLiteral("Studio at work"));
    EXPECT_FALSE(b.image());
    mark();
    EXPECT_EQ(clickAlert(), "-");
    EXPECT_TRUE(sent("POST", "/devices/v2/device/{fguid}").empty());

    // An address is never broken inside: shown whole on one line where the column holds it, else
    // cut at its tail on that line, the whole of it in the tooltip.
    const struct {
        const char* name;
        bool whole;
    } addresses[] = {{"al-b@example.com", true}, {kAlice, false}, {"reg-alice.long-surname-here@accounts.example.com", false}};
    for (const auto& a : addresses) {
        named.registrationDisplayName = a.name;
        store(named);
        const QString address = QString::fromLatin1(a.name);
        const QStringList lines = b.textField()->displayedLines();
        ASSERT_EQ(lines.size(), 1) << a.name << ": " << lines.join(QLatin1Char('|')).toStdString();
        if (a.whole)
            EXPECT_EQ(lines[0], address);
        else
            EXPECT_TRUE(lines[0].endsWith(QChar(0x2026)) && address.startsWith(lines[0].chopped(1))) << lines[0].toStdString();
        EXPECT_EQ(b.toolTip(), address);
        EXPECT_LE(b.geometry().right(), c.contentView->geometry().left()) << "within the picture's column";
    }
    save(c, "registration-long-address");
}

TEST_F(Actions, RegisterRegistersTheDeviceAndTheButtonTurnsIntoItsName)
{
    signInPlain(kAlice);
    StatusController& c = showingDevice(kDorvex);
    QuivenButton& b = *c.registerDeviceBtn;
    ASSERT_TRUE(waitUntil([&] { return !b.isHidden() && b.text() == QStringLiteral("Device unregistered"); }));
    EXPECT_EQ(b.image()->name(), QStringLiteral("exclamationmark.triangle.fill"));
    save(c, "registration-unregistered");
    mark();
    b.click();
    ASSERT_TRUE(waitUntil([&] { return !presenter->shown.empty(); }));
    // Compared with the text the alert's own factory makes for a success, so a change of wording
    // needs no change here.
    EXPECT_EQ(presenter->shown.back().messageText, RegistrationResultAlert::make(true, std::nullopt).message);
    EXPECT_EQ(sent("POST", "/devices/v2/device/{fguid}").size(), 1u);
    // The announcement redraws the button with the registration name.
    ASSERT_TRUE(waitUntil([&] { return b.textField() && !b.textField()->text().isEmpty(); }));
    // The button must show the name the service stored, not one made up by the tab.
    EXPECT_EQ(b.textField()->text().toStdString(), stored(kDorvex).registrationDisplayName.value_or("?"));
    EXPECT_FALSE(b.image());
    save(c, "registration-registered");
    // A click on the name does nothing.
    presenter->shown.clear();
    // Sets the registration's own post aside, so the emptiness check below concerns the second
    // click alone.
    mark();
    b.click();
    // The condition never holds, so this simply runs the event loop for the given time. An
    // unwanted alert or request gets its chance to appear.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(sent("POST", "/devices/v2/device/{fguid}").empty());
    run(client->unregisterDevices({kDorvex}));
}

// ---- data scrub progress

TEST_F(Actions, TheScenariosResilverShowsPausesResumesAndEnds)
{
    StatusController& c = showingDevice(kDorvex);
    ASSERT_TRUE(waitUntil([&] { return !c.scrubUIStack->isHidden(); }));
    EXPECT_EQ(c.scrubProgressDescription->text(), QStringLiteral("Resilvering data onto spare or recovered SSDs..."));
    EXPECT_EQ(symbolOf(c.scrubSuspendResumeButton), QStringLiteral("pause.circle"));
    EXPECT_EQ(c.scrubProgressBytesText->text(), QStringLiteral("6 TB of 10 TB remaining"));
    // The bar shows what is done and the text what is left: with 6 of 10 TB remaining, 4 of 10 are
    // done, which gives 40.
    EXPECT_EQ(c.scrubProgressBar->value(), 40);
    EXPECT_FALSE(c.scrubSuspendResumeButton->icon().isNull());
    EXPECT_FALSE(c.scrubSuspendResumeButton->isHidden());
    EXPECT_GT(c.scrubSuspendResumeButton->width(), 10) << c.scrubSuspendResumeButton->geometry().x();
    save(c, "scrub-running");

    c.scrubSuspendResumeButton->click();
    ASSERT_TRUE(waitUntil([&] { return c.scrubProgressDescription->text() == QStringLiteral("Data scrub paused..."); }));
    EXPECT_EQ(symbolOf(c.scrubSuspendResumeButton), QStringLiteral("play.circle"));
    // Pausing changes the description and the symbol but keeps the figures already shown.
    EXPECT_EQ(c.scrubProgressBytesText->text(), QStringLiteral("6 TB of 10 TB remaining"));
    EXPECT_EQ(c.scrubProgressBar->value(), 40);
    save(c, "scrub-paused");

    c.scrubSuspendResumeButton->click();
    ASSERT_TRUE(waitUntil([&] { return symbolOf(c.scrubSuspendResumeButton) == QStringLiteral("pause.circle"); }));
    EXPECT_EQ(c.scrubProgressDescription->text(), QStringLiteral("Resilvering data onto spare or recovered SSDs..."));

    // A refused suspend is only logged.
    {
        // The capture starts before the fault is injected and ends with this block, so the log
        // lines come from this one click.
        platform::oslog::ScopedCapture log;
        inject({{"type", "fail"}, {"device", kDorvex}, {"opcode", 0xD4}});
        c.scrubSuspendResumeButton->click();
        ASSERT_TRUE(waitUntil([&] { return log.contains("failed to suspend scrub: "); }));
        EXPECT_TRUE(presenter->shown.empty());
        // The scrub is still running after the refusal, so the button must go on offering to
        // pause.
        EXPECT_EQ(symbolOf(c.scrubSuspendResumeButton), QStringLiteral("pause.circle"));
    }

    ASSERT_EQ(harness->control({{"op", "jobs.tick"}, {"ms", uint64_t(120000)}}).value("result", -1), 0);
    ASSERT_TRUE(waitUntil([&] { return c.scrubUIStack->isHidden(); }));
    // The tag holds the id of the job shown, and 0 means that no scrub is on display.
    EXPECT_EQ(StatusController::tag(c.scrubProgressBytesText), 0);
}

TEST_F(Actions, AStartedScrubShowsUntilAllDevicesEndsTheSubscription)
{
    StatusController& c = showingDevice(kDorvex);
    // The scenario's resilver ends first: one scrub at a time.
    ASSERT_EQ(harness->control({{"op", "jobs.tick"}, {"ms", uint64_t(120000)}}).value("result", -1), 0);
    ASSERT_TRUE(waitUntil([&] { return c.scrubUIStack->isHidden(); }));
    // The answer must be in before the job time moves on, or the tick could pass before the scrub
    // exists.
    await([&](ErrorCompletion k) { client->startJobOnDevice(kDorvex, JobName::scrub, std::move(k)); });
    ASSERT_EQ(harness->control({{"op", "jobs.tick"}, {"ms", uint64_t(7000)}}).value("result", -1), 0);
    ASSERT_TRUE(waitUntil([&] { return !c.scrubUIStack->isHidden(); }));
    EXPECT_TRUE(c.scrubProgressDescription->text().endsWith(QStringLiteral("...")));
    EXPECT_NE(StatusController::tag(c.scrubProgressBytesText), 0);
    EXPECT_TRUE(c.scrubProgressBytesText->text().endsWith(QStringLiteral(" remaining")));

    // Over the list there is no scrub row, and none comes back while the scrub goes on.
    c.setCurrentlyDisplayed(invalidGUID());
    ASSERT_TRUE(waitUntil([&] { return showing(c, invalidGUID()); }));
    EXPECT_TRUE(c.scrubUIStack->isHidden());
    // The scrub goes on in the meantime, so there is progress to report. If the subscription were
    // still alive, the row would come back and the tag would be set again.
    ASSERT_EQ(harness->control({{"op", "jobs.tick"}, {"ms", uint64_t(12000)}}).value("result", -1), 0);
    quiet(*tab);
    EXPECT_TRUE(c.scrubUIStack->isHidden());
    EXPECT_EQ(StatusController::tag(c.scrubProgressBytesText), 0);
}

TEST_F(ScrubRow, TheFiguresGiveABarWithinItsRangeAndCompleteValuesOnly)
{
    // No data source and no device: the figures reach the row only through the direct calls below.
    StatusController c;
    const int64_t TB = 1000000000000;
    struct Case {
        const char* what;
        ScrubInfo info;
        bool shown;
        int bar;
        const char* bytes;
    };
    // The bar is the finished share of the live amount, kept between 0 and 100. With 400 GB of 1
    // TB to do it is 60; three times the live amount would be -200 and gives 0; a negative rest
    // would be 200 and gives 100. Nothing live cannot be divided by and gives 0. If the job id,
    // state, type or either figure is missing, the row stays hidden.
    const std::vector<Case> cases{
        {"todo equals live", scrub(3, JobState::busy, TB, TB), true, 0, "1 TB of 1 TB remaining"},
        {"nothing to do", scrub(3, JobState::busy, TB, 0), true, 100, "Zero KB of 1 TB remaining"},
        {"to do first", scrub(3, JobState::busy, TB, 400000000000), true, 60, "400 GB of 1 TB remaining"},
        {"nothing live", scrub(3, JobState::busy, 0, 0), true, 0, "Zero KB of Zero KB remaining"},
        {"more to do than live", scrub(3, JobState::busy, TB, 3 * TB), true, 0, "3 TB of 1 TB remaining"},
        {"less than nothing to do", scrub(3, JobState::busy, TB, -TB), true, 100, nullptr},
        {"no type", scrub(3, JobState::busy, TB, 0, std::nullopt), false, 0, nullptr},
        {"no job id", scrub(std::nullopt, JobState::busy, TB, 0), false, 0, nullptr},
        {"no state", scrub(3, std::nullopt, TB, 0), false, 0, nullptr},
        {"no live", scrub(3, JobState::busy, std::nullopt, 0), false, 0, nullptr},
        {"no todo", scrub(3, JobState::busy, TB, std::nullopt), false, 0, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Hiding also resets the bar and the tag. The "no type" case follows one that left the bar
        // at 100 and still expects 0.
        c.hideScrubProgress();
        c.updateScrubProgress(k.info);
        EXPECT_EQ(!c.scrubUIStack->isHidden(), k.shown);
        EXPECT_EQ(c.scrubProgressBar->value(), k.bar);
        // A null text means that the wording is not checked for this case.
        if (k.bytes) {
            EXPECT_EQ(c.scrubProgressBytesText->text().toStdString(), k.bytes);
        }
        // The tag carries the job id given in the cases, or 0 while the row is hidden.
        EXPECT_EQ(StatusController::tag(c.scrubProgressBytesText), k.shown ? 3 : 0);
    }

    // A paused scrub arriving while the row is hidden shows its figures; later ones keep them.
    c.hideScrubProgress();
    c.updateScrubProgress(scrub(4, JobState::idle, TB, 400000000000, JobInfoScrubType::restripe));
    EXPECT_FALSE(c.scrubUIStack->isHidden());
    EXPECT_EQ(c.scrubProgressDescription->text(), QStringLiteral("Data scrub paused..."));
    EXPECT_EQ(symbolOf(c.scrubSuspendResumeButton), QStringLiteral("play.circle"));
    // The suspend button's tag tells what it does next: 0 while paused, 1 while running.
    EXPECT_EQ(StatusController::tag(c.scrubSuspendResumeButton), 0);
    EXPECT_EQ(c.scrubProgressBar->value(), 60);
    // The new figures would give 90, but a paused row that is already visible keeps its old ones,
    // so the bar stays at 60.
    c.updateScrubProgress(scrub(4, JobState::idle, TB, 100000000000, JobInfoScrubType::restripe));
    EXPECT_EQ(c.scrubProgressBytesText->text(), QStringLiteral("400 GB of 1 TB remaining"));
    EXPECT_EQ(c.scrubProgressBar->value(), 60);
    // Running again, the same 100 GB rest is taken over at last: 900 of 1000 GB are done, which
    // gives 90.
    c.updateScrubProgress(scrub(4, JobState::busy, TB, 100000000000, JobInfoScrubType::restripe));
    EXPECT_EQ(c.scrubProgressDescription->text(), QStringLiteral("Restriping data to avoid failed or missing SSDs..."));
    EXPECT_EQ(StatusController::tag(c.scrubSuspendResumeButton), 1);
    EXPECT_EQ(c.scrubProgressBar->value(), 90);
}

TEST_F(Actions, AJobIdBeyondThirtyTwoBitsIsLoggedAndNotSent)
{
    StatusController& c = showingDevice(kDorvex);
    ASSERT_TRUE(waitUntil([&] { return !c.scrubUIStack->isHidden(); }));
    platform::oslog::ScopedCapture log;
    // Forgets the requests made while the tab was opening, so that the check at the end sees only
    // what the click sends.
    harness->requests().clear();
    // This is 4294967297, which cut down to 32 bits would be 1. A narrowing without a check would
    // address another, perfectly plausible job.
    const int64_t wide = int64_t(std::numeric_limits<uint32_t>::max()) + 2;
    // Shown and clicked in one go, so no value of the device's own comes in between.
    c.updateScrubProgress(scrub(wide, JobState::busy, 1000000000000, 500000000000));
    // The tag must hold the full 64-bit value, or the range check would be given an id that is
    // already cut.
    ASSERT_EQ(StatusController::tag(c.scrubProgressBytesText), wide);
    c.scrubSuspendResumeButton->click();
    // Checked straight after the click, so the refusal has to be logged within the handler itself.
    EXPECT_TRUE(log.contains("outside the device's 32-bit range"));
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(requestsOf(0xD4).empty());
    // This message belongs to a suspend that the device refused. Its absence confirms that the job
    // id was stopped earlier, before anything was sent.
    EXPECT_FALSE(log.contains("failed to suspend scrub"));
}

// ---- device actions

// Among several devices the headline is the device menu; the locate answer still names the
// device it went to.
TEST_F(Actions, LocateAmongSeveralDevicesNamesTheShownDevice)
{
    StatusController& c = showingDevice(kDorvex);
    // The label is hidden here, so the device name in the tooltip cannot simply be what the label
    // shows on screen.
    ASSERT_TRUE(c.displayName->isHidden());
    c.deviceLocateButton->click();
    ASSERT_TRUE(waitUntil([&] { auto n = nssr(kDorvex); return !n.empty() && n.back() == "ping"; }));
    // The button is enabled again only with the answer, so from here on the tooltip can be
    // checked.
    ASSERT_TRUE(waitUntil([&] { return c.deviceLocateButton->isEnabled(); }));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Locating \u201CStudio\u201D\u2026"));
    // Qt has one tooltip for the whole application; left open, it would satisfy the visibility
    // check of a later test.
    QToolTip::hideText();
}

TEST_F(Field, LocateSendsPingAndARefusalShowsOneCriticalAlert)
{
    StatusController& c = showingDevice(kTessuk);
    c.deviceLocateButton->click();
    // No second click while the request is out; its answer on screen once it went through.
    EXPECT_FALSE(c.deviceLocateButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { auto n = nssr(kTessuk); return !n.empty() && n.back() == "ping"; }));
    ASSERT_TRUE(waitUntil([&] { return c.deviceLocateButton->isEnabled(); }));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Locating \u201C%1\u201D\u2026").arg(c.displayName->text()));
    // Leaves time for a late alert, since a successful locate must not raise one.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(presenter->shown.empty());
    QToolTip::hideText();

    inject({{"type", "fail"}, {"device", kTessuk}, {"selector", 8}});
    // Draws the same alert as a real dialog while the presenter is handling it, just to have a
    // picture. The answer still comes from the presenter.
    presenter->duringRun = [this](const Alert& alert) {
        kit::AlertDialog dialog(alert);
        dialog.resize(dialog.sizeHint());
        dialog.show();
        save(dialog, "locate-alert");
    };
    c.deviceLocateButton->click();
    ASSERT_TRUE(waitUntil([&] { return !presenter->shown.empty(); }));
    const Alert& alert = presenter->shown.back();
    EXPECT_EQ(alert.style, AlertStyle::critical);
    EXPECT_TRUE(alert.messageText.starts_with("Failed to locate device: ")) << alert.messageText;
    // Being longer than the prefix means that the reason for the failure was added after it.
    EXPECT_GT(alert.messageText.size(), std::string("Failed to locate device: ").size());
    ASSERT_EQ(alert.buttons.size(), 1u);
    EXPECT_EQ(alert.buttons[0].title, "Cancel");
}

TEST_F(Field, MuteSendsTheInverseAndShowsTheNewBell)
{
    StatusController& c = showingDevice(kTessuk);
    ASSERT_TRUE(waitUntil([&] { return !c.deviceMuteButton->isHidden(); }));
    settleFades();
    // Reads the client's page at each call, so the waits below see the device's new value and not
    // a copy from before the click.
    const auto muted = [&] { return client->getHWConfForDevice(kTessuk)->mute; };
    ASSERT_TRUE(muted().has_value());
    // Two rounds cover both directions from whatever the device starts with, and leave the setting
    // as it was found.
    for (int i = 0; i < 2; ++i) {
        const bool was = *muted();
        c.deviceMuteButton->click();
        ASSERT_TRUE(waitUntil([&] { return muted() == !was; }));
        ASSERT_TRUE(waitUntil([&] {
            // The symbol shows the state reached: after unmuting the plain bell, after muting the
            // one with the slash.
            return c.muteSymbolName() == (was ? QStringLiteral("bell.circle") : QStringLiteral("bell.slash.circle"));
        }));
        // A change refreshes the tab, whose buttons fade in again.
        settleFades();
        save(c, was ? "field-unmuted" : "field-muted");
    }
    EXPECT_TRUE(presenter->shown.empty());

    inject({{"type", "fail"}, {"device", kTessuk}, {"opcode", 0x09}});
    // Remembered so that the last check can show the bell did not change when the device refused.
    const QString before = c.muteSymbolName();
    c.deviceMuteButton->click();
    ASSERT_TRUE(waitUntil([&] { return !presenter->shown.empty(); }));
    EXPECT_EQ(presenter->shown.back().windowTitle, "Mute Device Error");
    // The error's text, not its key (a key is capitals and underscores only).
    const std::string text = presenter->shown.back().messageText;
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](unsigned char ch) { return std::islower(ch); })) << text;
    EXPECT_EQ(c.muteSymbolName(), before);
}

TEST_F(FieldDifferingDrivers, DifferingDriversGiveOneDriverPageAlsoInRecovery)
{
    StatusController& c = showingDevice(kTessuk);
    // The device is in recovery as well, so the test shows that differing drivers take precedence
    // over the recovery explainer.
    ASSERT_TRUE(client->getDeviceDFUState(kTessuk).value_or(false));
    // The two versions lie on either side of the choice between the current and the legacy driver
    // event: 12.6 gives the legacy page and 14.2 the other.
    for (const char* version : {"14.2", "12.6"}) {
        SCOPED_TRACE(version);
        setenv("QUIVEN_MACOS_VERSION", version, 1);
        c.deviceFaultButton->click();
        ASSERT_TRUE(waitUntil([&] { return faultWindow() != nullptr; }));
        EXPECT_EQ(pageEvents(), std::vector<std::string>{std::string(version) == "12.6" ? "host.mac_driver_legacy" : "host.mac_driver"});
        const FaultViewConfig& page = faultWindow()->faultViewConfigs().front();
        EXPECT_EQ(page.secondaryButtonTitle, "Capture Logs...");
        EXPECT_EQ(page.fault.prio, FaultPriority::medium);
        // The fault concerns the host and not a device, so it carries no unit and no GUID, and the
        // window therefore has no device name.
        EXPECT_FALSE(page.fault.fru || page.fault.fguid || page.fault.mguid);
        EXPECT_FALSE(faultWindow()->deviceName());
        if (std::string(version) == "14.2") {
            QDialog* sheet = sheets().front();
            sheet->resize(sheet->sizeHint().expandedTo(QSize(520, 300)));
            save(*sheet, "fault-window-driver");
        }
        // The next round needs an empty window, as faultWindow() gives nothing when two sheets are
        // up.
        closeSheets();
    }
}

TEST_F(FieldRecovery, RecoveryFirmwareOpensTheExplainer)
{
    StatusController& c = showingDevice(kTessuk);
    c.deviceFaultButton->click();
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1; }));
    // The single sheet must hold the explainer; a fault window would also count as one sheet and
    // pass the wait above.
    auto* explainer = sheets().front()->findChild<DFUModeController*>();
    ASSERT_TRUE(explainer);
    EXPECT_EQ(explainer->fguid, kTessuk);
}

TEST_F(Actions, TheFaultButtonShowsTheVisibleDeviceFaultsInMapOrder)
{
    StatusController& c = showingDevice(kDorvex);
    // Beside the scenario's container fault (no unit), its fan fault (a unit) and the host's
    // registration fault of the unregistered device: a hidden one.
    inject({{"type", "fault"}, {"device", kDorvex}, {"fault", {{"event", "nand.fail"}, {"visible", false}}}});
    const auto has = [&](const std::string& event) {
        const auto f = client->getFaultsForDevice(kDorvex);
        return f && std::any_of(f->begin(), f->end(), [&](const auto& kv) { return kv.second.event == event; });
    };
    // The injected fault and the host's own reach the client separately, so both must be present
    // before the map is copied.
    ASSERT_TRUE(waitUntil([&] { return has("nand.fail") && has("host.register_device"); }));
    const FaultDictionary faults = *client->getFaultsForDevice(kDorvex);
    std::vector<std::string> expected;
    // Builds the expected pages from the client's own map, so its order is the order being tested.
    // The fan's fault drops out because it names a unit, the injected one because it is hidden,
    // which leaves two.
    for (const auto& [key, fault] : faults)
        if (!fault.fru && fault.visible.value_or(false))
            expected.push_back(*fault.event);
    ASSERT_EQ(expected.size(), 2u);
    c.deviceFaultButton->click();
    ASSERT_TRUE(waitUntil([&] { return faultWindow() != nullptr; }));
    EXPECT_EQ(pageEvents(), expected);
    EXPECT_EQ(faultWindow()->deviceName(), "Studio");
    // A copy of the action, so that it can still be run after the window it came from has been
    // closed.
    std::function<void()> registerAction;
    for (const FaultViewConfig& p : faultWindow()->faultViewConfigs()) {
        EXPECT_EQ(p.secondaryButtonTitle, p.fault.event == "host.register_device" ? "Register Device..." : "Capture Logs...");
        if (p.fault.event == "host.register_device")
            registerAction = p.secondaryButtonAction;
    }
    // The registration page's action registers the device and tells the outcome.
    ASSERT_TRUE(registerAction);
    closeSheets();
    // The sign-in comes only now, because the registration needs an account while the pages
    // checked above do not.
    signInPlain(kAlice);
    mark();
    registerAction();
    ASSERT_TRUE(waitUntil([&] { return !presenter->shown.empty(); }));
    EXPECT_EQ(presenter->shown.back().messageText, RegistrationResultAlert::make(true, std::nullopt).message);
    EXPECT_EQ(sent("POST", "/devices/v2/device/{fguid}").size(), 1u);
    EXPECT_TRUE(stored(kDorvex).isRegistered.value_or(false));
    // Takes the registration back after the test.
    run(client->unregisterDevices({kDorvex}));
}

TEST_F(FieldPasskey, APasskeyProtectedDeviceGetsNoRegisterButton)
{
    StatusController& c = showingDevice(kTessuk);
    ASSERT_TRUE(client->isDevicePasskeyProtected(kTessuk));
    // The host's registration fault of the unregistered device.
    ASSERT_TRUE(waitUntil([&] {
        const auto f = client->getFaultsForDevice(kTessuk);
        return f && std::any_of(f->begin(), f->end(), [](const auto& kv) { return kv.second.event == "host.register_device"; });
    }));
    c.deviceFaultButton->click();
    ASSERT_TRUE(waitUntil([&] { return faultWindow() != nullptr; }));
    ASSERT_EQ(pageEvents(), std::vector<std::string>{"host.register_device"});
    // The same event gets "Register Device..." on an unprotected device. Here the protection alone
    // turns the button into the log capture.
    EXPECT_EQ(faultWindow()->faultViewConfigs().front().secondaryButtonTitle, "Capture Logs...");
}

TEST_F(Field, OnlyComponentFaultsOpenNoWindowFromTheFaultButton)
{
    StatusController& c = showingDevice(kTessuk);
    // Registered: the host raises no registration fault, only the battery's remains.
    RegistrationStatus registered;
    registered.isRegistered = true;
    registered.registrationDisplayName = "Field";
    service->updateRegistrationStatus(kTessuk, registered);
    // Waits until the registration fault has gone and the one left names a unit. Any sooner, the
    // window could still open for the host's fault.
    ASSERT_TRUE(waitUntil([&] {
        const auto f = client->getFaultsForDevice(kTessuk);
        return f && f->size() == 1 && f->begin()->second.fru;
    }));
    // Calls the handler directly, so the result does not depend on whether the button can be
    // clicked at this moment.
    c.deviceFaultButtonClicked();
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(sheets().empty());
}

TEST_F(Actions, AFanCellsFaultOpensOnePagePerFaultAndCapturesItsLogs)
{
    StatusController& c = showingDevice(kDorvex);
    // Rows count from zero, so row 1 is Fan2. The selection is made and confirmed first; otherwise
    // finding it empty after the click would prove nothing.
    c.fanTableView->select(1, Qt::Checked);
    ASSERT_FALSE(c.fanTableView->tableView()->selectedRowIndexes().empty());
    // A cell of another kind gives a null pointer here, and the assertion stops the test before it
    // is used.
    auto* cell = dynamic_cast<ComponentTableCell*>(c.fanTableView->tableView()->view(1, 0));
    ASSERT_TRUE(cell);
    cell->faultButton()->click();
    ASSERT_TRUE(waitUntil([&] { return faultWindow() != nullptr; }));
    EXPECT_EQ(pageEvents(), std::vector<std::string>{"fan.fail"});
    // Clicking the cell's fault button clears the table's selection as well.
    EXPECT_TRUE(c.fanTableView->tableView()->selectedRowIndexes().empty());
    EXPECT_EQ(faultWindow()->deviceName(), "Studio");
    EXPECT_NE(faultWindow()->infoText().find("Fan2"), std::string::npos) << faultWindow()->infoText();
    QDialog* sheet = sheets().front();
    sheet->resize(sheet->sizeHint().expandedTo(QSize(520, 300)));
    save(*sheet, "fault-window-fan2");
    // The page's action asks how to capture; the question is left unanswered.
    auto* window = sheet->findChild<FaultViewController*>();
    ASSERT_EQ(window->secondaryButton()->text(), QStringLiteral("Capture Logs..."));
    presenter->answers = {0};
    window->secondaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !presenter->shown.empty(); }));
    EXPECT_EQ(presenter->shown.back().windowTitle, "Capture Logs");
    ASSERT_EQ(presenter->shown.back().buttons.size(), 3u);
    EXPECT_EQ(presenter->shown.back().buttons[0].title, "Send to Support");
    // The capturer was made for the right device, but with the question left open no capture may
    // have started, as the next line checks.
    EXPECT_EQ(captureTargets, std::vector<std::string>{kDorvex});
    EXPECT_TRUE(capturesStarted.empty());
    // An empty list opens nothing.
    closeSheets();
    c.componentFaultClicked({}, kDorvex);
    EXPECT_TRUE(sheets().empty());
}

TEST_F(Actions, DisconnectAsksForTheShownDeviceOrForAllAndNothingWithoutAView)
{
    auto ui = std::make_shared<AnsweringUserInterface>();
    client->setUiDelegate(ui);
    {
        // This controller has a data source but its view was never loaded, so the handler must
        // return without asking anything.
        StatusController unloaded;
        unloaded.setDataSource(client);
        unloaded.deviceDisconnectButtonClicked();
        EXPECT_TRUE(ui->calls.empty());
    }
    StatusController& c = showingDevice(kDorvex);
    c.deviceDisconnectButton->click();
    ASSERT_TRUE(waitUntil([&] { return ui->count("disconnect") == 1; }));
    EXPECT_EQ(ui->last("disconnect")->fguid, kDorvex);
    c.setCurrentlyDisplayed(invalidGUID());
    ASSERT_TRUE(waitUntil([&] { return showing(c, invalidGUID()); }));
    c.deviceDisconnectButton->click();
    ASSERT_TRUE(waitUntil([&] { return ui->count("disconnect") == 2; }));
    // Over the list the request carries the invalid GUID, which stands for all devices.
    EXPECT_EQ(ui->last("disconnect")->fguid, invalidGUID());
    // Declined both times: the devices stay.
    EXPECT_EQ(client->connectedDevices().size(), 2u);
    // The client may outlive this test's delegate, so it is taken out again.
    client->setUiDelegate({});
}

TEST_F(Actions, TheLinksAndTheInformationSheet)
{
    StatusController& c = showingDevice(kDorvex);
    c.storeAccessoriesButton->click();
    ASSERT_EQ(opened.size(), 1u);
    // Both sides are compared in fully encoded form, since that is how the link is handed to the
    // opener.
    EXPECT_EQ(opened.front(), ACCESSORIES_SITE_URL().toString(QUrl::FullyEncoded).toStdString());
    c.deviceInfoButton->click();
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1; }));
    auto* info = sheets().front()->findChild<InfoController*>();
    ASSERT_TRUE(info);
    // The sheet must be about the device shown, not merely be the right kind of sheet.
    EXPECT_EQ(info->fguid, kDorvex);
}

}  // namespace status_actions_test

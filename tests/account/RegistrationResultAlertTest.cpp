// The alert after a register or unregister action, through UserAlert with a scripted presenter:
// its title, message, style and buttons, and what "Log in" and "Cancel" leave in the launch-tab
// preference.
#include "account/RegistrationError.h"
#include "cloud/auth/AuthAPIError.h"
#include "cloud/core/CloudAPIError.h"
#include "driverclient/RegistrationService.h"
#include "alert/UserAlert.h"
#include "foundation/preferences/Preferences.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Dispatch.h"
#include "support/TemporaryDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>

using namespace quiven;

namespace {

// Shows registration results through UserAlert with a presenter that records each alert and
// answers from a queue, so no window opens. show() loads the answers, calls RegistrationService
// and returns the recorded alert; the tests then compare its fields and read the launch-tab
// preference for the effect of the chosen button. With the queue empty, the first button is taken
// as pressed. The presenter and the preference are shared by the process, so SetUp replaces both
// before each test.
class ScriptedPresenter : public UserAlertPresenter {
public:
    long runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        if (answers.empty())
            return kAlertFirstButtonReturn;
        long a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<long> answers;
    std::vector<Alert> shown;
};

class RegistrationResultAlertTest : public ::testing::Test {
protected:
    // Runs once, before any test of the suite touches a preference, so that the values go to
    // temporary defaults.
    static void SetUpTestSuite()
    {
        quiven::test::useTemporaryDefaults("qv-regalert");
    }
    void SetUp() override
    {
        // The test's thread is the main thread: the alert runs before the call returns.
        platform::dispatch::drainMain();
        presenter = std::make_shared<ScriptedPresenter>();
        UserAlert::setPresenter(presenter);
        // Cleared for each test, since both tests take an unset tab as proof that nothing was
        // chosen.
        Preferences::quivenLaunchTab().setWrappedValue(std::nullopt);
    }
    // Takes the scripted presenter out of UserAlert, so alerts after this test are not recorded by
    // it.
    void TearDown() override { UserAlert::setPresenter(nullptr); }

    // The one alert the call showed.
    Alert show(bool registered, std::optional<LocalizedError> error, std::deque<long> answers = {})
    {
        presenter->answers = std::move(answers);
        // Drops the alerts of earlier calls, so the count below concerns this call alone.
        presenter->shown.clear();
        RegistrationService::showDeviceRegistrationResult(registered, error);
        EXPECT_EQ(presenter->shown.size(), 1u);
        // EXPECT does not stop the function, so an empty alert is returned when none was shown;
        // front() on an empty vector is undefined.
        return presenter->shown.empty() ? Alert{} : presenter->shown.front();
    }
    // Also checks in passing that no button is marked destructive, for each alert whose titles are
    // read.
    static std::vector<std::string> titles(const Alert& alert)
    {
        std::vector<std::string> out;
        for (const auto& b : alert.buttons) {
            out.push_back(b.title);
            EXPECT_FALSE(b.hasDestructiveAction) << b.title;
        }
        return out;
    }

    std::shared_ptr<ScriptedPresenter> presenter;
};

// The one error in these tests that adds a "Log in" button and keeps the informational style.
const LocalizedError kNeedLogin{AuthAPIError(AuthAPIError::Case::needUserLogin)};

TEST_F(RegistrationResultAlertTest, TitleMessageStyleAndButtons)
{
    using V = std::vector<std::string>;
    // Success gives "OK"; a plain failure gives a warning with only "Cancel". The title follows
    // the action, not the outcome, and a failure's message ends with the error's own description.
    struct Row {
        const char* name;
        bool registered;
        std::optional<LocalizedError> error;
        const char* title;
        std::string message;
        AlertStyle style;
        V buttons;
    } rows[] = {
        {"registered", true, std::nullopt, "Register Device", "Device has been registered.", AlertStyle::informational,
         V{"OK"}},
        {"unregistered", false, std::nullopt, "Unregister Device", "Device has been unregistered.",
         AlertStyle::informational, V{"OK"}},
        {"not part of the organisation", true, LocalizedError(RegistrationError::deviceIsNotPartOfOrg()),
         "Register Device", "Failed to register device: Device is not part of this quiven Cloud organization.",
         AlertStyle::warning, V{"Cancel"}},
        {"unregister failed", false, LocalizedError(CloudAPIError::noData()), "Unregister Device",
         "Failed to unregistered device: " + CloudAPIError::noData().localizedDescription(), AlertStyle::warning,
         V{"Cancel"}},
        // Another case of the sign-in errors is a plain failure.
        {"device gave no token", true, LocalizedError(AuthAPIError(AuthAPIError::Case::deviceIDTokenError)),
         "Register Device", "Failed to register device: The Dorvex failed to authenticate.", AlertStyle::warning,
         V{"Cancel"}},
        {"sign-in needed", true, kNeedLogin, "Register Device",
         "Failed to register device: Please log in to your quiven Cloud account.", AlertStyle::informational,
         V{"Log in", "Cancel"}},
    };
    for (const auto& row : rows) {
        // The scripted answer is the first button's code plus the number of buttons less one: a
        // single button gives the first code, and "Log in", "Cancel" gives the code after it,
        // which is "Cancel".
        SCOPED_TRACE(row.name);
        // The last button, so that "Log in" changes nothing here.
        Alert a = show(row.registered, row.error, {kAlertFirstButtonReturn + long(row.buttons.size()) - 1});
        EXPECT_EQ(a.windowTitle, row.title);
        EXPECT_EQ(a.messageText, row.message);
        EXPECT_EQ(a.style, row.style);
        EXPECT_EQ(titles(a), row.buttons);
        EXPECT_EQ(a.informativeText, "");
        EXPECT_FALSE(a.accessoryView);
    }
    // Checked once after all rows, because a tab set by any of them would still be there.
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
}

TEST_F(RegistrationResultAlertTest, LogInOpensTheAccountTabAndCancelNothing)
{
    // Cancel is tried first: once "Log in" has set the tab, an untouched preference could no
    // longer be shown.
    show(true, kNeedLogin, {kAlertSecondButtonReturn});
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    // Here the action is an unregister, so the sign-in offer works the same for both actions.
    show(false, kNeedLogin, {kAlertFirstButtonReturn});
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "account");
}

}  // namespace

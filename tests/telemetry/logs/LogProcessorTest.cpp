// The result alerts of a user's capture and their actions, answered by a scripted presenter, with
// mail and folders opened through a workspace whose opener the test holds.
#include "alert/UserAlert.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/workspace/Workspace.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/LogCapture.h"
#include "support/QtApplication.h"
#include "telemetry/logs/LogProcessor.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using quiven::Alert;
using quiven::AlertStyle;
using quiven::Log;
using quiven::LogProcessor;
using quiven::LogType;

namespace {

// The GUID is also the start of the Logs ID below, so tests can tell which of the two a text
// carries: the mail's subject has the GUID alone, its body the full ID.
constexpr const char* kFGUID = "5A10C3E2D4B60001-00A0B1-0000DE0001";
// A Logs ID is the GUID, an underscore and whole seconds, the shape a capture without a reason
// gets.
constexpr const char* kID = "5A10C3E2D4B60001-00A0B1-0000DE0001_1718000000";

// Stands for one log that was sent. Its own ID is the Logs ID with the name appended, so "fwinfo"
// gives an ID ending in "_1718000000_fwinfo".
Log uploaded(const std::string& name)
{
    return Log{LogType::controller(name), name, "{}", std::string(kID) + "_" + name, std::nullopt, std::nullopt};
}

// Puts both outward effects of a result alert under the test's control: the alert is answered by
// the scripted presenter, and a URL to open ends in a list instead of a mail client or file
// manager.
class Results : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        quiven::test::ensureQtApplication<QCoreApplication>();
        platform::dispatch::installQtMainExecutor();
        // The presenter is set through a static call and not on an object of the fixture, so it
        // would stay in place after the test if it were not reset.
        quiven::UserAlert::setPresenter(alerts);
        // The opener reads `opens` when it is called, so a test can still make opening fail after
        // SetUp. The URL is recorded before the result is returned, which keeps failed attempts
        // visible too.
        workspace.setOpener([this](const std::string& url) {
            opened.push_back(url);
            return opens;
        });
    }
    void TearDown() override { quiven::UserAlert::setPresenter(nullptr); }

    // Compares whole lines, so a line with extra text before or after does not count.
    bool logged(const std::string& line) const
    {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    std::shared_ptr<quiven::test::AnsweringAlertPresenter> alerts = std::make_shared<quiven::test::AnsweringAlertPresenter>();
    platform::workspace::Workspace workspace;
    std::vector<std::string> opened;
    bool opens = true;
};

TEST_F(Results, EachOutcomeHasItsMessageLogsIDButtonsAndStyle)
{
    const std::string sentMessage = "Diagnostic logs for device \u201cStudio\u201d have been uploaded to quiven.\n\n"
                                    "Please send the Logs ID to quiven Support.";
    const std::string savedMessage = "Diagnostic logs for device \u201cStudio\u201d have been saved to this computer.\n\n"
                                     "Please contact quiven Support for further assistance.";
    const std::string failedMessage = "Diagnostic logs for device \u201cStudio\u201d failed to upload to quiven.\n\n"
                                      "Please contact quiven Support for further assistance.";
    const std::string id = std::string("Logs ID: ") + kID;
    const std::string missing = std::string("Some logs could not be collected.\nLogs ID: ") + kID;
    struct Case {
        const char* name;
        bool send;
        std::vector<Log> logs;
        std::vector<std::string> errors;
        std::string message;
        std::string information;
        std::string firstButton;
        AlertStyle style;
    };
    // The rows show what decides the text. Without `send` the message is the saved one even though
    // no logs are passed; with it, an empty log list gives the failure. Errors alone change just
    // the informative text, and a failed upload leaves that text empty.
    const Case cases[] = {
        {"sent", true, {uploaded("fwinfo")}, {}, sentMessage, id, "Contact Support", AlertStyle::informational},
        {"sent in part", true, {uploaded("fwinfo")}, {"send_hwconf"}, sentMessage, missing, "Contact Support",
         AlertStyle::informational},
        {"nothing sent", true, {}, {"send_fwinfo", "send_hwconf"}, failedMessage, "", "Contact Support", AlertStyle::critical},
        {"saved", false, {}, {}, savedMessage, id, "Show in File Manager", AlertStyle::informational},
        {"saved in part", false, {}, {"save_fwinfo"}, savedMessage, missing, "Show in File Manager", AlertStyle::informational},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->shown.clear();
        // The second button is Cancel in each row, so the loop checks how the alert looks without
        // starting its action.
        alerts->answers = {quiven::kAlertSecondButtonReturn};
        LogProcessor(workspace).processLogs("Studio", kFGUID, c.send, kID, c.logs, c.errors, "/nowhere");
        // A fatal check, because the next line indexes the list.
        ASSERT_EQ(alerts->shown.size(), 1u);
        const Alert& a = alerts->shown[0];
        EXPECT_EQ(a.windowTitle, "Logs Captured");
        EXPECT_EQ(a.messageText, c.message);
        EXPECT_EQ(a.informativeText, c.information);
        EXPECT_EQ(a.style, c.style);
        ASSERT_EQ(a.buttons.size(), 2u);
        EXPECT_EQ(a.buttons[0].title, c.firstButton);
        EXPECT_EQ(a.buttons[1].title, "Cancel");
        EXPECT_FALSE(a.buttons[0].hasDestructiveAction || a.buttons[1].hasDestructiveAction);
    }
    // `opened` is not cleared between the rows, so this one check covers the five of them.
    EXPECT_TRUE(opened.empty()) << "Cancel runs nothing";
}

TEST_F(Results, TheMissingLogsAreLoggedJoinedInTheirOrder)
{
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    // The save error comes first and the names are not in alphabetical order, so sorting or
    // grouping them would change the expected line. They are joined by bare commas.
    LogProcessor(workspace).processLogs("Studio", kFGUID, true, kID, {}, {"save_fwinfo", "send_fwinfo", "send_host.log.host_oslog"},
                                        "/nowhere");
    EXPECT_TRUE(logged(std::string("captured logs missing (correlation id: ") + kID +
                       ") : save_fwinfo,send_fwinfo,send_host.log.host_oslog"));
}

TEST_F(Results, ContactSupportWritesTheLogsIDUnderTheDevicesGuid)
{
    // Also where nothing was sent, the mail carries the Logs ID.
    for (bool anySent : {true, false}) {
        SCOPED_TRACE(anySent);
        opened.clear();
        alerts->shown.clear();
        // No answer is scripted in this test; the presenter then takes the first button, which is
        // Contact Support here.
        LogProcessor(workspace).processLogs("Studio", kFGUID, true, kID, anySent ? std::vector<Log>{uploaded("fwinfo")} : std::vector<Log>{},
                                            {}, "/nowhere");
        ASSERT_EQ(opened.size(), 1u);
        const QUrl mail(QString::fromStdString(opened[0]));
        EXPECT_EQ(mail.scheme(), "mailto");
        const QUrlQuery query(mail);
        // The text holds spaces and a colon, which may be percent-encoded in the URL, so the value
        // is decoded before it is compared.
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded).toStdString(), std::string("quiven Logs Captured for ") + kFGUID);
        EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded).toStdString(), std::string("Logs ID: ") + kID);
        EXPECT_EQ(alerts->shown.size(), 1u) << "no failure alert when the mail opened";
    }
}

TEST_F(Results, AMailThatCannotBeOpenedShowsCantSendLogsWithTheLogsID)
{
    opens = false;
    LogProcessor(workspace).processLogs("Studio", kFGUID, true, kID, {uploaded("fwinfo")}, {"send_hwconf"}, "/nowhere");
    // The first alert is the result itself; the second appears after its Contact Support action
    // has failed to open the mail.
    ASSERT_EQ(alerts->shown.size(), 2u);
    const Alert& failed = alerts->shown[1];
    EXPECT_EQ(failed.windowTitle, "Can't Send Logs");
    // The address is read back from the URL that was tried, which ties the alert's text to the
    // mail's recipient without repeating it here. `at` throws if nothing was opened.
    const std::string mailbox = QUrl(QString::fromStdString(opened.at(0))).path().toStdString();
    // With an empty mailbox the comparison below could still match, as both sides would lack the
    // address.
    EXPECT_FALSE(mailbox.empty());
    EXPECT_EQ(failed.messageText, "Problem opening mail client.\n\nSend the Logs ID below to " + mailbox + ".");
    EXPECT_EQ(failed.informativeText, std::string("Some logs could not be collected.\nLogs ID: ") + kID);
    ASSERT_EQ(failed.buttons.size(), 1u);
    EXPECT_EQ(failed.buttons[0].title, "OK");
    EXPECT_EQ(failed.style, AlertStyle::critical) << "a failure";
}

TEST_F(Results, RevealInFinderShowsTheLogsFolder)
{
    const std::string folder = std::filesystem::temp_directory_path().string();
    // With `send` false the first button is Show in File Manager, and the last argument is the
    // folder it opens. A real directory is passed because its URL reaches the opener.
    LogProcessor(workspace).processLogs("Studio", kFGUID, false, kID, {}, {}, folder);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(QUrl(QString::fromStdString(opened[0])).toLocalFile().toStdString(), std::filesystem::absolute(folder).string());
}

}  // namespace

// The user's log capture: the question it asks, and which capture each answer starts.
#include "support/AnsweringAlertPresenter.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/OSLog.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/kit/core/UserAlert.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quiven;

namespace {

const char* kDorvex = "5A10C3E2D4B60001-00A0B1-0000DE0001";

// What the capturers made by the service were asked to do.
struct Captures {
    std::vector<LogCapturer::Target> made;
    std::vector<bool> started;  // sendToSupport of each capture started
    std::vector<bool> startedOnMain;
};

class RecordingCapturer : public LogCapturer {
public:
    explicit RecordingCapturer(Captures& captures) : captures_(captures) {}
    void captureLogs(bool sendToSupport) override
    {
        captures_.started.push_back(sendToSupport);
        captures_.startedOnMain.push_back(platform::dispatch::Queue::main().isCurrent());
    }

private:
    Captures& captures_;
};

class UserLogCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::dispatch::drainMain();
        UserAlert::setPresenter(presenter);
        service.setCapturerFactory([this](LogCapturer::Target target) {
            captures.made.push_back(target);
            return std::make_shared<RecordingCapturer>(captures);
        });
    }
    void TearDown() override { UserAlert::setPresenter(nullptr); }

    std::shared_ptr<test::AnsweringAlertPresenter> presenter = std::make_shared<test::AnsweringAlertPresenter>();
    LoggerService service;
    Captures captures;
};

TEST_F(UserLogCapture, AsksWithTheDevicesNameAndStartsTheChosenCaptureOnTheMainQueue)
{
    struct Case {
        long answer;
        std::optional<bool> sendToSupport;  // none: no capture starts
    };
    for (Case c : {Case{kAlertFirstButtonReturn, true}, Case{kAlertSecondButtonReturn, false},
                   Case{kAlertThirdButtonReturn, std::nullopt}}) {
        SCOPED_TRACE(c.answer);
        captures = {};
        presenter->shown.clear();
        presenter->answers = {c.answer};
        service.askToCapture("Studio Dorvex", kDorvex, nullptr);
        ASSERT_EQ(presenter->shown.size(), 1u);
        const Alert& alert = presenter->shown[0];
        EXPECT_EQ(alert.windowTitle, "Capture Logs");
        EXPECT_EQ(alert.messageText, "Diagnostic logs will be downloaded from device \u201cStudio Dorvex\u201c.");
        EXPECT_EQ(alert.informativeText, "Send to quiven Support or save only to this computer?");
        ASSERT_EQ(alert.buttons.size(), 3u);
        EXPECT_EQ(alert.buttons[0].title, "Send to Support");
        EXPECT_EQ(alert.buttons[1].title, "Save to Computer");
        EXPECT_EQ(alert.buttons[2].title, "Cancel");

        ASSERT_EQ(captures.made.size(), 1u);
        EXPECT_EQ(captures.made[0].deviceName, "Studio Dorvex");
        EXPECT_EQ(captures.made[0].fguid, kDorvex);
        EXPECT_TRUE(captures.started.empty()) << "the capture starts from the main queue, after the question";
        platform::dispatch::drainMain();
        if (c.sendToSupport) {
            EXPECT_EQ(captures.started, std::vector<bool>{*c.sendToSupport});
            EXPECT_EQ(captures.startedOnMain, std::vector<bool>{true});
        } else {
            EXPECT_TRUE(captures.started.empty());
        }
    }
}

TEST_F(UserLogCapture, WithoutACapturerNothingIsAskedAndTheMissingCapturerIsLogged)
{
    platform::oslog::ScopedCapture log;
    service.setCapturerFactory({});
    service.askToCapture("Studio Dorvex", kDorvex, nullptr);
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(log.contains("captureLogs: no log capturer for " + std::string(kDorvex)));
}

}  // namespace

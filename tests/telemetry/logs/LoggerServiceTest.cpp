// The user's log capture over a real driver client against the in-process stand-in: the
// device's name from its records, the question, and which capture each answer starts.
#include "driverclient/DriverClientFixture.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/CaptureLogsQuestion.h"

#include "foundation/alert/UserAlert.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/OSLog.h"
#include "telemetry/logs/core/LoggerService.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <vector>

using namespace quiven;

namespace {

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

class UserLogCapture : public DriverClientFixture {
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
    void TearDown() override
    {
        UserAlert::setPresenter(nullptr);
        DriverClientFixture::TearDown();
    }

    // A driver client whose devices' records have been read once.
    void startWithRecords(nlohmann::json s)
    {
        start(std::move(s), false);
        auto done = std::make_shared<std::promise<void>>();
        client->refresh(std::nullopt, false, false, [done](auto) { done->set_value(); });
        ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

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
        test::expectCaptureLogsQuestion(presenter->shown[0], "Studio Dorvex");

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

TEST_F(UserLogCapture, TheQuestionNamesTheDeviceAsItsRecordsInTheDriverClientDo)
{
    startWithRecords(scenario([](nlohmann::json& s) { s["devices"][0]["name"] = "Studio Dorvex"; }));
    struct Case {
        const char* fguid;
        std::string name;
    };
    // A device the client does not know has no records: its name comes from its GUID.
    for (const Case& c : {Case{kDorvex, "Studio Dorvex"}, Case{kUnknown, "Untitled-5A10C"}}) {
        SCOPED_TRACE(c.fguid);
        presenter->shown.clear();
        captures = {};
        service.captureLogs(c.fguid, client);
        ASSERT_EQ(presenter->shown.size(), 1u);
        EXPECT_EQ(presenter->shown[0].messageText, "Diagnostic logs will be downloaded from device \u201c" + c.name + "\u201c.");
        ASSERT_EQ(captures.made.size(), 1u);
        EXPECT_EQ(captures.made[0].deviceName, c.name);
        EXPECT_EQ(captures.made[0].fguid, c.fguid);
        EXPECT_EQ(captures.made[0].dataSource, client);
        platform::dispatch::drainMain();
        EXPECT_EQ(captures.started, std::vector<bool>{true});
    }
}

TEST_F(UserLogCapture, WithoutADriverClientNothingIsAskedAndTheMissingClientIsLogged)
{
    platform::oslog::ScopedCapture log;
    service.captureLogs(kDorvex, nullptr);
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(captures.made.empty());
    EXPECT_TRUE(log.contains("captureLogs: no driver client for " + std::string(kDorvex)));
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

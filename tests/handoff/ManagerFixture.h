// The hand-over manager's tests over the real driver client, device client and in-process
// stand-in: the shipped scenario with the scripted second host "studio" (H2), the container
// "Projects", a manager over the driver client and a delegate (a recorder unless a test gives one).
#pragma once

#include "RecordingDelegate.h"
#include "driverclient/DriverClientFixture.h"

#include "alert/GenericError.h"
#include "alert/NSError.h"
#include "handoff/HandoffError.h"
#include "handoff/HandoffManager.h"
#include "logpages/JobInfo.h"
#include "platform/bundle/Bundle.h"
#include "platform/usernotifications/CentreTestSupport.h"
#include "platform/workspace/Workspace.h"
#include "support/PasswordlessInterface.h"
#include "support/ProcessEventsUntil.h"

#include <fmt/format.h>

namespace {

using namespace quiven;
using json = nlohmann::json;
namespace json_coding = quiven::json;

constexpr const char* kTwo = "H2";
constexpr uint8_t kHandoff = 0xD1;
enum SubOp : uint32_t { opStart, opNotify, opConfirm, opDecline, opEject, opAccept, opKill, opBusy };

using quiven::test::PasswordlessInterface;

class Manager : public DriverClientFixture {
protected:
    static void SetUpTestSuite()
    {
        DriverClientFixture::SetUpTestSuite();
        notification_test::startQt();
        ASSERT_TRUE(notification_test::grant(notification_test::un::NotificationCenter::current()));
    }

    // The shipped scenario, changed by the edit, with "studio" on the second port answering as
    // scripted, and a manager with the recording delegate (none without).
    void startWith(const std::string& script, bool withDelegate = true,
                   const std::function<void(json&)>& edit = {})
    {
        start(scenario([&](json& s) {
            s["devices"][0].erase("jobs");
            if (edit)
                edit(s);
        }));
        self = platform::iokit::defaultHostId();
        ASSERT_FALSE(harness->addScriptedHost(kDorvex, kTwo, "studio", 2, script).contains("error"));
        if (withDelegate)
            delegate = std::make_shared<RecordingDelegate>();
        std::shared_ptr<HandoffManagerDelegate> reportsTo = delegate;
        if (managerDelegate)
            reportsTo = managerDelegate;
        manager = std::make_shared<HandoffManager>(client, reportsTo);
        client->setHandoffManager(manager);
        client->setUiDelegate(ui);
        refreshDevice();
        nguid = container("Projects").value("nguid", "");
        nsid = container("Projects").value("nsid", 0u);
        ASSERT_FALSE(nguid.empty());
        harness->requests().clear();
    }
    void TearDown() override
    {
        if (delegate)
            delegate->held.clear();
        if (client)
            client->setHandoffManager(nullptr);
        manager.reset();
        platform::workspace::Workspace::shared().setRunningLister(nullptr);
        platform::bundle::installMain({});
        quiven::test::processEventsUntil([] { return platform::dispatch::drainMain() == 0; });
        DriverClientFixture::TearDown();
    }

    void refreshDevice()
    {
        std::promise<void> done;
        client->refresh(kDorvex, false, false, [&done](std::optional<LocalizedError>) { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    json container(const std::string& name) { return containerState(kDorvex, name); }
    json attached() { return container("Projects")["attached"]; }
    size_t sent(uint32_t subop)
    {
        size_t n = 0;
        for (const auto& r : requestsOf(kHandoff))
            n += (r.cdw[1] & 0xFF) == subop;
        return n;
    }
    static bool serve(const std::function<bool()>& condition)
    {
        return quiven::test::processEventsUntil(condition, std::chrono::seconds(20));
    }
    bool finishes(size_t n)
    {
        return serve([&] { return delegate->of("finish").size() >= n; });
    }
    HandoffConfig config(HandoffType type, const std::string& src, const std::string& dst)
    {
        return HandoffConfig{type, src, dst, kDorvex, nguid, self};
    }
    // Starts it and serves the main queue until its completion ran; the completion's error.
    std::optional<LocalizedError> startAndWait(const HandoffConfig& c)
    {
        int calls = 0;
        std::optional<LocalizedError> error;
        manager->startHandoff(c, [&](std::optional<LocalizedError> e) {
            EXPECT_TRUE(platform::dispatch::Queue::main().isCurrent());
            ++calls;
            error = e;
        });
        EXPECT_TRUE(serve([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        return error;
    }
    // An incoming pull from this host to studio, and its confirm request put to the delegate.
    uint32_t incomingPull(const std::string& type = "pull")
    {
        json started = harness->startHandoff(kDorvex, kTwo, self, nsid, type);
        EXPECT_EQ(started.value("result", -1), 0) << started.dump();
        EXPECT_TRUE(serve([&] { return !delegate->of("request").empty(); }));
        return started.value("jobid", 0u);
    }
    // Waits until every job of the device has ended and its end has reached the delegate, so that
    // no step of them runs while the driver client goes away.
    bool everyJobEnded()
    {
        return serve([&] {
            const json jobs = harness->jobs(kDorvex);
            for (const auto& [id, job] : jobs.items())
                if (!job.contains("stat"))
                    return false;
            return delegate->of("finish").size() >= jobs.size();
        });
    }
    std::vector<std::pair<std::string, std::string>> notifications()
    {
        auto& centre = notification_test::un::NotificationCenter::current();
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : notification_test::pending(centre))
            out.emplace_back(r.content.title, r.content.body);
        for (const auto& n : notification_test::delivered(centre))
            out.emplace_back(n.request.content.title, n.request.content.body);
        return out;
    }
    void clearNotifications()
    {
        auto& centre = notification_test::un::NotificationCenter::current();
        centre.removeAllPendingNotificationRequests();
        centre.removeAllDeliveredNotifications();
    }

    std::string self, nguid;
    uint32_t nsid = 0;
    std::shared_ptr<RecordingDelegate> delegate;
    // Set before startWith: the manager reports to it instead of the recorder.
    std::shared_ptr<HandoffManagerDelegate> managerDelegate;
    std::shared_ptr<HandoffManager> manager;
    std::shared_ptr<PasswordlessInterface> ui = std::make_shared<PasswordlessInterface>();
};

}  // namespace

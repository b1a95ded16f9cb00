// The registration refreshes the driver client starts: one per device it attaches, and one for
// every running device when the signed-in user changes; each begun on the main thread, never on
// the driver queue, through a fake of the registration service.
#include "DriverClientFixture.h"

#include "driverclient/RegistrationService.h"
#include "platform/combine/CurrentValueSubject.h"

#include <QCoroTask>
#include "foundation/preferences/Preferences.h"

using nlohmann::json;

namespace {

class FakeRefresher : public quiven::RegistrationService {
public:
    struct Call {
        std::vector<std::string> fguids;
        bool onMain;
        bool onDriverQueue;
    };

    explicit FakeRefresher(platform::dispatch::Queue driverQueue) : driverQueue_(std::move(driverQueue)) {}

    // Only the two refreshes are started by the driver client itself.
    platform::combine::AnyPublisher<std::string> registeredDevicePublisher() const override
    {
        return subject_.eraseToAnyPublisher();
    }
    QCoro::Task<quiven::RegistrationStatus> registerDevice(std::string) override { co_return {}; }
    QCoro::Task<quiven::RegistrationStatus> unregisterDevice(std::string) override { co_return {}; }
    QCoro::Task<> registerDevices(std::vector<std::string>) override { co_return; }
    QCoro::Task<> unregisterDevices(std::vector<std::string>) override { co_return; }
    QCoro::Task<quiven::RemoteRegistrationStatusResult> refreshRegistrationStatus(std::string) override
    {
        co_return quiven::RemoteRegistrationStatusResult::answered({});
    }
    QCoro::Task<> refreshRegistrationStatusIfNeeded(std::string fguid) override
    {
        single.push_back(here({fguid}));
        co_return;
    }
    QCoro::Task<> refreshRegistrationStatuses(std::vector<std::string> fguids) override
    {
        lists.push_back(here(std::move(fguids)));
        co_return;
    }

    // Touched on the main thread only.
    std::vector<Call> single;
    std::vector<Call> lists;

private:
    Call here(std::vector<std::string> fguids) const
    {
        return {std::move(fguids), platform::dispatch::Queue::main().isCurrent(), driverQueue_.isCurrent()};
    }
    platform::dispatch::Queue driverQueue_;
    platform::combine::CurrentValueSubject<std::string> subject_{std::string()};
};

class RegistrationRefresh : public DriverClientFixture, public ::testing::WithParamInterface<bool> {
protected:
    void startWithRefresher(bool shouldNotify)
    {
        start(scenario([](json& s) { s["devices"][1]["connections"][0]["state"] = "PS_LINK"; }), shouldNotify);
        refresher = std::make_shared<FakeRefresher>(client->notificationQueue());
        client->setRegistrationService(refresher);
    }
    std::shared_ptr<FakeRefresher> refresher;
};

TEST_P(RegistrationRefresh, EachAttachedDeviceStartsOneOnTheMainThread)
{
    const bool shouldNotify = GetParam();
    startWithRefresher(shouldNotify);
    // The attaches of construction posted their blocks before it returned.
    platform::dispatch::drainMain();
    if (!shouldNotify) {
        EXPECT_TRUE(refresher->single.empty());
        return;
    }
    ASSERT_EQ(refresher->single.size(), 2u);
    std::vector<std::string> fguids;
    for (const auto& call : refresher->single) {
        fguids.push_back(call.fguids.at(0));
        EXPECT_TRUE(call.onMain);
        EXPECT_FALSE(call.onDriverQueue);
    }
    EXPECT_EQ(fguids, (std::vector<std::string>{kDorvex, kTessuk}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationRefresh, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "notifying" : "silent"; });

TEST_F(RegistrationRefresh, ANewSignedInUserRefreshesTheRunningDevices)
{
    startWithRefresher(true);
    platform::dispatch::drainMain();
    quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::string("user-1"));
    ASSERT_TRUE(platform::dispatch::runMainUntil([&] { return !refresher->lists.empty(); }));
    ASSERT_EQ(refresher->lists.size(), 1u);
    const auto& call = refresher->lists[0];
    // The Tessuk's only port does not run.
    EXPECT_EQ(call.fguids, std::vector<std::string>{kDorvex});
    EXPECT_TRUE(call.onMain);
    EXPECT_FALSE(call.onDriverQueue);
}

}  // namespace

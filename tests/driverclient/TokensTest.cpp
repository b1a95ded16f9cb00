// The device-signed token through the driver client against the stand-in: the device signs
// (SIGN) and the completion runs on the queue; a GUID without an attached device, an unplugged
// device and a driver client that has gone each give their error after their line; the
// awaitable form gives the same token or the same error on the main thread.
#include "DriverClientFixture.h"
#include "MainThread.h"

#include "deviceapi/DriverError.h"
#include "driverclient/DriverClient.h"
#include "support/DeviceSignature.h"

#include <QCoroTask>

#include <fmt/format.h>

#include <future>

using quiven::DriverError;
using quiven::LocalizedError;

namespace {

struct Answer {
    std::optional<std::string> token;
    std::optional<LocalizedError> error;
    bool onQueue = false;
};

class Tokens : public DriverClientFixture {
protected:
    void SetUp() override
    {
        startMainThread();
        start();
    }

    // Starts the request; the answer once the completion has run.
    std::future<Answer> ask(const std::string& fguid)
    {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto queue = client->notificationQueue();
        client->getAuthTokenForDevice(fguid, [promise, queue](std::optional<std::string> token,
                                                              std::optional<LocalizedError> error) {
            promise->set_value(Answer{std::move(token), std::move(error), queue.isCurrent()});
        });
        return promise->get_future();
    }
    static Answer wait(std::future<Answer> f)
    {
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return f.get();
    }
    size_t signs() const
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.selector == 4 && r.opcode == 0xEB;
        return n;
    }
};

TEST_F(Tokens, TheAttachedDeviceSignsOnTheQueue)
{
    harness->requests().clear();
    Answer a = wait(ask(kDorvex));
    ASSERT_TRUE(a.token) << (a.error ? a.error->localizedDescription() : "");
    EXPECT_FALSE(a.error);
    EXPECT_TRUE(a.onQueue);
    EXPECT_EQ(signs(), 1u);
    EXPECT_TRUE(quiven::test::signedByDevice(*a.token, harness->control({{"op", "state"}}), kDorvex));
    // The awaitable form hands over the device's stored token, with no new signature.
    auto awaited = QCoro::waitFor(client->getAuthTokenForCurrentDevice(kDorvex));
    ASSERT_TRUE(awaited);
    EXPECT_EQ(*awaited, *a.token);
    EXPECT_EQ(signs(), 1u);
}

TEST_F(Tokens, NoAttachedDeviceGivesDeviceDNE)
{
    plug(kTessuk, false);
    for (const char* fguid : {kUnknown, kTessuk}) {
        SCOPED_TRACE(fguid);
        Answer a = wait(ask(fguid));
        EXPECT_FALSE(a.token);
        ASSERT_TRUE(a.error);
        EXPECT_TRUE(a.error->is(DriverError::deviceDNE));
        EXPECT_TRUE(a.onQueue);
        EXPECT_TRUE(logged(fmt::format("getAuthTokenForDevice: no attached device with fguid {}", fguid)));
        auto awaited = QCoro::waitFor(client->getAuthTokenForCurrentDevice(fguid));
        ASSERT_FALSE(awaited);
        EXPECT_TRUE(awaited.error().is(DriverError::deviceDNE));
    }
}

TEST_F(Tokens, ADriverClientThatHasGoneGivesDriverObjectDNE)
{
    auto queue = client->notificationQueue();
    std::promise<void> latch;
    queue.async([gate = latch.get_future().share()] { gate.wait(); });
    std::future<Answer> pending = ask(kDorvex);
    client.reset();
    latch.set_value();
    Answer a = wait(std::move(pending));
    EXPECT_FALSE(a.token);
    ASSERT_TRUE(a.error);
    EXPECT_TRUE(a.error->is(DriverError::driverObjectDNE));
    EXPECT_TRUE(logged("getAuthTokenForDevice: no driver object"));
}

}  // namespace

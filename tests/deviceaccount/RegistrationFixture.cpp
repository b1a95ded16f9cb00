/*
 * Gives each test a signed-out driver client with an account manager and the registration service
 * installed, and holds the test body back until the attach refreshes are announced and the
 * devices' configurations can be read. Announcements arrive through the main queue, which runs
 * while the Qt event loop turns, so the waits process events instead of sleeping. Requests are
 * checked in the mock cloud's log: mark() notes the highest sequence number and sent() returns the
 * matching entries after it.
 */
#include "RegistrationFixture.h"

#include "faults/FaultInfo.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>

using nlohmann::json;

void RegistrationFixture::SetUpTestSuite()
{
    DeviceIdentityFixture::SetUpTestSuite();
    // SetUpTestSuite runs once for each suite built on this fixture; the function-local static
    // adds the two users once per process, and later suites rely on them still being there.
    static const bool ready = [] {
        for (auto [email, org] : {std::pair{kAlice, kOrgA}, std::pair{kBob, kOrgB}}) {
            json added = mock().control({{"op", "user.add"}, {"email", email}, {"password", kPassword}, {"org", org}});
            EXPECT_FALSE(added.contains("error")) << added.dump();
        }
        return true;
    }();
    (void)ready;
}

void RegistrationFixture::SetUp()
{
    DeviceIdentityFixture::SetUp();
    // A client of its own, with an account manager, in place of the fixture's.
    platform::dispatch::Queue old = client->notificationQueue();
    // The queue handle is copied first because the client is gone after this line. The empty block
    // then waits behind work already queued there, so the old client's leftovers do not run into
    // the new one.
    client.reset();
    old.sync([] {});
    quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    quiven::UserAccountManager::Options options;
    // The development environment's user key is not the plain one that the driver client
    // follows, so a sign-in starts no refresh of its own; a test writes the plain key for that.
    options.env = quiven::NetworkEnvironment::development;
    manager = quiven::UserAccountManager::create(options);
    run(manager->waitForRestore());
    client = quiven::DriverClient::create("main", manager, true);
    service = quiven::DriverClientRegistrationService::install(client);
    subscription = client->registeredDevicePublisher().sink(platform::dispatch::Queue::main(), [this](const std::string& fguid) {
        // A new subscriber gets the subject's current value at once. An initial "" is not an
        // announcement, but its placeholder keeps a later "" from being skipped too. It also makes
        // this vector one longer than announced: announced[i] then pairs with index i + 1, while
        // back() matches in both.
        if (fguid.empty() && announced.empty() && registerFaultWhenAnnounced.empty()) {
            registerFaultWhenAnnounced.push_back(false);  // the subject's first value
            return;
        }
        announced.push_back(fguid);
        registerFaultWhenAnnounced.push_back(hasFault(fguid, "host.register_device"));
    });
    // The attach refreshes of the devices.
    const std::vector<std::string> attached = attachedAtStart();
    waitForAnnouncements(attached.size());
    // An announced registration does not imply that the device's configuration has been read, and
    // tests use the configuration without waiting for it.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(attached.begin(), attached.end(),
                           [&](const std::string& fguid) { return client->getHWConfForDevice(fguid).has_value(); });
    }));
}

void RegistrationFixture::TearDown()
{
    // The sink captures this, so it is cancelled before anything it reads is taken down.
    subscription.cancel();
    if (manager && manager->currentAccount())
        signOut();
    quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    service.reset();
    manager.reset();
    DeviceIdentityFixture::TearDown();
}

bool RegistrationFixture::waitUntil(const std::function<bool()>& predicate)
{
    QDeadlineTimer deadline(60000);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void RegistrationFixture::cloudQuiet()
{
    const auto last = [] {
        uint64_t seq = 0;
        const nlohmann::json log = mock().control({{"op", "log"}});
        for (const auto& e : log["entries"])
            seq = std::max<uint64_t>(seq, e.value("seq", uint64_t(0)));
        return seq;
    };
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Two equal readings 300 ms apart count as quiet: readings of 41, 44, 44 return after the
    // second pause. A log that keeps growing ends the wait after about 10 s without failing the
    // test.
    for (uint64_t seen = last(); std::chrono::steady_clock::now() < bound;) {
        const auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < pause)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const uint64_t now = last();
        if (now == seen)
            return;
        seen = now;
    }
}

void RegistrationFixture::signIn(const std::string& email)
{
    auto result = run(manager->signIn(email, kPassword));
    // A fatal assertion leaves only this helper; the calling test goes on without a signed-in
    // user.
    ASSERT_TRUE(result.has_value());
}

void RegistrationFixture::signOut()
{
    manager->signOut();
}

void RegistrationFixture::waitForAnnouncements(size_t n)
{
    ASSERT_TRUE(waitUntil([&] { return announced.size() >= n; }))
        << "announced " << announced.size() << " of " << n << " log: " << requests("/").size() << " "
        << (requests("/").empty() ? "" : requests("/").back().dump());
}

// Hides the base fixture's keychain function of the same name, which tests here must call as
// DeviceIdentityFixture::stored.
quiven::RegistrationStatus RegistrationFixture::stored(const std::string& fguid)
{
    auto status = service->getRegistrationStatusForDevice(fguid);
    EXPECT_TRUE(status.has_value()) << fguid;
    return status.value_or(quiven::RegistrationStatus{});
}

bool RegistrationFixture::hasFault(const std::string& fguid, const std::string& event)
{
    auto faults = client->getFaultsForDevice(fguid);
    if (!faults)
        return false;
    for (const auto& [key, fault] : *faults)
        if (fault.event == event)
            return true;
    return false;
}

void RegistrationFixture::mark()
{
    const json log = mock().control({{"op", "log"}});
    for (const auto& e : log["entries"])
        mark_ = std::max<uint64_t>(mark_, e.value("seq", uint64_t(0)));
}

std::vector<json> RegistrationFixture::sent(const std::string& method, const std::string& route)
{
    std::vector<json> out;
    const json log = mock().control({{"op", "log"}});
    // The comparison is strict: with mark_ at 41, entry 41 is left out and 42 is considered. The
    // route is the mock's pattern, so the concrete GUID has to be looked up in the entry's
    // "target".
    for (const auto& e : log["entries"])
        if (e.value("seq", uint64_t(0)) > mark_ && e.value("method", "") == method && e.value("route", "") == route)
            out.push_back(e);
    return out;
}

std::string RegistrationFixture::bearerSubject(const json& entry)
{
    for (const auto& [name, value] : entry["headers"].items()) {
        if (QString::fromStdString(name).compare("authorization", Qt::CaseInsensitive) != 0)
            continue;
        const std::string text = value.get<std::string>();
        if (text.rfind("Bearer ", 0) != 0)
            return "";
        return claims(text.substr(7)).value("sub", "");
    }
    return "";
}

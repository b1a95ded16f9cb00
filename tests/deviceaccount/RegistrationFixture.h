// The registration service of a driver client that has an account manager, against the
// in-process stand-in and the mock cloud: the client notifies (so it reads each device's pages
// and starts the attach and sign-in refreshes), the service is installed in it, and the test
// waits until the attach refreshes have stored their answers. Two users of two organisations.
#pragma once

#include "DeviceIdentityFixture.h"

#include "account/UserAccountManager.h"
#include "deviceaccount/registration/DriverClientRegistrationService.h"
#include "platform/combine/AnyCancellable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class RegistrationFixture : public DeviceIdentityFixture {
protected:
    static constexpr const char* kPassword = "Corr3ct-horse!";
    static constexpr const char* kOrgA = "b0000000-0000-4000-8000-00000000000a";
    static constexpr const char* kOrgB = "b0000000-0000-4000-8000-00000000000b";
    static constexpr const char* kAlice = "reg-alice@example.com";
    static constexpr const char* kBob = "reg-bob@example.com";

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    template <class T>
    static T run(QCoro::Task<T>&& task)
    {
        return QCoro::waitFor(std::move(task));
    }
    static void run(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

    // Runs the Qt event loop, which carries the main queue, until the predicate holds (60 s at
    // most); whether it does.
    static bool waitUntil(const std::function<bool()>& predicate);

    // The devices whose attach refreshes SetUp waits for: both of the default scenario.
    virtual std::vector<std::string> attachedAtStart() const { return {kDorvex, kTessuk}; }

    // Signs in (the development environment: the plain user key stays as it is).
    void signIn(const std::string& email);
    void signOut();
    // Until n GUIDs have been announced since the test's subscription (its first value "" not
    // counted).
    void waitForAnnouncements(size_t n);
    quiven::RegistrationStatus stored(const std::string& fguid);
    bool hasFault(const std::string& fguid, const std::string& event);
    // The mock's logged requests of the route pattern since the last mark.
    std::vector<nlohmann::json> sent(const std::string& method, const std::string& route);
    void mark();
    // Until the mock cloud has logged no new request for a while (bounded): the requests a test
    // started end before it does, since one still under way when the program ends keeps its
    // session alive through its own reply handler, past Qt's finalised statics.
    void cloudQuiet();
    // The "sub" claim of the bearer token the entry carried; "" without one.
    static std::string bearerSubject(const nlohmann::json& entry);

    std::shared_ptr<quiven::UserAccountManager> manager;
    std::shared_ptr<quiven::DriverClientRegistrationService> service;
    // The announced GUIDs in order, received on the main thread.
    std::vector<std::string> announced;
    // What the announcement's receiver saw of the device's faults at that moment.
    std::vector<bool> registerFaultWhenAnnounced;
    platform::combine::AnyCancellable subscription;

private:
    uint64_t mark_ = 0;
};

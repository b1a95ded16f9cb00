// The agent's delegate on the development environment against the mock cloud (bob of Acme, the
// queue fixture's devices and store folder), its Info installed per test, bob's account stored
// in the run's keychain, and a stand-in for the sign-in service that counts and answers refreshes.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "eventqueue/EventQueueFixture.h"
#include "account/UserAccount.h"
#include "apps/vorcast/VorcastServiceDelegate.h"
#include "cloud/auth/AuthAPIClient.h"

// Answers every refresh with `answer` (none: neither tokens nor an error), on a thread of its own
// as the service's queue would.
class SignInDouble : public quiven::AuthAPIClient {
public:
    SignInDouble() : AuthAPIClient(quiven::NetworkEnvironment::development) {}
    void tokenFromRefresh(const std::string& refreshToken, TokenCompletion completion) const override;

    mutable std::atomic<int> calls{0};
    mutable std::string lastRefreshToken;
    std::optional<quiven::AuthAPIAuthorizeResponse> answer;
};

class AgentFixture : public EventQueueFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs the agent's bundle with this Info.
    static void installInfo(nlohmann::json info);
    static nlohmann::json usualInfo();
    // Bob's account with that access token, stored and signed in on the development environment.
    quiven::UserAccount storeBob(const std::string& accessToken, const std::string& refreshToken = "refresh-1");
    std::optional<quiven::UserAccount> storedBob() const;
    std::shared_ptr<quiven::VorcastServiceDelegate> makeDelegate();
    // Waits until a captured line contains the text.
    bool waitForLine(const std::string& text) const;
    bool logged(const std::string& text) const { return capture_->contains(text); }

    // An access token whose claims ran out long ago.
    static constexpr const char* kExpiredToken = "eyJhbGciOiJub25lIn0.eyJleHAiOjEwMDB9.c2ln";

    // Made once the mock has pointed the environments at itself: a client reads them when made.
    std::shared_ptr<SignInDouble> signIn;
};

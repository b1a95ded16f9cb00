// One mock cloud service for the whole test process, with the development environment's
// addresses pointed at it before anything reads them; and each sign-in operation's outcome
// waited for.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/auth/AuthAPIClient.h"
#include "platform/oslog/OSLog.h"
#include "cloudmock/SimDevices.h"
#include "sim/cloud/CloudMock.h"

inline constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";
inline constexpr const char* kAlice = "alice+test@acme.test";
inline constexpr const char* kPassword = "Corr3ct horse_&=%-.!";

// What a completion was given.
struct Outcome {
    int calls = 0;
    bool returnedFirst = false;  // the call had returned before the completion ran
    std::optional<quiven::AuthAPIAuthorizeResponse> reply;
    std::optional<quiven::AuthAPIFailure> failure;
};

class AuthAPIFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    static sim::cloud::CloudMock& mock();
    // The stand-in devices in process, known to the mock by their public keys.
    static SimDevices& devices();

protected:
    static std::string signInBase();

    // Each waits for the one completion (failing the test after 30 s).
    static Outcome signInUser(const quiven::AuthAPIClient& client, const std::string& username = kAlice,
                              const std::string& password = kPassword);
    static Outcome signInDevice(const quiven::AuthAPIClient& client, const std::string& token);
    static Outcome refresh(const quiven::AuthAPIClient& client, const std::string& refreshToken);
    static Outcome reset(const quiven::AuthAPIClient& client, const std::string& email);

    // A token pair of alice's straight from the service, past the client and its verification.
    static std::pair<std::string, std::string> rawTokenPair();

    // Adds a switch ({"route", "kind", ...}); fails the test when the mock refuses it.
    static void inject(nlohmann::json spec);
    // The log entries since the test began whose target begins with the prefix, oldest first.
    std::vector<nlohmann::json> logged(const std::string& targetPrefix) const;
    // The lines written to the cloud log since the test began.
    std::vector<std::string> logLines() const;

private:
    uint64_t firstSeq_ = 0;
    std::unique_ptr<platform::oslog::ScopedCapture> capture_;
};

// The failure's error name ("InvalidRefreshTokenError") or the core error's code, with its text.
std::string describe(const std::optional<quiven::AuthAPIFailure>& failure);

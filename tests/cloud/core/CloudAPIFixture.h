// The mock cloud service for one test of the completion-style core (organisation "acme" with
// its admin alice and a project), with each request family's outcome waited for and taken
// apart, and the mock's log and switches at hand.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/core/CloudAPI.h"
#include "cloud/core/DeviceAPIError.h"
#include "sim/cloud/CloudMock.h"

inline constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";
inline constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
inline constexpr const char* kAlice = "alice@acme.test";
inline constexpr const char* kPassword = "Corr3ct-horse!";

// The reply record of the typed requests against switched routes: {"name": text}.
struct Item {
    std::string name;
};

template <>
struct quiven::json::Coder<Item> {
    static Result<Item> decode(const Node& node);
    static Value encode(const Item& item);
};

// What a completion was given, for every family alike.
struct Seen {
    int calls = 0;                          // completions seen when it was taken
    bool returnedFirst = false;             // the call had returned before the completion ran
    bool onSessionQueue = false;
    bool onCallerThread = false;
    std::optional<std::string> result;      // typed: the item's name; raw: the bytes; download: the file's bytes; keys: the key ids
    std::optional<std::string> apiError;    // typed: the error name of the caller's error
    std::optional<quiven::CloudAPIError> error;
    std::optional<int> status;              // the HTTP response handed to the completion
    int outputs = -1;                       // typed: how many of the three outputs were present
};

class CloudAPIFixture : public ::testing::Test {
protected:
    using Headers = quiven::CloudAPI::Headers;
    using QueryItems = quiven::CloudAPI::QueryItems;

    void SetUp() override;
    void TearDown() override;

    std::string apiBase() const { return mock->apiBase(); }
    std::string signInBase() const { return mock->authBase() + "v1/oidc/"; }

    // Each waits for the one completion (failing the test after 30 s) and the session's queue
    // to be idle again.
    static Seen typed(const quiven::CloudAPI& api, const std::string& path, const std::string& method = "GET",
                      const std::optional<std::string>& token = std::nullopt,
                      const std::optional<QueryItems>& items = std::nullopt, bool nonAlpha = false,
                      const std::optional<Headers>& headers = std::nullopt,
                      const std::optional<nlohmann::ordered_json>& body = std::nullopt);
    static Seen raw(const quiven::CloudAPI& api, const std::string& path, const std::string& method = "GET",
                    const std::optional<std::string>& token = std::nullopt,
                    const std::optional<QueryItems>& items = std::nullopt, bool nonAlpha = false,
                    const Headers& headers = {}, bool handleAuthErrors = false,
                    std::optional<std::string> body = std::nullopt);
    static Seen download(const quiven::CloudAPI& api, const std::string& path, bool handleAuthErrors = false);
    static Seen keys(const quiven::CloudAPI& api);

    // The sign-in items of alice, with the password given.
    static QueryItems signInItems(const std::string& password = kPassword);
    // Alice's access token, through the raw request the sign-in client sends.
    std::string accessToken();

    // Adds a switch ({"route", "kind", ...}); fails the test when the mock refuses it.
    void inject(nlohmann::json spec);
    void clearSwitches();
    // The log entries whose target begins with the prefix, oldest first.
    std::vector<nlohmann::json> logged(const std::string& targetPrefix);

    std::unique_ptr<sim::cloud::CloudMock> mock;
};

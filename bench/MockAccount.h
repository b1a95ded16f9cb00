// What the telemetry benchmarks share: the mock cloud service in process with one organisation,
// its user bob (who consented to telemetry) and one device of it; every environment pointed at
// the mock and bob signed in; and a completion to wait for.
#pragma once

#include "cloud/core/CloudAPI.h"
#include "sim/cloud/CloudMock.h"
#include "tests/support/MockEnvironments.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace bench {

inline constexpr const char* kMockOrg = "a0000000-0000-4000-8000-00000000000a";
inline constexpr const char* kMockDevice = "d0000000-0000-4000-8000-0000000000d1";

// Calls `start` with a completion and waits for its call.
template <class Start>
void waitFor(Start&& start)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    start([&] {
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

struct MockAccount {
    std::unique_ptr<sim::cloud::CloudMock> mock;
    std::string token;  // bob's access token

    // Starts the mock, writes the environments table to `environmentsFile` and signs bob in;
    // false, with the reason on stderr, when any of it fails.
    bool start(const std::string& environmentsFile)
    {
        constexpr const char* kPassword = "Corr3ct-horse!";
        constexpr const char* kClient = quiven::test::kMockClientId;
        sim::cloud::ServiceOptions o;
        o.scenario = {{"orgs", {{{"org_id", kMockOrg}, {"org_name", "Bench"}}}},
                      {"users",
                       {{{"email", "bob@bench.test"},
                         {"password", kPassword},
                         {"org_id", kMockOrg},
                         {"consents", {{"services_agreement", true}, {"optional_consents", {"device_telemetry"}}}}}}},
                      {"devices",
                       {{{"fguid", kMockDevice},
                         {"publicKey", "046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
                                       "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
                         {"org_id", kMockOrg}}}}};
        auto started = sim::cloud::CloudMock::start(o);
        if (!started) {
            std::fprintf(stderr, "the mock cloud did not start: %s\n", started.error().c_str());
            return false;
        }
        mock = std::move(*started);
        quiven::test::pointEnvironmentsAt(*mock, environmentsFile, kClient);

        const quiven::CloudAPI signIn(mock->authBase() + "v1/oidc/");
        waitFor([&](auto done) {
            signIn.rawApiDataRequest("authorize", "GET", std::nullopt,
                                     quiven::CloudAPI::QueryItems{{"client_id", kClient},
                                                                  {"response_type", "id_token token"},
                                                                  {"scope", "openid"},
                                                                  {"qca_username", "bob@bench.test"},
                                                                  {"qca_password", kPassword}},
                                     true, {}, false, std::nullopt, [&, done](auto body, auto, auto) {
                                         const auto reply = nlohmann::json::parse(body.value_or(""), nullptr, false);
                                         if (reply.is_object())
                                             token = reply.value("access_token", "");
                                         done();
                                     });
        });
        if (token.empty()) {
            std::fprintf(stderr, "no token from the mock\n");
            return false;
        }
        return true;
    }
};

}  // namespace bench

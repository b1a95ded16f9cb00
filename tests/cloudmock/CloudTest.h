// A mock cloud service for one test, with two organisations: "acme" (alice its admin, bob a
// member, a team and a project) and "other" (carol its admin); with the in-process stand-in
// devices as factory devices when the test asks for them.
#pragma once

#include "Http.h"
#include "SimDevices.h"
#include "sim/cloud/CloudMock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>

inline constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";
inline constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
inline constexpr const char* kOther = "b0000000-0000-4000-8000-00000000000b";
inline constexpr const char* kProject = "6f1d2c3b-4a59-4e8d-9c7b-112233445566";
inline constexpr const char* kTeam = "c0000000-0000-4000-8000-00000000000c";
inline constexpr const char* kPassword = "Corr3ct-horse!";
// Devices a test puts into its scenario, and a key for them: the generator point of P-256 (any
// point will do for devices that never sign).
inline constexpr const char* kDevice = "d0000000-0000-4000-8000-0000000000d1";
inline constexpr const char* kOtherDevice = "d0000000-0000-4000-8000-0000000000d2";
inline constexpr const char* kAnyPoint =
    "046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
    "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";

// One row of a table of refusals: the request, the status and the error name it must get.
struct Refusal {
    const char* name;
    std::function<HttpResult()> send;
    int status;
    const char* errorClass;  // "" when the answer carries none
};

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The stand-in devices start first and become the service's factory devices.
    virtual bool withDevices() { return false; }
    virtual void adjust(sim::cloud::ServiceOptions&) {}

    std::string auth(const std::string& path) const { return mock->authBase() + path; }
    std::string api(const std::string& path) const { return mock->apiBase() + path; }
    // GET authorize with the client's fixed items and the given ones.
    HttpResult authorize(const std::vector<std::pair<std::string, std::string>>& items);
    // The token reply of a user sign-in (fails the test when there is none).
    nlohmann::json signIn(const std::string& email, const std::string& password = kPassword);
    // Empty, with a failure of the test, when the sign-in gave no token (not an abort of the program).
    std::string accessToken(const std::string& email);
    HttpResult refresh(const std::string& refreshToken);
    nlohmann::json control(const nlohmann::json& request) { return mock->control(request); }
    void advanceClock(int64_t seconds) { control({{"op", "clock"}, {"advance", seconds}}); }
    static void expectRefusals(std::span<const Refusal> cases);

    std::unique_ptr<SimDevices> devices;
    sim::cloud::ServiceOptions options;  // as the mock was started
    std::unique_ptr<sim::cloud::CloudMock> mock;
    Http http;
};

// Tests of the watch-list WebSocket client against the mock cloud services of the run: the
// development environment points at a plain one, beta at one over TLS (its CA is the table's
// "caFile"). The device of the scenario is an in-process stand-in device registered to acme, so
// it can sign in with a token it signed itself.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloudmock/SimDevices.h"
#include "platform/oslog/OSLog.h"
#include "sim/cloud/CloudMock.h"
#include "support/AwaitTask.h"

inline constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";
inline constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
inline constexpr const char* kPassword = "Corr3ct-horse!";
inline constexpr const char* kBob = "bob@acme.test";

class WebSocketTest : public ::testing::Test {
public:
    static sim::cloud::CloudMock* plain;
    static sim::cloud::CloudMock* tls;
    static std::string tlsCaFile;
    static SimDevices* devices;
    static nlohmann::json scenario();

    // Runs the task on the Qt event loop until it ends.
    template <class T>
    static T await(QCoro::Task<T>&& task)
    {
        return quiven::test::awaitTask(std::move(task));
    }

protected:
    void SetUp() override;
    void TearDown() override;

    static std::string fguid() { return devices->fguid(); }
    // Access tokens from the sign-in client against the plain service (which leaves the
    // development environment stored): a user's by password, the device's by its own token.
    static std::string userToken(const std::string& email = kBob);
    static std::string deviceToken();
    // A user's access token from the TLS service.
    static std::string tlsUserToken(const std::string& email = kBob);

    // The API listener's entries since the test began (or since the last look) of a service.
    std::vector<nlohmann::json> logged(sim::cloud::CloudMock& mock);
    // The next matching request of the plain service gets this reply instead of its route's.
    static void inject(const nlohmann::json& spec, sim::cloud::CloudMock& mock = *plain);
    // The cloud log's lines since the test began.
    std::vector<std::string> logLines() const;

private:
    uint64_t since_[2] = {0, 0};
    std::unique_ptr<platform::oslog::ScopedCapture> capture_;
};

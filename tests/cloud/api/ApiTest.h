// Tests of the awaitable cloud client against the one mock cloud service of the run: its
// request log shows what went out, its switches make the replies a test needs.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "cloud/core/NetworkConfiguration.h"
#include "cloudmock/CloudTest.h"  // the mock tests' client id, organisation, project, team and password
#include "cloudmock/SimDevices.h"
#include "sim/cloud/CloudMock.h"


class ApiTest : public ::testing::Test {
public:
    static sim::cloud::CloudMock* service;
    // The in-process stand-in devices, the service's factory devices.
    static SimDevices* devices;
    static nlohmann::json scenario();

protected:
    void SetUp() override;
    void TearDown() override;

    nlohmann::json control(const nlohmann::json& request) { return service->control(request); }
    // The access token of a user of the scenario, from the mock's sign-in.
    std::string accessToken(const std::string& email);
    // The access token of a stand-in device, from its own sign-in with a token it signed.
    std::string deviceAccessToken(const std::string& fguid);
    // The requests the API listener logged since this test began (or since the last call).
    std::vector<nlohmann::json> sent();
    // The next matching request gets this reply instead of its route's.
    void inject(const nlohmann::json& spec);
    // The one request sent since the last look went out as given: method, target (as the
    // client's URL writes it), the JSON body and its "Content-Type" exactly when there is one.
    void expectSent(const std::string& method, const std::string& target,
                    const std::optional<nlohmann::json>& body = std::nullopt);

    // Runs the task on the Qt event loop until it ends.
    template <class T>
    static T await(QCoro::Task<T>&& task)
    {
        return QCoro::waitFor(std::move(task));
    }

private:
    std::string signIn(const std::string& items);
    uint64_t since_ = 0;
};

// The provisioning service over the in-process stand-in and one mock cloud service for the test
// process: each test gets an organisation of its own with its admin signed in through an account
// manager, a project of that organisation, a private keychain with a TeamIDPrefix, and the
// stand-in's devices known to the mock. The test thread is the main thread, with a Qt event loop
// behind the main queue; operations are awaited to their end there.
#pragma once

#include "DriverClientFixture.h"

#include "deviceaccount/provisioning/ProgressWindowPresenter.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "deviceaccount/provisioning/ProvisioningServiceError.h"
#include "account/UserAccountManager.h"
#include "deviceapi/DriverError.h"
#include "sim/cloud/CloudMock.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ProvisioningFixture : public DriverClientFixture {
protected:
    using Result = quiven::ProvisioningService::Result;
    using Error = quiven::ProvisioningServiceError;

    static constexpr const char* kPassword = "Pr0vision-me!";
    static constexpr const char* kOrgRoute = "/account/v2/qca/org/{org}";
    static constexpr const char* kAuthKeyRoute = "/projects/v1/project/{project}/auth/authkey";
    static constexpr const char* kGenerateRoute = "/projects/v1/project/{project}/auth/kelvora";

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    // With the scenario edited before the stand-in starts; SetUp uses the shipped one.
    void setUpWith(const std::function<void(nlohmann::json&)>& edit);
    virtual bool signedIn() const { return true; }

    static sim::cloud::CloudMock& mock();
    static nlohmann::json control(nlohmann::json request);
    // The next matching request of the mock gets this switch ("route", "kind", ...).
    static void inject(nlohmann::json injection);
    // The organisation-key switches of the test's organisation.
    nlohmann::json orgControl(const std::string& op, nlohmann::json args = nlohmann::json::object());
    // The requests of the mock since the test began to one route pattern, or all of them.
    std::vector<nlohmann::json> requests(const std::string& route = "") const;

    template <class T>
    static T await(QCoro::Task<T>&& task)
    {
        return QCoro::waitFor(std::move(task));
    }
    // The documents of the stand-in's commands with the opcode (and CDW10, when given) since the
    // request record was last cleared, in order.
    std::vector<nlohmann::ordered_json> documents(uint8_t opcode, std::optional<uint32_t> cdw10 = std::nullopt) const;
    // The commands of the kinds the service sends (security send, project, namespace management
    // and attachment) that the stand-in received since the record was last cleared; the page
    // reads the driver client makes on its own do not count.
    size_t deviceCommands() const
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.opcode == 0x81 || r.opcode == 0xF5 || r.opcode == 0x0D || r.opcode == 0x15;
        return n;
    }
    // The device's entry in the stand-in's state: its organisation and projects among them.
    nlohmann::json deviceState(const std::string& fguid) const;

    // The stand-in's answer to its commands, as the driver client reports a refusal.
    static std::string refusalText(const Result& result)
    {
        return result ? "" : result.error().localizedDescription();
    }
    static const Error* serviceError(const Result& result) { return result ? nullptr : result.error().as<Error>(); }
    static const quiven::DriverError* driverError(const Result& result)
    {
        return result ? nullptr : result.error().as<quiven::DriverError>();
    }

    std::shared_ptr<quiven::UserAccountManager> manager;
    std::shared_ptr<quiven::ProvisioningService> service;
    std::string orgId, userId, email, projectId, dorvex;

private:
    std::filesystem::path keychain_;
    uint64_t start_ = 0;
};

// A presenter whose windows are records: how many were opened, and whether each was closed.
class RecordingPresenter : public quiven::ProgressWindowPresenter {
public:
    struct Window : quiven::ProgressWindow {
        bool closed = false;
        void close() override { closed = true; }
    };
    std::shared_ptr<quiven::ProgressWindow> open(std::shared_ptr<quiven::CreatePasskeyViewModel> model) override
    {
        auto w = std::make_shared<Window>();
        opened.push_back(w);
        models.push_back(std::move(model));
        return w;
    }
    std::vector<std::shared_ptr<Window>> opened;
    std::vector<std::shared_ptr<quiven::CreatePasskeyViewModel>> models;
};

// The erase and delete confirmation against the in-process stand-in and the mock cloud, with the
// main window as the driver client's user interface (the shell's password fixture): the desktop
// model has a device password, an orphaned SSD, "Finance" with a password of its own (attached
// here) and the inherited "Archive"; the portable model is managed (passkey mode) and its device
// password is the recovery code that the mock keeps as its "ADMIN_RECOVERY_CODE" once a test
// registers it. Users: the organisation admin Alice and Carol of the same organisation, who is
// not an admin. Projects a test adds to the mock are removed after it.
#pragma once

#include "UserInterfaceFixture.h"

#include "sim/cloud/Base64Url.h"
#include "sim/cloud/Service.h"
#include "ui/dialogs/DestructiveActionViewModel.h"
#include "ui/dialogs/views/DestructiveActionWindowController.h"
#include "ui/kit/Sheets.h"

#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

namespace dialogs_test {

inline constexpr const char* kRecoveryCode = "R7KQ2-M4XPD-9WTHC";
inline constexpr const char* kCarol = "erase-carol@example.com";

class DestructiveActionFixture : public shell_test::UserInterfaceFixture {
protected:
    static void SetUpTestSuite()
    {
        shell_test::UserInterfaceFixture::SetUpTestSuite();
        static const bool ready = [] {
            nlohmann::json added = mock().control(
                {{"op", "user.add"}, {"email", kCarol}, {"password", kPassword}, {"org", kOrgA}, {"admin", false}});
            EXPECT_FALSE(added.contains("error")) << added.dump();
            return true;
        }();
        (void)ready;
    }

    nlohmann::json scenarioFor() const override
    {
        nlohmann::json s = shell_test::UserInterfaceFixture::scenarioFor();
        s["devices"][0]["orphanedSsds"] = nlohmann::json::array({5});
        auto& tessuk = s["devices"][1];
        tessuk["password"] = kRecoveryCode;
        tessuk["settings"] = {{"mode", 2}};
        return s;
    }

    void SetUp() override
    {
        shell_test::UserInterfaceFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([&] { return client->isDevicePasskeyProtected(kTessuk); }));
    }

    void TearDown() override
    {
        for (auto& model : models) {
            if (model) {
                EXPECT_TRUE(waitUntil([&] { return !model->actionStarted() && !model->isRetrievingRecoveryCode(); }))
                    << "the action still runs";
            }
        }
        models.clear();
        settleMain();
        mock().run([added = addedProjects](sim::cloud::Service& s) {
            for (const auto& id : added)
                s.state().projects.erase(id);
        });
        addedProjects.clear();
        shell_test::UserInterfaceFixture::TearDown();
    }

    std::shared_ptr<quiven::DestructiveActionViewModel> model(quiven::DestructiveActionType type, const std::string& fguid,
                                                              const std::optional<std::string>& nguid = std::nullopt)
    {
        auto m = quiven::DestructiveActionViewModel::create(client, std::move(type), fguid, nguid);
        models.push_back(m);
        return m;
    }
    static quiven::DestructiveActionType eraseTessuk()
    {
        return quiven::DestructiveActionType::eraseDevice("Tessuk", quiven::DeviceType::tessuk);
    }

    // Signed in as the user, with the portable model registered to Alice's organisation and its
    // recovery code (or the given secret text) in the mock.
    void manage(const std::string& email = kAlice, const std::optional<std::string>& secretText = std::nullopt)
    {
        signIn(kAlice);
        const quiven::RegistrationStatus status = run(client->registerDevice(kTessuk));
        ASSERT_EQ(status.isRegistered, true) << (status.error ? status.error->localizedDescription() : "");
        const std::string secret = secretText.value_or(sim::cloud::base64(std::string(kRecoveryCode)));
        mock().run([secret](sim::cloud::Service& s) {
            s.state().device(kTessuk)->secrets[quiven::DestructiveActionViewModel::kRecoveryCodeSecret] = secret;
        });
        if (email != kAlice) {
            signOut();
            signIn(email);
        }
        mark();
    }
    // A project of Alice's organisation holding the portable model in that state (0 active, 1
    // pending removal); the mock lists a device's projects in the order of their ids.
    void project(const std::string& id, int state)
    {
        mock().run([id, state](sim::cloud::Service& s) {
            sim::cloud::Project p;
            p.id = id;
            p.orgId = kOrgA;
            p.name = "Erase " + id.substr(0, 4);
            p.ts = "2024-01-01T00:00:00.000Z";
            p.devices.push_back({kTessuk, 1, state});
            s.state().projects[id] = std::move(p);
        });
        addedProjects.push_back(id);
    }

    // Runs the main queue until the model's action has ended.
    bool ended(const std::shared_ptr<quiven::DestructiveActionViewModel>& m)
    {
        return waitUntil([&] { return !m->actionStarted(); });
    }
    bool done(const std::shared_ptr<quiven::DestructiveActionViewModel>& m)
    {
        return waitUntil([&] { return m->actionDone(); });
    }
    // The requests of the opcode the device received since the last clear, in order.
    std::vector<sim::RequestRecord> deviceRequests(const std::string& fguid, uint8_t opcode)
    {
        std::vector<sim::RequestRecord> out;
        for (const auto& r : harness->requests().all())
            if (r.fguid == fguid && r.opcode == opcode)
                out.push_back(r);
        return out;
    }
    // The position of the first request of the opcode (and pool event) in the request log; -1.
    long position(const std::string& fguid, uint8_t opcode, std::optional<uint32_t> event = std::nullopt)
    {
        long i = 0;
        for (const auto& r : harness->requests().all()) {
            if (r.fguid == fguid && r.opcode == opcode && (!event || r.cdw[2] == *event))
                return i;
            ++i;
        }
        return -1;
    }
    static constexpr uint8_t kPool = 0xE0, kErase = 0xE5, kDelete = 0x0D;

    std::vector<std::shared_ptr<quiven::DestructiveActionViewModel>> models;
    std::vector<std::string> addedProjects;
};

}  // namespace dialogs_test

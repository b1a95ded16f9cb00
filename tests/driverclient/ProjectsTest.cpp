// Provisioning and projects through the driver client and the real device client, against the
// in-process stand-in, with keys made as the provisioning service makes them: a whole round that
// leaves the project unlocked on the device, a delete the device refuses while a container
// belongs to the project, which operations need the device attached, empty texts sent as they
// are, a client that went first, and no secret in the log.
#include "CompletionAnswer.h"
#include "DriverClientFixture.h"

#include "support/ProjectKeys.h"

#include <fmt/format.h>

#include <algorithm>

namespace projects_test {

using quiven::DriverClient;
using quiven::DriverError;
using quiven::ErrorCompletion;
using quiven::test::Key;
using json = nlohmann::json;

namespace {

constexpr const char* kProject = "6F1D2C3B-4A59-4E8D-9C7B-112233445566";

// One of the five operations, called with the same texts for each of its arguments.
struct ProjectOperation {
    const char* name;
    bool needsAttachment;
    uint8_t opcode;  // of the command it sends
    std::function<void(DriverClient&, const std::string& fguid, const std::string& text, ErrorCompletion)> call;
};

const std::vector<ProjectOperation>& operations()
{
    static const std::vector<ProjectOperation> all = {
        {"provisionDevice", true, 0x81,
         [](DriverClient& c, const std::string& f, const std::string& t, ErrorCompletion d) {
             c.provisionDevice(f, t, t, t, t, t, std::move(d));
         }},
        {"projectCreate", true, 0xF5,
         [](DriverClient& c, const std::string& f, const std::string& t, ErrorCompletion d) {
             c.projectCreate(f, t, t, std::move(d));
         }},
        {"projectDelete", true, 0xF5,
         [](DriverClient& c, const std::string& f, const std::string& t, ErrorCompletion d) {
             c.projectDelete(f, t, std::move(d));
         }},
        {"projectRedeem", false, 0x81,
         [](DriverClient& c, const std::string& f, const std::string& t, ErrorCompletion d) {
             c.projectRedeem(f, t, t, t, t, std::move(d));
         }},
        {"projectUnlock", false, 0x81,
         [](DriverClient& c, const std::string& f, const std::string& t, ErrorCompletion d) {
             c.projectUnlock(f, t, t, t, t, t, std::move(d));
         }},
    };
    return all;
}

class Projects : public DriverClientFixture {
protected:
    // A container of the project on the Dorvex, attached nowhere.
    static json projectScenario()
    {
        return scenario([](json& s) {
            s["devices"][0]["namespaces"].push_back(
                {{"name", "Team"}, {"size", 1000000000}, {"projid", kProject}, {"attached", json::array()}});
        });
    }
    CompletionAnswer<> answer(const std::function<void(ErrorCompletion)>& start)
    {
        return answerOf<>(client->notificationQueue(), start);
    }
    json dorvexState()
    {
        const json state = harness->sim().state();
        for (const auto& d : state["devices"])
            if (d["fguid"] == kDorvex)
                return d;
        return {};
    }
};

bool succeeded(const CompletionAnswer<>& a)
{
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.onQueue);
    if (a.error)
        ADD_FAILURE() << a.error->localizedDescription();
    return a.calls == 1 && a.onQueue && !a.error;
}

}  // namespace

TEST_F(Projects, AWholeRoundLeavesTheProjectUnlockedAndItsDeleteRefusedWhileAContainerBelongsToIt)
{
    start(projectScenario());
    Key org, passkey;
    const std::string authkey = "auth-key-secret-5b1e";
    ASSERT_TRUE(succeeded(answer([&](ErrorCompletion d) {
        client->provisionDevice(kDorvex, org.x, org.y, "kuuid-1", "org-1", "P-256", d);
    })));
    ASSERT_TRUE(succeeded(answer([&](ErrorCompletion d) { client->projectCreate(kDorvex, kProject, authkey, d); })));
    EXPECT_EQ(dorvexState()["organisation"], (json{{"orgId", "org-1"}, {"kuuid", "kuuid-1"}}));
    EXPECT_EQ(dorvexState()["projects"], json::array({{{"projid", kProject}, {"locked", true}, {"passkeys", 0}}}));

    const std::string claim =
        quiven::test::claimToken({{"projid", kProject}, {"passpubh", passkey.fingerprint()}, {"uid", "user-1"}}, org);
    ASSERT_TRUE(succeeded(answer([&](ErrorCompletion d) {
        client->projectRedeem(kDorvex, passkey.x, passkey.y, claim, "P-256", d);
    })));
    const std::string signature = passkey.sign(quiven::test::projectBytes(kProject));
    ASSERT_TRUE(succeeded(answer([&](ErrorCompletion d) {
        client->projectUnlock(kDorvex, kProject, passkey.x, passkey.y, signature, "user-1", d);
    })));
    const json unlocked = json::array({{{"projid", kProject}, {"locked", false}, {"passkeys", 1}}});
    EXPECT_EQ(dorvexState()["projects"], unlocked);

    // The device's refusal comes back as it is; the project stays.
    CompletionAnswer<> refused = answer([&](ErrorCompletion d) { client->projectDelete(kDorvex, kProject, d); });
    EXPECT_EQ(refused.calls, 1);
    EXPECT_TRUE(refused.onQueue);
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->is(DriverError::connectionError(0, 0x15))) << refused.error->code();
    EXPECT_EQ(dorvexState()["projects"], unlocked);

    settle();
    for (const auto& r : log.records())
        for (const std::string& secret : {authkey, claim, signature})
            EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
}

TEST_F(Projects, ProvisionCreateAndDeleteNeedTheDeviceAttachedRedeemAndUnlockOnlyPresent)
{
    startSim();
    // The Tessuk's user client cannot be opened: its device client stays, not attached.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"open", true}});
    client = DriverClient::create("main", nullptr, true);
    // The devices' first refreshes start after construction; a refresh queued now ends after them.
    answer([&](ErrorCompletion d) { client->refresh(std::nullopt, true, false, d); });
    harness->requests().clear();
    for (const ProjectOperation& op : operations()) {
        SCOPED_TRACE(op.name);
        const std::string missing = fmt::format("{}: no attached device with fguid {}", op.name, kTessuk);
        log.clear();
        CompletionAnswer<> a = answer([&](ErrorCompletion d) { op.call(*client, kTessuk, "x", d); });
        EXPECT_EQ(a.calls, 1);
        EXPECT_TRUE(a.onQueue);
        ASSERT_TRUE(a.error);
        if (op.needsAttachment) {
            EXPECT_TRUE(a.error->is(DriverError::deviceDNE)) << a.error->code();
            EXPECT_TRUE(logged(missing));
        } else {
            // The device client's own answer: it has no running port.
            EXPECT_TRUE(a.error->is(DriverError::driverDNE)) << a.error->code();
            EXPECT_FALSE(logged(missing));
        }
        // A device the client does not know, for every one of them.
        a = answer([&](ErrorCompletion d) { op.call(*client, kUnknown, "x", d); });
        ASSERT_TRUE(a.error);
        EXPECT_TRUE(a.error->is(DriverError::deviceDNE));
        EXPECT_TRUE(logged(fmt::format("{}: no attached device with fguid {}", op.name, kUnknown)));
    }
    EXPECT_TRUE(harness->requests().all().empty());
}

TEST_F(Projects, EmptyTextsReachTheDeviceUnchanged)
{
    start();
    for (const ProjectOperation& op : operations()) {
        SCOPED_TRACE(op.name);
        harness->requests().clear();
        CompletionAnswer<> a = answer([&](ErrorCompletion d) { op.call(*client, kDorvex, "", d); });
        EXPECT_EQ(a.calls, 1);
        // The device refuses them; what matters is what it was sent.
        EXPECT_TRUE(a.error);
        auto commands = requestsOf(op.opcode);
        ASSERT_EQ(commands.size(), 1u);
        json doc = json::parse(commands[0].text());
        ASSERT_TRUE(doc.is_object());
        for (const auto& [key, value] : doc.items())
            EXPECT_TRUE(key == "is_device" || value == "") << key;
    }
}

TEST_F(Projects, AClientThatWentFirstAnswersNoDriverObject)
{
    start();
    auto queue = client->notificationQueue();
    std::promise<void> latch;
    queue.async([gate = latch.get_future().share()] { gate.wait(); });
    struct Seen {
        std::mutex m;
        std::vector<std::optional<quiven::LocalizedError>> errors;
    };
    auto seen = std::make_shared<Seen>();
    for (const ProjectOperation& op : operations())
        op.call(*client, kDorvex, "x", [seen](std::optional<quiven::LocalizedError> e) {
            std::lock_guard l(seen->m);
            seen->errors.push_back(std::move(e));
        });
    harness->requests().clear();
    client.reset();
    latch.set_value();
    queue.sync([] {});
    std::lock_guard l(seen->m);
    ASSERT_EQ(seen->errors.size(), operations().size());
    for (const auto& e : seen->errors) {
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->is(DriverError::driverObjectDNE));
    }
    for (const ProjectOperation& op : operations())
        EXPECT_TRUE(logged(fmt::format("{}: no driver object", op.name))) << op.name;
    EXPECT_TRUE(requestsOf(0x81).empty());
    EXPECT_TRUE(requestsOf(0xF5).empty());
}

}  // namespace projects_test

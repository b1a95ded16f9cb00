// The onboarding manager's account steps against the mock cloud and the in-process stand-in:
// sign-in, registration with and without the device's authorisation, the e-mail confirmation's
// polling on a manual clock, and the project loads of the managed plan.
#include "OnboardingCloudFixture.h"

#include "platform/defaults/Defaults.h"
#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOrganization = "Field Unit";

quiven::ConsentsDTO agreed()
{
    quiven::ConsentsDTO consents;
    consents.servicesAgreement = true;
    return consents;
}

quiven::ContactNameDTO contact()
{
    quiven::ContactNameDTO name;
    name.firstName = "Ada";
    name.lastName = "Vance";
    return name;
}

class OnboardingAccountSteps : public OnboardingCloudFixture {
protected:
    // Registers a new organisation account with the address.
    void registerAs(const std::string& email)
    {
        auto result = run(onboarding->registerAccount(email, kPassword, agreed(), kOrganization, contact()));
        ASSERT_TRUE(result.has_value());
    }
    // Creates the projects as the signed-in user, in order; their ids.
    std::vector<std::string> makeProjects(const std::vector<std::string>& names)
    {
        std::vector<std::string> ids;
        for (const std::string& name : names) {
            auto made = run(onboarding->createProject(name));
            EXPECT_TRUE(made.has_value()) << name;
            if (made)
                ids.push_back(made->id);
        }
        return ids;
    }
    // The projects the cloud lists for the organisation, in its order.
    std::vector<std::string> listed()
    {
        auto account = manager->currentAccount();
        auto ids = run(manager->api().client().listProjects(account ? account->orgId() : ""));
        return ids ? *ids : std::vector<std::string>{};
    }
    // A password sign-in is one direct authorisation request.
    size_t signInRequests() { return sentUnder("/v1/oidc/authorize").size(); }
};

}  // namespace

TEST_F(OnboardingAccountSteps, AWrongPasswordIsHandedOnAndEndsTheLoading)
{
    auto result = run(onboarding->signIn(kAlice, "Wr0ng-password!"));
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(onboarding->isSignIn);
    EXPECT_FALSE(onboarding->isLoading());

    onboarding->setConfirmationEmailAddress("earlier@example.com");
    onboarding->setConfirmationEmailPassword("Earl13r-pass!");
    result = run(onboarding->signIn(kAlice, kPassword));
    EXPECT_TRUE(result.has_value());
    EXPECT_TRUE(onboarding->isSignIn);
    EXPECT_FALSE(onboarding->isLoading());
    // A successful sign-in ends the wait for an earlier registration's confirmation.
    EXPECT_EQ(onboarding->confirmationEmailAddress(), "");
    EXPECT_EQ(onboarding->confirmationEmailPassword(), "");
}

TEST_F(OnboardingAccountSteps, TheRegistrationCarriesTheDeviceTokenOnlyForACustomerRegisteredDevice)
{
    struct Case {
        const char* name;
        std::optional<std::string> queued;  // none: nothing queued
        bool customerRegistered;
        bool deviceRequest;
        bool deviceAuth;
    };
    const Case cases[] = {
        {"nothing queued", std::nullopt, false, false, false},
        {"a detached device", "5A10C3E2D4B60009-00A0B1-0000DE0009", false, false, false},
        {"no customer registration", kDorvex, false, true, false},
        {"customer registered", kDorvex, true, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json set = control({{"op", "device.set"}, {"fguid", kDorvex},
                            {"customer_registration", c.customerRegistered ? json("2023-11-14T22:13:20Z") : json("none")}});
        ASSERT_FALSE(set.contains("error")) << set.dump();
        EXPECT_EQ(set["customer_registration"], c.customerRegistered ? json(1700000000) : json());
        onboarding->setDeviceSetup({});
        if (c.queued)
            queue(*c.queued, quiven::DeviceType::dorvex);
        mark();
        const std::string email = "new-" + std::to_string(++n) + "@example.com";
        platform::oslog::ScopedCapture capture;
        registerAs(email);
        EXPECT_EQ(!sentUnder("/devices/").empty(), c.deviceRequest);
        const auto enrolled = sentUnder("/account/v2/qca/org/enroll/");
        ASSERT_EQ(enrolled.size(), 1u);
        const json body = json::parse(enrolled[0].value("body", "{}"), nullptr, false);
        EXPECT_EQ(body.contains("device_id_auth_token") && !body["device_id_auth_token"].is_null(), c.deviceAuth)
            << body.dump();
        if (c.deviceAuth) {
            EXPECT_FALSE(capture.contains(body["device_id_auth_token"].get<std::string>()));
        }
        EXPECT_EQ(onboarding->deviceSetup().usedDeviceTokenForRegister, c.deviceAuth);
        EXPECT_TRUE(onboarding->isSignIn);
        EXPECT_FALSE(onboarding->isLoading());
        EXPECT_EQ(onboarding->confirmationEmailAddress(), email);
        EXPECT_EQ(onboarding->confirmationEmailPassword(), kPassword);
        EXPECT_FALSE(capture.contains(kPassword));
    }
    // What the mock refuses to seed: an unknown device, a time that is neither a date nor seconds.
    EXPECT_TRUE(control({{"op", "device.set"}, {"fguid", "5A10C3E2D4B600EE-00A0B1-0000DE00EE"}}).contains("error"));
    EXPECT_TRUE(control({{"op", "device.set"}, {"fguid", kDorvex}, {"customer_registration", "soon"}}).contains("error"));
}

TEST_F(OnboardingAccountSteps, TheConfirmationCheckWithoutAPasswordOrWithoutRetry)
{
    // Nothing registered: no password kept, so no sign-in is tried.
    EXPECT_FALSE(run(onboarding->checkEmailConfirmation("nobody@example.com", true)));
    EXPECT_EQ(signInRequests(), 0u);

    registerAs("once@example.com");
    mark();
    EXPECT_FALSE(run(onboarding->checkEmailConfirmation("", true)));
    EXPECT_EQ(signInRequests(), 0u);
    // The account is not activated yet: one attempt, then false, and the fields stay.
    EXPECT_FALSE(run(onboarding->checkEmailConfirmation("once@example.com", false)));
    EXPECT_EQ(signInRequests(), 1u);
    EXPECT_EQ(onboarding->confirmationEmailAddress(), "once@example.com");
    EXPECT_EQ(time->pendingCalls(), 0u);
}

TEST_F(OnboardingAccountSteps, TheConfirmationPollsEveryFourSecondsUntilTheAccountIsActivated)
{
    registerAs("poll@example.com");
    mark();
    std::optional<bool> answer;
    auto check = [&]() -> QCoro::Task<void> {
        answer = co_await onboarding->checkEmailConfirmation("poll@example.com", true);
    }();
    for (size_t attempt = 1; attempt <= 3; ++attempt) {
        // Each failed attempt waits for its pause on the manual clock.
        ASSERT_TRUE(waitUntil([&] { return time->pendingCalls() == 1; })) << attempt;
        EXPECT_EQ(signInRequests(), attempt);
        EXPECT_FALSE(answer.has_value());
        time->advance(3900ms);
        EXPECT_EQ(time->pendingCalls(), 1u);
        if (attempt == 3) {
            ASSERT_FALSE(control({{"op", "activate"}, {"email", "poll@example.com"}}).contains("error"));
        }
        time->advance(100ms);
    }
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(signInRequests(), 4u);
    EXPECT_EQ(onboarding->confirmationEmailAddress(), "");
    EXPECT_EQ(onboarding->confirmationEmailPassword(), "");
    EXPECT_TRUE(manager->currentAccount().has_value());
}

TEST_F(OnboardingAccountSteps, TheConfirmationPollStopsAtItsBoundOrWhenCancelled)
{
    registerAs("bound@example.com");
    mark();
    // A bound of 10 s: attempts at 0, 4 and 8 s; the next pause would end after it.
    platform::defaults::Defaults::standard().set(quiven::OnboardingManager::confirmationTimeoutKey,
                                                 platform::defaults::Value(10));
    std::optional<bool> answer;
    auto check = [&]() -> QCoro::Task<void> {
        answer = co_await onboarding->checkEmailConfirmation("bound@example.com", true);
    }();
    for (int pause = 0; pause < 2; ++pause) {
        ASSERT_TRUE(waitUntil([&] { return time->pendingCalls() == 1 || answer.has_value(); }));
        time->advance(4s);
    }
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(signInRequests(), 3u);
    EXPECT_EQ(time->pendingCalls(), 0u);
    platform::defaults::Defaults::standard().remove(quiven::OnboardingManager::confirmationTimeoutKey);
    EXPECT_EQ(quiven::OnboardingManager::confirmationTimeout(), 30min);

    // Cancelled during the pause: false when it ends, no further attempt.
    mark();
    auto flag = std::make_shared<bool>(false);
    answer.reset();
    auto cancelled = [&]() -> QCoro::Task<void> {
        answer = co_await onboarding->checkEmailConfirmation("bound@example.com", true, flag);
    }();
    ASSERT_TRUE(waitUntil([&] { return time->pendingCalls() == 1; }));
    *flag = true;
    time->advance(4s);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(signInRequests(), 1u);
    // The password is still kept for a later check.
    EXPECT_EQ(onboarding->confirmationEmailPassword(), kPassword);
}

TEST_F(OnboardingAccountSteps, AProjectLoadListsTheFetchedProjectsInTheListsOrder)
{
    signIn(kAlice);
    // The organisation may hold projects of earlier tests: only this test's are listed here.
    const std::vector<std::string> before = listed();
    const std::vector<std::string> made = makeProjects({"One", "Two", "Three", "Four", "Five"});
    ASSERT_EQ(made.size(), 5u);
    std::vector<std::string> order;
    for (const std::string& id : listed())
        if (std::find(before.begin(), before.end(), id) == before.end())
            order.push_back(id);
    ASSERT_EQ(order.size(), 5u);
    inject({{"route", "GET /projects/v1/project/" + order[2]}, {"kind", "status"}, {"status", 500},
            {"error_class", "InternalError"}});
    // Without a device nothing is loaded.
    onboarding->loadProjects();
    EXPECT_TRUE(onboarding->projects().items.empty());
    EXPECT_FALSE(onboarding->projects().isLoading);

    queue(kDorvex, quiven::DeviceType::dorvex);
    std::vector<quiven::OnboardingProjectsState> seen;
    auto watch = onboarding->projectsPublisher().sink(
        [&](const quiven::OnboardingProjectsState& state) { seen.push_back(state); });
    onboarding->loadProjects();
    EXPECT_TRUE(onboarding->projects().isLoading);
    ASSERT_TRUE(waitUntil([&] { return !onboarding->projects().isLoading; }));
    std::vector<std::string> ids;
    for (const auto& project : onboarding->projects().items)
        if (std::find(before.begin(), before.end(), project.id) == before.end())
            ids.push_back(project.id);
    EXPECT_EQ(ids, (std::vector<std::string>{order[0], order[1], order[3], order[4]}));
    EXPECT_EQ(onboarding->projects().items.size(), before.size() + 4);
    // Published once, complete: no state between "loading, empty" and the full list.
    size_t partial = 0;
    for (const auto& state : seen)
        if (!state.items.empty() && state.items.size() < before.size() + 4)
            ++partial;
    EXPECT_EQ(partial, 0u);
    EXPECT_FALSE(onboarding->projectLoadingID.has_value());
    EXPECT_FALSE(onboarding->projectLoadingTask.has_value());
}

TEST_F(OnboardingAccountSteps, ASupersededOrStaleLoadPublishesNothing)
{
    signIn(kAlice);
    ASSERT_EQ(makeProjects({"Alpha", "Beta"}).size(), 2u);
    queue(kDorvex, quiven::DeviceType::dorvex);

    // Twice quickly: only the second load's list is published.
    size_t lists = 0;
    // A list is published while its load still runs; the load's end then only clears the flag.
    auto watch = onboarding->projectsPublisher().sink([&](const quiven::OnboardingProjectsState& state) {
        if (!state.items.empty() && state.isLoading)
            ++lists;
    });
    lists = 0;
    onboarding->loadProjects();
    const std::optional<std::string> first = onboarding->projectLoadingID;
    onboarding->loadProjects();
    EXPECT_NE(onboarding->projectLoadingID, first);
    ASSERT_TRUE(waitUntil([&] { return !onboarding->projects().isLoading; }));
    // The first load has ended too before the next switch is set.
    ASSERT_TRUE(quietNow());
    EXPECT_EQ(lists, 1u);
    EXPECT_EQ(onboarding->projects().items.size(), listed().size());

    // A load whose device is no longer the current one when it ends.
    inject({{"route", "GET /projects/v1/projects"}, {"kind", "hold"}});
    mark();
    lists = 0;
    onboarding->loadProjects();
    ASSERT_TRUE(waitUntil([&] { return sentUnder("/projects/v1/projects").size() == 1; }));
    queue(kTessuk, quiven::DeviceType::tessuk);
    control({{"op", "release"}});
    ASSERT_TRUE(waitUntil([&] { return !onboarding->projects().isLoading; }));
    EXPECT_EQ(lists, 0u);
    EXPECT_TRUE(onboarding->projects().items.empty());

    // Choosing another plan stops a running load at once; the cancelled load then publishes
    // nothing on its way to its end.
    lists = 0;
    onboarding->loadProjects();
    EXPECT_TRUE(onboarding->projects().isLoading);
    onboarding->cancelProjectLoading();
    EXPECT_FALSE(onboarding->projects().isLoading);
    EXPECT_FALSE(onboarding->projectLoadingID.has_value());
    ASSERT_TRUE(quietNow());
    EXPECT_EQ(lists, 0u);
    EXPECT_TRUE(onboarding->projects().items.empty());
}

TEST_F(OnboardingAccountSteps, CreatingAProjectReplacesTheListAndAddingADeviceReachesTheCloud)
{
    signIn(kAlice);
    quiven::OnboardingProjectsState offered;
    offered.items = {{"p-1", "Old", std::nullopt}, {"p-2", "Older", std::nullopt}};
    onboarding->setProjects(offered);
    mark();
    auto made = run(onboarding->createProject("Survey"));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->name, "Survey");
    ASSERT_EQ(onboarding->projects().items.size(), 1u);
    EXPECT_EQ(onboarding->projects().items[0].id, made->id);
    EXPECT_TRUE(made->coverUri.has_value());
    const auto created = sentUnder("/projects/v1/project");
    ASSERT_EQ(created.size(), 1u);
    const json body = json::parse(created[0].value("body", "{}"), nullptr, false);
    EXPECT_EQ(body.value("retain_ttl", -1), 0);
    EXPECT_EQ(body.value("contact_info", "?"), "");

    auto added = run(onboarding->addDeviceToProject(made->id, kDorvex));
    EXPECT_TRUE(added.has_value());
    EXPECT_EQ(sent("POST", "/projects/v1/project/{project}/devices").size(), 1u);
    auto missing = run(onboarding->addDeviceToProject("no-such-project", kDorvex));
    EXPECT_FALSE(missing.has_value());
}

TEST_F(OnboardingAccountSteps, WithoutAnAccountTheRequestGoesWithoutATokenAndItsErrorIsHandedOn)
{
    quiven::OnboardingProjectsState offered;
    offered.items = {{"p-1", "Old", std::nullopt}};
    onboarding->setProjects(offered);
    auto made = run(onboarding->createProject("Nobody's"));
    EXPECT_FALSE(made.has_value());
    const auto created = sentUnder("/projects/v1/project");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(bearerSubject(created[0]), "");
    EXPECT_EQ(onboarding->projects().items.size(), 1u);
    // Adding a device needs an account: nothing is sent.
    auto added = run(onboarding->addDeviceToProject("p-1", kDorvex));
    EXPECT_FALSE(added.has_value());
    EXPECT_TRUE(sentUnder("/projects/v1/project/").empty());
}

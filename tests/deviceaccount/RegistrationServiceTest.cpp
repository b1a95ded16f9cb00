// The device registration service through the real driver client, the in-process stand-in and
// the mock cloud: what each operation stores, sends and announces.
#include "RegistrationFixture.h"

#include "account/RegistrationError.h"
#include "cloud/auth/AuthAPIError.h"
#include "cloud/core/CloudAPIError.h"
#include "cloud/core/DeviceAPIError.h"
#include "cloud/models/OrganizationDTO.h"
#include "foundation/preferences/Preferences.h"

#include <QCoroTask>

#include <ctime>

using nlohmann::json;
using quiven::AuthAPIError;
using quiven::RegistrationError;
using quiven::RegistrationStatus;

namespace {

// Route patterns exactly as the mock logs them, placeholder included, since sent() compares them
// as plain text.
const std::string kDevice = "/devices/v2/device/{fguid}";
const std::string kList = "/devices/v2/devices";
// A GUID that is not among the attached devices, so the service starts with no status for it.
const std::string kStranger = "5A10C3E2D4B60009-00A0B1-0000DE0009";

json body(const json& entry)
{
    // With exceptions turned off, a missing or malformed body gives a discarded json value instead
    // of throwing out of the test.
    return json::parse(entry.value("body", ""), nullptr, false);
}

}  // namespace

class RegistrationService : public RegistrationFixture {};

// Signed out there is no organisation to ask, so each refresh goes straight to the device's own
// record, authorised by the device's token and not a user's.
TEST_F(RegistrationService, AttachRefreshesReadTheDevicesOwnRecordWhileSignedOut)
{
    // SetUp waited for the attach refreshes; signed out, each read its device's own record.
    for (const char* fguid : {kDorvex, kTessuk}) {
        const RegistrationStatus status = stored(fguid);
        EXPECT_EQ(status.isRegistered, false);
        EXPECT_FALSE(status.isPartOfCurrentOrganization);
        EXPECT_FALSE(status.error);
        EXPECT_TRUE(hasFault(fguid, "host.register_device"));
    }
    const auto reads = requests("/devices/v2/device/");
    // At least two, not exactly two: this looks at the whole request log and not at the part after
    // a mark.
    ASSERT_GE(reads.size(), 2u);
    for (const auto& entry : reads) {
        EXPECT_EQ(entry.value("target", "").find("org_id"), std::string::npos) << entry.dump();
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // Device subjects are "qcsn_" followed by the GUID, which tells a device's token from a
        // user's.
        EXPECT_EQ(bearerSubject(entry).rfind("qcsn_", 0), 0u) << entry.dump();
    }
}

// Follows one device through a full cycle. Both operations return the new status, store it,
// refresh the faults and announce the GUID, in that order, so a receiver of the announcement
// already sees matching faults.
TEST_F(RegistrationService, SignedInRegisterStoresRefreshesFaultsThenAnnouncesAndUnregisterUndoesIt)
{
    signIn(kAlice);
    // The new user's refresh asked the organisation first.
    mark();
    // The number announced so far is also the index of the next announcement: with 2 before, the
    // registration's GUID is announced[2] and the unregistration's is announced[3].
    const size_t before = announced.size();
    const RegistrationStatus registered = run(client->registerDevice(kDorvex));
    EXPECT_EQ(registered.isRegistered, true);
    EXPECT_TRUE(registered.isPartOfCurrentOrganization);
    EXPECT_EQ(registered.registrationDisplayName, std::optional<std::string>(kAlice));  // the org's name
    EXPECT_FALSE(registered.error);
    ASSERT_TRUE(registered.details);
    EXPECT_TRUE(registered.details->customerRegistrationTS);

    const auto posts = sent("POST", kDevice);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0].value("target", "").find(std::string("org_id=") + kOrgA), std::string::npos);
    const json request = body(posts[0]);
    EXPECT_FALSE(request.value("device_id_auth_token", "").empty());
    EXPECT_EQ(request.value("device_name", ""), "Dorvex");

    waitForAnnouncements(before + 1);
    EXPECT_EQ(announced[before], kDorvex);
    // The faults were refreshed with the new status before the GUID went out.
    EXPECT_FALSE(registerFaultWhenAnnounced.back());
    EXPECT_EQ(stored(kDorvex).isRegistered, true);

    const RegistrationStatus unregistered = run(client->unregisterDevice(kDorvex));
    EXPECT_EQ(unregistered.isRegistered, false);
    EXPECT_FALSE(unregistered.details);
    EXPECT_FALSE(unregistered.registrationDisplayName);
    EXPECT_FALSE(unregistered.isPartOfCurrentOrganization);
    EXPECT_EQ(sent("DELETE", kDevice).size(), 1u);
    waitForAnnouncements(before + 2);
    // Unregistering brings the fault back, and again before the GUID is announced.
    EXPECT_TRUE(registerFaultWhenAnnounced.back());
}

class UnnamedDevice : public RegistrationService {
protected:
    json testScenario() const override
    {
        // Only the name is erased, so the device still attaches and SetUp's wait for both devices
        // still ends.
        return scenario([](json& s) { s["devices"][1].erase("name"); });
    }
};

TEST_F(UnnamedDevice, RegistersWithoutADeviceName)
{
    signIn(kAlice);
    mark();
    // The configuration can be dereferenced unchecked because SetUp has waited until it has a
    // value.
    EXPECT_FALSE(client->getHWConfForDevice(kTessuk)->name);
    EXPECT_EQ(run(client->registerDevice(kTessuk)).isRegistered, true);
    const auto posts = sent("POST", kDevice);
    ASSERT_EQ(posts.size(), 1u);
    // A device without a name must leave the key out altogether, rather than send an empty text or
    // null.
    EXPECT_FALSE(body(posts[0]).contains("device_name")) << posts[0].dump();
    // Registrations outlast a sign-out in the mock, so the test removes its own.
    run(client->unregisterDevice(kTessuk));
}

// The change of the stored user key starts the refreshes, not the sign-in itself: in the
// development environment signIn() and signOut() leave that key alone, so the test writes and
// clears it by hand.
TEST_F(RegistrationService, ANewSignedInUserRefreshesThroughTheOrganisation)
{
    signIn(kAlice);
    mark();
    const size_t before = announced.size();
    // What a sign-in of the official environment writes; the driver client follows the key.
    quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::string("qca_user"));
    waitForAnnouncements(before + 2);  // one per running device
    const auto lists = sent("GET", kList);
    // Each of the two devices asks for the organisation's list and, not being in it, then reads
    // its own record: two list requests and two device reads.
    ASSERT_EQ(lists.size(), 2u);
    for (const auto& entry : lists)
        EXPECT_NE(entry.value("target", "").find(std::string("org_id=") + kOrgA), std::string::npos);
    // Neither is in the organisation: each read its own record with its own token.
    const auto reads = sent("GET", kDevice);
    ASSERT_EQ(reads.size(), 2u);
    for (const auto& entry : reads)
        EXPECT_EQ(bearerSubject(entry).rfind("qcsn_", 0), 0u) << entry.dump();

    // Signed out, the user's change reads each device's own record, without "org_id".
    signOut();
    // Marked after the sign-out, so that what follows counts only requests from the key being
    // cleared.
    mark();
    quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    // Two announcements from the user's arrival and two from the departure make four since before.
    waitForAnnouncements(before + 4);
    EXPECT_TRUE(sent("GET", kList).empty());
    const auto own = sent("GET", kDevice);
    ASSERT_EQ(own.size(), 2u);
    for (const auto& entry : own) {
        EXPECT_EQ(entry.value("target", "").find("org_id"), std::string::npos) << entry.dump();
        EXPECT_EQ(bearerSubject(entry).rfind("qcsn_", 0), 0u) << entry.dump();
    }
}

TEST_F(RegistrationService, DeviceDNEOnEitherPathIsAnAnswerThatTheDeviceIsNotPartOfTheOrganisation)
{
    // The signed-out case has to come first, because the loop does not sign out again; TearDown
    // does that.
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        if (signedIn)
            signIn(kAlice);
        inject({{"route", "GET /devices/v2/device/*"}, {"kind", "status"}, {"status", 400}, {"error_class", "DeviceDNEError"}});
        const auto result = run(client->refreshRegistrationStatus(kDorvex));
        // The service's DeviceDNEError is a definite statement about the device, so it arrives as
        // a status carrying an error. A dropped connection, by contrast, gives no answer at all.
        ASSERT_TRUE(result.isAnswered());
        EXPECT_TRUE(result.status()->failedWith(RegistrationError::deviceIsNotPartOfOrg()));
        EXPECT_FALSE(result.status()->isRegistered);
        EXPECT_FALSE(result.status()->details);
    }
}

// Bob's organisation holds the device while Alice asks. The status must then keep two facts apart:
// the device is registered, but not to the current organisation, so it has details and an error
// but no display name.
TEST_F(RegistrationService, ADeviceRegisteredToAnotherOrganisation)
{
    signIn(kBob);
    ASSERT_EQ(run(client->registerDevice(kDorvex)).isRegistered, true);
    signOut();
    signIn(kAlice);
    run(client->refreshRegistrationStatusIfNeeded(kDorvex));
    // Not in this organisation's list: the device's own record says it is registered.
    const RegistrationStatus status = stored(kDorvex);
    EXPECT_TRUE(status.failedWith(RegistrationError::deviceRegisteredToAnotherAccount()));
    EXPECT_EQ(status.isRegistered, true);
    EXPECT_TRUE(status.details);
    EXPECT_FALSE(status.isPartOfCurrentOrganization);
    EXPECT_FALSE(status.registrationDisplayName);
    // Registered already: nothing is sent.
    mark();
    EXPECT_TRUE(run(client->registerDevice(kDorvex)).failedWith(RegistrationError::deviceRegisteredToAnotherAccount()));
    EXPECT_TRUE(sent("POST", kDevice).empty());
    // The other organisation's user cleans up.
    signOut();
    signIn(kBob);
    // The stored status is still the one left by Alice's refresh; Bob's own refresh makes the
    // device part of the current organisation again before he unregisters it.
    run(client->refreshRegistrationStatusIfNeeded(kDorvex));
    EXPECT_TRUE(stored(kDorvex).isPartOfCurrentOrganization);
    EXPECT_EQ(run(client->unregisterDevice(kDorvex)).isRegistered, false);
}

TEST_F(RegistrationService, ATransportFailureIsUnavailableAndLeavesTheStoredStatusAlone)
{
    signIn(kAlice);
    const RegistrationStatus before = stored(kDorvex);
    // A count of -1 drops every attempt. Dropping one would not be enough, since the network layer
    // repeats a dropped request once by itself.
    inject({{"route", "GET /devices/v2/devices"}, {"kind", "drop"}, {"count", -1}});
    const auto result = run(client->refreshRegistrationStatus(kDorvex));
    EXPECT_FALSE(result.isAnswered());
    ASSERT_TRUE(result.error());

    const size_t announcedBefore = announced.size();
    run(client->refreshRegistrationStatusIfNeeded(kDorvex));
    const RegistrationStatus after = stored(kDorvex);
    EXPECT_EQ(after.isRegistered, before.isRegistered);
    EXPECT_EQ(after.details.has_value(), before.details.has_value());
    EXPECT_EQ(after.error.has_value(), before.error.has_value());
    // A later announcement comes first: the refresh announced nothing.
    run(client->registerDevice(kStranger));
    // Waiting cannot show that nothing was announced, so a registration that does announce serves
    // as a fence. With 2 before, the stranger must be the third and last entry; a GUID announced
    // by the refresh would take that place or make the total 4.
    waitForAnnouncements(announcedBefore + 1);
    EXPECT_EQ(announced.back(), kStranger);
    EXPECT_EQ(announced.size(), announcedBefore + 1);
}

TEST_F(RegistrationService, SignedOutRegisterStoresNeedUserLoginAndSendsNothing)
{
    mark();
    const RegistrationStatus before = stored(kDorvex);
    const size_t announcedBefore = announced.size();
    const RegistrationStatus status = run(client->registerDevice(kDorvex));
    EXPECT_TRUE(status.failedWith(AuthAPIError(AuthAPIError::Case::needUserLogin)));
    // The failure is laid over the last known answer: only the error is new, and the registration
    // state and details stay as they were.
    EXPECT_EQ(status.isRegistered, before.isRegistered);
    EXPECT_EQ(status.details, before.details);
    EXPECT_TRUE(stored(kDorvex).failedWith(AuthAPIError(AuthAPIError::Case::needUserLogin)));
    EXPECT_TRUE(sent("POST", kDevice).empty());
    // A registration that fails before sending anything is still announced, so that subscribers
    // learn of the stored error.
    waitForAnnouncements(announcedBefore + 1);
    EXPECT_EQ(announced.back(), kDorvex);
}

TEST_F(RegistrationService, TheListFormsRunInOrderAndAFailureDoesNotStopTheRest)
{
    signIn(kAlice);
    mark();
    const size_t before = announced.size();
    // An empty list announces nothing; the exact comparison of the announcements below would show
    // an extra entry.
    run(client->registerDevices({}));
    // The route names the Dorvex's GUID, so the refusal hits that device alone and the Tessuk
    // after it can succeed.
    inject({{"route", "POST /devices/v2/device/" + std::string(kDorvex)}, {"kind", "status"}, {"status", 403},
            {"error_class", "AccessDeniedError"}});
    run(client->registerDevices({kStranger, kDorvex, kTessuk}));
    waitForAnnouncements(before + 3);
    EXPECT_EQ(std::vector<std::string>(announced.begin() + long(before), announced.end()),
              (std::vector<std::string>{kStranger, kDorvex, kTessuk}));
    const auto posts = sent("POST", kDevice);
    // Three devices are announced but only two requests go out: the stranger is not attached and
    // ends without a POST, the Dorvex is refused with 403, and the Tessuk is accepted.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NE(posts[0].value("target", "").find(kDorvex), std::string::npos);
    EXPECT_NE(posts[1].value("target", "").find(kTessuk), std::string::npos);
    EXPECT_TRUE(stored(kDorvex).error);
    EXPECT_EQ(stored(kTessuk).isRegistered, true);

    run(client->unregisterDevices({kDorvex, kTessuk}));
    EXPECT_EQ(stored(kTessuk).isRegistered, false);
    EXPECT_EQ(sent("DELETE", kDevice).size(), 1u);  // the Dorvex was not registered
}

// Signed out, the device reads its own record with its own token: one the service refuses is
// not offered again, and the next refresh renews it and is answered.
TEST_F(RegistrationService, ADeviceTokenTheServiceRefusedIsRenewedForTheNextRefresh)
{
    const std::string subject = std::string("qcsn_") + kDorvex;
    // Expiring in an hour, the token passes the identity's expiry test and is sent as stored.
    // Being unsigned, it is refused by the service, which is the only way to learn that it is bad.
    const std::string refused = unsignedToken({{"sub", subject}, {"exp", int64_t(std::time(nullptr)) + 3600}});
    DeviceIdentityFixture::store(subject, quiven::KeychainItem::accessTokenAPI, refused);
    const auto failed = run(client->refreshRegistrationStatus(kDorvex));
    EXPECT_FALSE(failed.isAnswered());
    ASSERT_TRUE(failed.error());
    const auto* refusal = failed.error()->as<quiven::CloudAPIError>();
    ASSERT_TRUE(refusal) << failed.error()->localizedDescription();
    EXPECT_EQ(refusal->kind(), quiven::CloudAPIError::Case::unauthorized);
    EXPECT_NE(refusal->text().find("Could not validate credentials"), std::string::npos) << refusal->text();
    // The refusal removes the token from the keychain. Without that, the next refresh would find
    // it unexpired and send it again.
    EXPECT_FALSE(DeviceIdentityFixture::stored(subject, quiven::KeychainItem::accessTokenAPI));

    const auto answered = run(client->refreshRegistrationStatus(kDorvex));
    EXPECT_TRUE(answered.isAnswered()) << (answered.error() ? answered.error()->localizedDescription() : "");
    const auto renewed = DeviceIdentityFixture::stored(subject, quiven::KeychainItem::accessTokenAPI);
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, refused);
}

// The device's read and the user's requests share one client. If the device's token were set on
// the client instead of on the single request, a user request sent meanwhile would carry it too.
TEST_F(RegistrationService, TheDeviceReadCarriesItsTokenInThatRequestAlone)
{
    signIn(kAlice);
    mark();
    // The device read is held in flight while another request of the shared client goes out.
    inject({{"route", "GET /devices/v2/device/*"}, {"kind", "hold"}});
    bool refreshed = false;
    // The closure outlives the task it starts.
    auto body = [&]() -> QCoro::Task<void> {
        co_await client->refreshRegistrationStatus(kDorvex);
        refreshed = true;
    };
    // A QCoro task starts running when it is called, up to its first suspension. The returned
    // object is kept while the event loop below carries the refresh on.
    auto refresh = body();
    // The mock logs a held request on arrival, so an entry here proves that the device's read is
    // in flight before the user's request is sent.
    ASSERT_TRUE(waitUntil([&] { return !sent("GET", kDevice).empty(); }));
    auto other = run(manager->api().client().retrieveOrganization(kOrgA));
    EXPECT_TRUE(other.has_value());
    // The refresh cannot end while its read is held, so the release must come before the wait.
    mock().control({{"op", "release"}});
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));

    const auto reads = sent("GET", kDevice);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(bearerSubject(reads[0]), std::string("qcsn_") + kDorvex);
    const auto orgs = sent("GET", "/account/v2/qca/org/{org}");
    ASSERT_FALSE(orgs.empty());
    // npos means that the subject does not begin with "qcsn_", so the request did not carry a
    // device's token.
    for (const auto& entry : orgs)
        EXPECT_EQ(bearerSubject(entry).rfind("qcsn_", 0), std::string::npos) << entry.dump();
}

TEST_F(RegistrationService, ARefreshBegunBeforeARegistrationEndedDoesNotOverwriteIt)
{
    signIn(kAlice);
    // The refresh's organisation list is answered before the registration, and held.
    inject({{"route", "GET /devices/v2/devices"}, {"kind", "hold"}});
    mark();
    bool refreshed = false;
    auto body = [&]() -> QCoro::Task<void> {
        co_await client->refreshRegistrationStatusIfNeeded(kDorvex);
        refreshed = true;
    };
    auto refresh = body();
    // The registration must not start before the list request is logged; otherwise the held answer
    // could already contain the device and would not be stale.
    ASSERT_TRUE(waitUntil([&] { return !sent("GET", kList).empty(); }));
    EXPECT_EQ(run(client->registerDevice(kDorvex)).isRegistered, true);
    mock().control({{"op", "release"}});
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    // Left alone, the stale list would have made it "registered to another account".
    const RegistrationStatus status = stored(kDorvex);
    EXPECT_EQ(status.isRegistered, true);
    EXPECT_TRUE(status.isPartOfCurrentOrganization);
    EXPECT_FALSE(status.error);
    run(client->unregisterDevice(kDorvex));
}

TEST_F(RegistrationService, TheStatusOfAnUnknownDeviceAndTheFirstValueOfThePublisher)
{
    // An unknown device has no status at all, which differs from a status that says "not
    // registered".
    EXPECT_FALSE(service->getRegistrationStatusForDevice(kStranger));
    std::vector<std::string> seen;
    // Without a queue argument the sink is called during the subscription itself, so the value can
    // be checked on the next line without turning the event loop.
    auto late = client->registeredDevicePublisher().sink([&](const std::string& f) { seen.push_back(f); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], announced.back());  // the last announced GUID

    // A fresh client's subject starts with the empty text.
    auto fresh = quiven::DriverClient::create("fresh", nullptr, false);
    std::vector<std::string> first;
    auto sub = fresh->registeredDevicePublisher().sink([&](const std::string& f) { first.push_back(f); });
    EXPECT_EQ(first, std::vector<std::string>{""});
    sub.cancel();
    // The queue is copied before the client is released, and the empty block then waits for what
    // was already queued there, as in SetUp.
    platform::dispatch::Queue queue = fresh->notificationQueue();
    fresh.reset();
    queue.sync([] {});
}

// Needs no device or cloud: the name is worked out from the organisation's fields alone, so this
// is a plain TEST without the fixture.
TEST(RegistrationDisplayName, OrganisationNameElseTheContactsNames)
{
    using quiven::ContactNameDTO;
    using quiven::OrganizationDTO;
    using Opt = std::optional<std::string>;
    struct Row {
        Opt orgName;
        std::optional<ContactNameDTO> contact;
        Opt expected;
    };
    // Empty text counts as missing throughout. An orgName of "" falls through to "Ann Lee"; a
    // first name of "" gives "Lee" with no leading space; and when nothing is left the result is
    // no value, not "".
    const Row rows[] = {
        {"Acme", ContactNameDTO{"Ann", "Lee"}, "Acme"},
        {"", ContactNameDTO{"Ann", "Lee"}, "Ann Lee"},
        {std::nullopt, ContactNameDTO{"Ann", std::nullopt}, "Ann"},
        {std::nullopt, ContactNameDTO{"", "Lee"}, "Lee"},
        {std::nullopt, ContactNameDTO{"", ""}, std::nullopt},
        {std::nullopt, ContactNameDTO{std::nullopt, std::nullopt}, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        OrganizationDTO org;
        org.orgName = row.orgName;
        org.contactName = row.contact;
        EXPECT_EQ(quiven::DriverClientRegistrationService::displayName(org), row.expected)
            << row.orgName.value_or("<none>");
    }
}

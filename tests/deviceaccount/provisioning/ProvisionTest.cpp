// Provisioning a device with its organisation's key, and creating, deleting and redeeming
// projects on it, through the real account manager, cloud client, driver client and stand-in.
#include "ProvisioningFixture.h"

using nlohmann::json;
using quiven::DriverError;
using Case = quiven::ProvisioningServiceError::Case;

namespace {

class Provisioning : public ProvisioningFixture {
protected:
    // A raw organisation record for the next organisation request.
    void answerOrganisation(const json& record)
    {
        inject({{"route", "GET /account/v2/qca/org/*"}, {"kind", "raw"}, {"status", 200},
                {"content_type", "application/json"}, {"body", record.dump()}});
    }
    // Fetches the organisation's keys from the cloud and puts them back into their JSON form, in
    // published order. It makes an organisation request itself, so call it before
    // answerOrganisation(), whose record it would otherwise use up.
    json publishedKeys()
    {
        auto org = await(manager->api().client().retrieveOrganization(orgId));
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. The condition is
        // therefore tested again below, and a failed fetch yields an empty array.
        EXPECT_TRUE(org && org->pubKeys);
        // A key published without a kguid gets an empty one here, not a missing member; a test
        // that needs it missing has to erase it.
        json keys = json::array();
        if (org && org->pubKeys)
            for (const auto& k : org->pubKeys->keys)
                keys.push_back({{"kty", k.kty}, {"use", k.use}, {"crv", k.crv}, {"x", k.x}, {"y", k.y}, {"kid", k.kid},
                                {"kguid", k.kguid.value_or("")}});
        return keys;
    }
    Result provision() { return await(service->provisionDevice(dorvex)); }
    Result createProject() { return await(service->createProjectOnDevice(dorvex, projectId, orgId)); }
};

class SignedOut : public Provisioning {
protected:
    bool signedIn() const override { return false; }
};

}  // namespace

// Provisioning returns notLoggedIn as it is, while redeeming puts the same reason inside
// redeemKelvoraFailed. The empty request list shows that the sign-in is checked before the cloud
// is asked.
TEST_F(SignedOut, NothingIsAskedOrSentAndRedeemWrapsTheReason)
{
    auto provisioned = provision();
    ASSERT_TRUE(serviceError(provisioned));
    EXPECT_EQ(serviceError(provisioned)->kind(), Case::notLoggedIn);
    EXPECT_EQ(provisioned.error().localizedDescription(), "Not logged in");

    auto redeemed = await(service->redeemKelvora(dorvex, projectId));
    ASSERT_TRUE(serviceError(redeemed));
    EXPECT_EQ(serviceError(redeemed)->kind(), Case::redeemKelvoraFailed);
    EXPECT_EQ(redeemed.error().localizedDescription(), "Redeem Kelvora failed: Not logged in");

    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(deviceCommands(), 0u);
}

TEST_F(Provisioning, TheFirstUsableKeyAndTheFetchedOrganisationGoToTheDevice)
{
    // The first key published is unfit for signing; the second is the one the cloud signs with.
    const std::string second = orgControl("add-key")["kid"];
    orgControl("rotate-key", {{"use", "enc"}});
    const json keys = publishedKeys();
    // The rest of the test indexes keys[1], so the count and the order that the two controls leave
    // are asserted first.
    ASSERT_EQ(keys.size(), 2u);
    ASSERT_EQ(keys[1]["kid"], second);

    auto provisioned = provision();
    ASSERT_TRUE(provisioned) << refusalText(provisioned);
    // Provisioning and redeeming share opcode 0x81, and the second argument tells them apart:
    // 0xF0000000 here, 0xF0000001 for the redeem further down.
    auto docs = documents(0x81, 0xF0000000u);
    ASSERT_EQ(docs.size(), 1u);
    // ordered_json compares members in sequence, so this fixes the order of the five members as
    // well as their values, and an extra member would fail it.
    EXPECT_EQ(docs[0], (nlohmann::ordered_json{{"curve", "P-256"}, {"org_id", orgId}, {"kuuid", keys[1]["kguid"]},
                                               {"xbytes", keys[1]["x"]}, {"ybytes", keys[1]["y"]}}));
    EXPECT_EQ(deviceState(dorvex)["organisation"]["kuuid"], keys[1]["kguid"]);

    // The organisation id sent is the fetched record's, not the account's.
    harness->requests().clear();
    // The key is the one the device already accepted, so only the organisation id differs from the
    // first round.
    json record = {{"org_id", "record-org"}, {"pub_keys", {{"keys", json::array({keys[1]})}}}};
    answerOrganisation(record);
    auto other = provision();
    // The document is checked before the result, because the device records the command even
    // though it refuses it.
    ASSERT_EQ(documents(0x81, 0xF0000000u).size(), 1u);
    EXPECT_EQ(documents(0x81, 0xF0000000u)[0]["org_id"], "record-org");
    // A device of one organisation refuses another's key; the refusal comes back as it was.
    ASSERT_TRUE(driverError(other)) << refusalText(other);
    EXPECT_EQ(driverError(other)->kind(), DriverError::Case::connectionError);
    // Only part of the text is matched, as the device's refusal is embedded in a longer message.
    EXPECT_NE(other.error().localizedDescription().find("operation denied"), std::string::npos)
        << other.error().localizedDescription();
}

TEST_F(Provisioning, OrganisationsWithoutAUsableKeyOrItsGuid)
{
    // The cases start from a key the cloud really published, so each differs from a usable one
    // only in the member changed here.
    const json keys = publishedKeys();
    json noGuid = keys[0];
    noGuid.erase("kguid");
    json unfit = keys[0];
    unfit["crv"] = "P-384";
    // The last row pins the order of choice: the unfit key is passed over, the next one is settled
    // on although its kguid is missing, and the search does not go on to the complete key behind
    // it. The result is missingKeysData, not noKeysAvailable.
    const struct {
        const char* what;
        json record;
        Case expected;
    } cases[] = {
        {"no pub_keys", {{"org_id", orgId}}, Case::noKeysAvailable},
        {"an empty list", {{"org_id", orgId}, {"pub_keys", {{"keys", json::array()}}}}, Case::noKeysAvailable},
        {"only unfit keys", {{"org_id", orgId}, {"pub_keys", {{"keys", {unfit}}}}}, Case::noKeysAvailable},
        {"the usable key lacks kguid, a later one has it",
         {{"org_id", orgId}, {"pub_keys", {{"keys", {unfit, noGuid, keys[0]}}}}}, Case::missingKeysData},
    };
    for (const auto& c : cases) {
        // Each record serves one organisation request, and each provision() makes one, so no
        // answer is left over for the next case.
        answerOrganisation(c.record);
        auto provisioned = provision();
        ASSERT_TRUE(serviceError(provisioned)) << c.what;
        EXPECT_EQ(serviceError(provisioned)->kind(), c.expected) << c.what;
    }
    EXPECT_EQ(Error(Case::noKeysAvailable).localizedDescription(), "No Keys available");
    EXPECT_EQ(Error(Case::missingKeysData).localizedDescription(), "Missing Keys data");
    // This count covers all four failures, so it has to be taken before the successful
    // provisioning below sends its command.
    EXPECT_EQ(deviceCommands(), 0u);
    ASSERT_TRUE(provision()) << "the organisation's own record";
    EXPECT_EQ(documents(0x81).size(), 1u);
}

TEST_F(Provisioning, AFailedOrganisationRequestIsWrappedAndSendsNothing)
{
    inject({{"route", "GET /account/v2/qca/org/*"}, {"kind", "status"}, {"status", 403},
            {"error_class", "UserAccessNotAllowedError"}});
    auto provisioned = provision();
    ASSERT_TRUE(serviceError(provisioned));
    EXPECT_EQ(serviceError(provisioned)->kind(), Case::provisioningDeviceFailed);
    const std::string text = provisioned.error().localizedDescription();
    EXPECT_EQ(text.rfind("Provisioning device failed: ", 0), 0u) << text;
    // The expected text is built from the error's own reason, so the cloud's wording is free to
    // change. The check that the reason is not empty keeps a bare prefix from passing.
    EXPECT_EQ(text, "Provisioning device failed: " + serviceError(provisioned)->errorMessage());
    EXPECT_FALSE(serviceError(provisioned)->errorMessage().empty());
    EXPECT_EQ(deviceCommands(), 0u);
}

TEST_F(Provisioning, ProjectsAreCreatedWithTheirKeyAndDeleted)
{
    ASSERT_TRUE(provision());
    // Without this the later counts would include the commands of the provisioning.
    harness->requests().clear();
    auto created = createProject();
    ASSERT_TRUE(created) << refusalText(created);
    // Project commands share opcode 0xF5; the second argument is 0 for a creation and 1 for a
    // deletion.
    auto docs = documents(0xF5, 0);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["projid"], projectId);
    // The key is made by the cloud, so the test can require only that one was sent.
    EXPECT_FALSE(docs[0]["authkey"].get<std::string>().empty());
    EXPECT_EQ(docs[0]["is_device"], true);
    ASSERT_EQ(deviceState(dorvex)["projects"].size(), 1u);
    // A new project starts locked, so creating it does not by itself open it for containers.
    EXPECT_EQ(deviceState(dorvex)["projects"][0]["locked"], true);

    ASSERT_TRUE(await(service->deleteProjectOnDevice(dorvex, projectId)));
    EXPECT_EQ(documents(0xF5, 1).at(0), (nlohmann::ordered_json{{"projid", projectId}}));
    EXPECT_TRUE(deviceState(dorvex)["projects"].empty());
    // The project is gone by now, so this refusal comes from the device and is passed on without a
    // service error around it.
    auto again = await(service->deleteProjectOnDevice(dorvex, projectId));
    EXPECT_TRUE(driverError(again)) << "the device's refusal, unchanged";
}

TEST_F(Provisioning, AnAuthKeyThatCannotBeHadIsMissingAndTheCallersOrganisationIsAsked)
{
    ASSERT_TRUE(provision());
    harness->requests().clear();
    inject({{"route", "GET /projects/v1/project/*/auth/authkey"}, {"kind", "status"}, {"status", 500},
            {"error_class", "InternalError"}});
    auto failed = createProject();
    ASSERT_TRUE(serviceError(failed));
    EXPECT_EQ(serviceError(failed)->kind(), Case::missingAuthKey);
    EXPECT_EQ(failed.error().localizedDescription(), "Missing Project Authorisation Key");

    // Another organisation than the account's: the service refuses it, so there is no key.
    auto foreign = await(service->createProjectOnDevice(dorvex, projectId, "another-org"));
    ASSERT_TRUE(serviceError(foreign));
    EXPECT_EQ(serviceError(foreign)->kind(), Case::missingAuthKey);
    auto asked = requests(kAuthKeyRoute);
    // Two calls made two requests: the status 500 on the first was not followed by another
    // attempt.
    ASSERT_EQ(asked.size(), 2u);
    // The organisation comes from the caller's argument, not from the account, and travels in the
    // query of the request.
    EXPECT_NE(asked[1]["target"].get<std::string>().find("org_id=another-org"), std::string::npos);
    EXPECT_TRUE(documents(0xF5).empty()) << "no project command";
}

// Provisioning, creating and deleting hand the driver client's error through as it is. Redeeming
// wraps it in a service error, so a caller can recognise the unknown device there only by the
// text.
TEST_F(Provisioning, UnknownDevicesAreTheDriverClientsErrorExceptInRedeem)
{
    auto provisioned = await(service->provisionDevice(kUnknown));
    ASSERT_TRUE(driverError(provisioned));
    EXPECT_EQ(*driverError(provisioned), DriverError::deviceDNE);
    auto created = await(service->createProjectOnDevice(kUnknown, projectId, orgId));
    ASSERT_TRUE(driverError(created));
    EXPECT_EQ(*driverError(created), DriverError::deviceDNE);
    auto deleted = await(service->deleteProjectOnDevice(kUnknown, projectId));
    ASSERT_TRUE(driverError(deleted));

    auto redeemed = await(service->redeemKelvora(kUnknown, projectId));
    ASSERT_TRUE(serviceError(redeemed));
    EXPECT_EQ(redeemed.error().localizedDescription(),
              "Redeem Kelvora failed: " + DriverError(DriverError::deviceDNE).localizedDescription());
}

TEST_F(Provisioning, RedeemNamesP256AndInstallsThePasskey)
{
    ASSERT_TRUE(provision());
    // The device must hold the project before the redeem; its entry is where the passkey count is
    // read below.
    ASSERT_TRUE(createProject());
    harness->requests().clear();
    ASSERT_TRUE(await(service->redeemKelvora(dorvex, projectId)));
    auto docs = documents(0x81, 0xF0000001u);
    ASSERT_EQ(docs.size(), 1u);
    // The names are gathered in the order sent, so the comparison below covers the sequence of the
    // members and shows that there are just these four.
    std::vector<std::string> keys;
    for (auto& [k, v] : docs[0].items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"curve", "claim", "xbytes", "ybytes"}));
    EXPECT_EQ(docs[0]["curve"], "P-256");
    EXPECT_EQ(deviceState(dorvex)["projects"][0]["passkeys"], 1);
    EXPECT_EQ(requests(kGenerateRoute).size(), 1u);

    // A second redeem finds the stored Kelvora.
    ASSERT_TRUE(await(service->redeemKelvora(dorvex, projectId)));
    // The requests were not cleared in between, so a count still at 1 means that the second redeem
    // asked the cloud for nothing new.
    EXPECT_EQ(requests(kGenerateRoute).size(), 1u);
}

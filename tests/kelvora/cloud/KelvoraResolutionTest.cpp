// Getting a project's valid Kelvora from the mock cloud: shared resolutions, what a stored record
// must pass, what replaces it, and what a failed generation leaves behind.
#include "KelvoraCloudTest.h"

#include "platform/security/SecItem.h"

#include <algorithm>

using namespace quiven;
using namespace std::chrono;
using Json = nlohmann::json;
namespace sec = platform::security;

namespace {

class KelvoraResolution : public KelvoraCloudTest {
protected:
    // Runs one resolution to its end. A test that needs two open at once calls the manager itself.
    std::expected<Kelvora, KelvoraError> resolve()
    {
        return await(manager.kelvora(userId, orgId, projectId, service()));
    }
    // Counts the key items, synchronizable or not. A status other than success, such as no match,
    // counts as 0, so the array is read only when there is one.
    int keyItems()
    {
        sec::Value result;
        if (sec::SecItemCopyMatching({{sec::kSecClass, sec::kSecClassKey},
                                      {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny},
                                      {sec::kSecMatchLimit, sec::kSecMatchLimitAll},
                                      {sec::kSecReturnAttributes, true}},
                                     &result) != sec::errSecSuccess)
            return 0;
        return int(result.asArray()->size());
    }
    static size_t count(const platform::oslog::ScopedCapture& log, const std::string& text)
    {
        // Held in a local so that begin and end belong to the same container.
        auto records = log.records();
        return size_t(std::count_if(records.begin(), records.end(),
                                    [&](const auto& r) { return r.message.find(text) != std::string::npos; }));
    }
    // The routes for injected faults name the method and the real project, with a star for the
    // Kelvora's id; the constants of the fixture are the patterns used to count requests.
    std::string detailsRoute() const { return "GET /projects/v1/project/" + projectId + "/auth/kelvora/*"; }
    std::string generateRoute() const { return "POST /projects/v1/project/" + projectId + "/auth/kelvora"; }
};

}  // namespace

// Both calls are made before either is awaited, so the second comes while the first is still open.
// It must join that resolution: a generation of its own would bring a second request and another
// record.
TEST_F(KelvoraResolution, TwoCallsAtOnceShareOneGeneration)
{
    auto first = manager.kelvora(userId, orgId, projectId, service());
    auto second = manager.kelvora(userId, orgId, projectId, service());
    auto a = await(std::move(first));
    auto b = await(std::move(second));
    ASSERT_TRUE(a) << a.error().errorDescription();
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(requests(kGenerateRoute), 1u);
    EXPECT_EQ(stored(), *a);
    EXPECT_EQ(a->keychainLabel, label());
    EXPECT_TRUE(manager.keyPairCheck(passkey()));
    // The state refresh after the issue describes the new record.
    auto state = manager.cachedState(projectId);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->hasKelvora);
    EXPECT_EQ(state->kelvoraSignatureState, KelvoraSignatureState::valid);

    // A valid stored record is returned as it is.
    auto again = resolve();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *a);
    // The count runs from the end of SetUp, so 1 is still the generation shared above.
    EXPECT_EQ(requests(kGenerateRoute), 1u) << "no new generation";
}

TEST_F(KelvoraResolution, AMissingPrivateKeyDeletesTheRecord)
{
    storeIssued();
    // Removes only the private half of the passkey. The record and the public key stay behind,
    // which is the broken state the resolution has to notice.
    ASSERT_EQ(sec::SecItemDelete({{sec::kSecClass, sec::kSecClassKey},
                                  {sec::kSecAttrApplicationTag, label() + ":private"},
                                  {sec::kSecAttrSynchronizable, true}}),
              sec::errSecSuccess);
    auto failed = resolve();
    // This call reports the error although it has already cleared the record and the public key.
    // It does not go on to generate; that is left to the next call, which finds an empty keychain.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().errorDescription(), "Failed to delete passkey.");
    EXPECT_FALSE(stored());
    EXPECT_EQ(keyItems(), 0) << "the public key went too";
    EXPECT_EQ(requests(kGenerateRoute), 1u) << "only the stored one";

    auto next = resolve();
    ASSERT_TRUE(next) << next.error().errorDescription();
    // One generation from storeIssued and one from the second resolution.
    EXPECT_EQ(requests(kGenerateRoute), 2u);
}

TEST_F(KelvoraResolution, ABadSignatureIsReplaced)
{
    const Kelvora mine = storeIssued();
    orgControl("rotate-key");  // the stored token's key is no longer the organisation's
    // Opened after the record is stored and the key switched, so only the lines of the resolution
    // are counted.
    platform::oslog::ScopedCapture log;
    auto replaced = resolve();
    ASSERT_TRUE(replaced) << replaced.error().errorDescription();
    EXPECT_NE(replaced->kelvoraDTO.id, mine.kelvoraDTO.id);
    EXPECT_EQ(stored(), *replaced);
    EXPECT_EQ(count(log, "Deleted kelvora with invalid JWT signature for projectId=" + projectId), 1u);
    // The new token is judged against the keys the organisation has after the switch, so the
    // replacement would pass the check that the old record failed.
    EXPECT_EQ(await(manager.signatureVerdict(replaced->kelvoraDTO.kelvora, orgId, &service())),
              KelvoraSignatureVerdict::valid);
}

// Without keys the signature can be neither confirmed nor refuted. Unlike a bad signature this
// must not cost the user the record or its key pair, but the unverified record is not handed out
// either: the call fails.
TEST_F(KelvoraResolution, NoUsableKeyKeepsTheRecord)
{
    const Kelvora mine = storeIssued();
    orgControl("drop-keys");
    auto failed = resolve();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().errorDescription(),
              "Kelvora signature could not be verified because org public keys are unavailable.");
    EXPECT_EQ(stored(), mine);
    EXPECT_TRUE(manager.keyPairCheck(passkey()));
}

TEST_F(KelvoraResolution, RevokedOrExpiredRecordsAreReplaced)
{
    for (const char* op : {"kelvora.revoke", "kelvora.expire"}) {
        // Only the first round has to store a record. The second starts from the replacement the
        // first one left, which is valid until the next line changes it.
        const Kelvora before = stored() ? *stored() : storeIssued();
        // The change is made in the cloud alone and the stored copy stays as it was, so the
        // resolution can learn of it only by asking.
        control({{"op", op}, {"id", before.kelvoraDTO.id}});
        auto replaced = resolve();
        ASSERT_TRUE(replaced) << op << ": " << replaced.error().errorDescription();
        EXPECT_NE(replaced->kelvoraDTO.id, before.kelvoraDTO.id) << op;
        EXPECT_EQ(stored(), *replaced) << op;
    }
}

TEST_F(KelvoraResolution, FailedDetailsKeepTheRecordUntilItsOwnExpiry)
{
    const Kelvora mine = storeIssued();
    // Only the details request fails, and it has to fail in both resolutions below. Generation
    // stays open, so the second one can still get a new record.
    inject({{"route", detailsRoute()}, {"kind", "status"}, {"status", 503}, {"count", -1}});
    platform::oslog::ScopedCapture log;
    auto offline = resolve();
    ASSERT_TRUE(offline);
    EXPECT_EQ(*offline, mine) << "offline work goes on with the stored record";
    EXPECT_TRUE(log.contains("[kelvora] Unexpected error during kelvora validation for projectId=" + projectId + ": "));
    EXPECT_TRUE(log.contains("[kelvora] Using stored kelvora without its details for projectId=" + projectId));

    // Past the token's own "exp" (30 days) the stored record is not used without the cloud's word.
    setNow(system_clock::now() + days(31));
    auto past = resolve();
    EXPECT_TRUE(log.contains("[kelvora] Stored kelvora is past its own expiry for projectId=" + projectId));
    ASSERT_TRUE(past) << past.error().errorDescription();
    EXPECT_NE(past->kelvoraDTO.id, mine.kelvoraDTO.id);
    // The offline resolution asked for none: one generation is from storeIssued, the other
    // replaced the expired record.
    EXPECT_EQ(requests(kGenerateRoute), 2u);
}

TEST_F(KelvoraResolution, AFailedGenerationLeavesNoKeyPair)
{
    // An empty detail leaves only the prefix "Kelvora request failed: " to be checked; the dropped
    // connection must go on with "URLError" right after it.
    struct Row {
        const char* name;
        Json fault;
        const char* detail;  // the start of the error's detail
    } rows[] = {
        {"server error", {{"kind", "status"}, {"status", 500}, {"error_class", "InternalError"}}, ""},
        {"dropped connection", {{"kind", "drop"}, {"count", 2}}, "URLError"},
    };
    for (const Row& r : rows) {
        // The row is const and the route depends on this test's project, so the route is added to
        // a copy.
        Json fault = r.fault;
        fault["route"] = generateRoute();
        inject(fault);
        auto failed = resolve();
        ASSERT_FALSE(failed) << r.name;
        const std::string text = failed.error().errorDescription();
        EXPECT_EQ(text.rfind(std::string("Kelvora request failed: ") + r.detail, 0), 0u) << r.name << ": " << text;
        EXPECT_EQ(failed.error().kind(), KelvoraError::Case::requestFailed);
        // The request carries the hash of the passkey, so the pair exists before the cloud
        // answers. When the request fails, the pair has to go again, or it would stay in the
        // keychain with no record to belong to.
        EXPECT_EQ(keyItems(), 0) << r.name;
        EXPECT_FALSE(stored()) << r.name;
        // Takes the fault away before the next row, which then meets only its own and starts from
        // the same empty keychain.
        control({{"op", "inject"}, {"clear", true}});
    }
}

// The signature verdict against the organisation's keys as the mock cloud publishes them, the
// key cache, and the project security states built on it.
#include "KelvoraCloudTest.h"

#include "security/KeychainPersistence.h"
#include "kelvora/OrgPublicKeys.h"

using namespace quiven;
using namespace std::chrono;
using Json = nlohmann::json;
using V = KelvoraSignatureVerdict;

namespace {

// Drives one manager against the mock cloud's organisation keys. A test stores an issued Kelvora,
// changes the published keys through orgControl, then asks for a verdict or a project state. The
// order matters: the token has to be signed before its key is altered, and cached keys exist only
// once a verdict has fetched them.
class KelvoraVerdict : public KelvoraCloudTest {
protected:
    // Passes the cloud service, so the verdict requests the organisation's keys; the test of the
    // cache alone calls the manager directly with a null service.
    V verdict(const std::string& token) { return await(manager.signatureVerdict(token, orgId, &service())); }
    void failOrgRequests() { inject({{"route", "GET /account/v2/qca/org/" + orgId}, {"kind", "status"}, {"status", 500}, {"count", -1}}); }
};

}  // namespace

// A key that cannot be used gives unverifiable, while a usable key that does not match the
// signature gives invalid. The bare date is refused for its form, since it lies 366 days ahead and
// has not passed.
TEST_F(KelvoraVerdict, KeysAsTheCloudPublishesThem)
{
    // Each row changes the organisation's first key as the cloud publishes it, then judges a
    // token that key signed.
    struct Row {
        const char* name;
        // A null value, as in the first row, leaves the published key alone.
        Json change;  // a key switch: {op, ...}
        V expected;
    } rows[] = {
        {"a plain signing key", Json(), V::valid},
        {"use enc", {{"op", "rotate-key"}, {"use", "enc"}}, V::unverifiable},
        {"use SIG", {{"op", "rotate-key"}, {"use", "SIG"}}, V::unverifiable},
        {"kty RSA", {{"op", "rotate-key"}, {"kty", "RSA"}}, V::unverifiable},
        {"crv P-384", {{"op", "rotate-key"}, {"crv", "P-384"}}, V::unverifiable},
        {"exp an hour ahead", {{"op", "expire-key"}, {"in", 3600}, {"form", "plain"}}, V::valid},
        {"exp an hour ahead with .500", {{"op", "expire-key"}, {"in", 3600}, {"form", "fraction"}}, V::valid},
        {"exp a bare date a year ahead", {{"op", "expire-key"}, {"in", 366 * 86400}, {"form", "date"}}, V::unverifiable},
        {"off-curve coordinates", {{"op", "spoil-key"}, {"how", "off-curve"}}, V::unverifiable},
        {"another key's coordinates", {{"op", "spoil-key"}, {"how", "other"}}, V::invalid},
    };
    for (const Row& r : rows) {
        // Issued before the change below, so the signature comes from the key as it was first
        // published.
        const Kelvora record = storeIssued();
        if (r.change.is_object()) {
            Json args = r.change;
            const std::string op = args["op"];
            args.erase("op");
            // Turns the relative "in" into the absolute "at" on the mock's own clock: with a clock
            // of 1000, an "in" of 3600 becomes an "at" of 4600.
            if (args.contains("in")) {
                args["at"] = control({{"op", "clock"}})["now"].get<int64_t>() + args["in"].get<int64_t>();
                args.erase("in");
            }
            orgControl(op, args);
        }
        EXPECT_EQ(verdict(record.kelvoraDTO.kelvora), r.expected) << r.name;
        // Run by hand because the rows share one test body. The SetUp after it also runs for the
        // last row, which leaves a live fixture for GoogleTest's own TearDown.
        TearDown();  // a fresh organisation for the next row
        SetUp();
    }
}

// The end of a key is exclusive: at exp itself the key is refused, and one millisecond earlier it
// still verifies.
TEST_F(KelvoraVerdict, ExpEqualToNowIsNotUsable)
{
    const Kelvora record = storeIssued();
    const int64_t at = control({{"op", "clock"}})["now"];
    orgControl("expire-key", {{"at", at}});
    // The manager's clock is set to the very second the key ends, so the result does not depend on
    // how long the requests took.
    setNow(KelvoraManager::Time(seconds(at)));
    EXPECT_EQ(verdict(record.kelvoraDTO.kelvora), V::unverifiable);
    // A current time rounded up to whole seconds would equal exp here and wrongly refuse the key.
    setNow(KelvoraManager::Time(seconds(at) - milliseconds(1)));
    EXPECT_EQ(verdict(record.kelvoraDTO.kelvora), V::valid);
}

// An answer without a usable key is different from a failed request: it removes the cache instead
// of falling back to it.
TEST_F(KelvoraVerdict, NoUsableKeyRemovesTheCache)
{
    const Kelvora record = storeIssued();
    EXPECT_EQ(verdict(record.kelvoraDTO.kelvora), V::valid);
    // The first verdict has filled the cache; this copy shows there is something for the later one
    // to remove.
    auto cached = OrgPublicKeys::load(orgId, KeychainMode::app);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->orgId, orgId);
    EXPECT_EQ(cached->keys.size(), 1u);
    EXPECT_EQ(requests(kOrgRoute), 1u) << "one organisation request per verdict";

    orgControl("drop-keys");
    EXPECT_EQ(verdict(record.kelvoraDTO.kelvora), V::unverifiable);
    EXPECT_FALSE(OrgPublicKeys::load(orgId, KeychainMode::app)) << "the cache is removed";

    // Failing requests now find no cache either.
    failOrgRequests();
    // Had the first verdict's key stayed in the cache, the fallback would find it and answer
    // valid.
    EXPECT_EQ(verdict(record.kelvoraDTO.kelvora), V::unverifiable);
}

TEST_F(KelvoraVerdict, AFailedRequestFallsBackToTheCachedKeys)
{
    const Kelvora record = storeIssued();
    const int64_t now = control({{"op", "clock"}})["now"];
    // Gives the key an end before it is cached, so that moving the manager's clock alone can
    // expire the cached copy later.
    orgControl("expire-key", {{"at", now + 3600}});
    ASSERT_EQ(verdict(record.kelvoraDTO.kelvora), V::valid);  // the key is cached with its exp

    failOrgRequests();
    // Opened after the successful verdict, so the captured text belongs to the failing one.
    platform::oslog::ScopedCapture log;
    EXPECT_EQ(verdict(record.kelvoraDTO.kelvora), V::valid) << "the cached key verifies";
    EXPECT_TRUE(log.contains("[kelvora] Failed to refresh org signing keys for orgId=" + orgId + ": "));
    // Exactly the cached exp, which already counts as ended; the fallback applies the same limit
    // as freshly fetched keys.
    setNow(KelvoraManager::Time(seconds(now + 3600)));
    EXPECT_EQ(verdict(record.kelvoraDTO.kelvora), V::unverifiable) << "the cached key has expired since";
    // Without a service only the cache is read.
    setNow(KelvoraManager::Time(seconds(now)));
    // The clock had to go back first, because the cached key was expired at the previous setting.
    EXPECT_EQ(await(manager.signatureVerdict(record.kelvoraDTO.kelvora, orgId, nullptr)), V::valid);
}

TEST_F(KelvoraVerdict, OnlyTheSecondKeyVerifies)
{
    // The second key signs while the first has ended; then the first is published again, first.
    orgControl("add-key");  // a second key, appended
    const int64_t now = control({{"op", "clock"}})["now"];
    // Ends the first key, so the Kelvora issued next is signed by the appended one.
    orgControl("expire-key", {{"at", now}});
    const Kelvora record = storeIssued();
    // Has to follow the issue: cleared any earlier, the first key could have signed the token. Now
    // both keys are usable and the first does not match, so a verdict that stopped at the first
    // key would say invalid.
    orgControl("expire-key", {{"clear", true}});
    EXPECT_EQ(verdict(record.kelvoraDTO.kelvora), V::valid);
    EXPECT_EQ(OrgPublicKeys::load(orgId, KeychainMode::app)->keys.size(), 2u);

    // Malformed tokens are invalid while usable keys exist.
    const std::string& token = record.kelvoraDTO.kelvora;
    // Cutting at the last dot leaves the header and the payload without a signature.
    EXPECT_EQ(verdict(token.substr(0, token.rfind('.'))), V::invalid) << "two segments";
    const std::string hs256 = "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9";  // {"typ":"JWT","alg":"HS256"}
    // Keeps the payload and signature from the first dot on and swaps only the header.
    EXPECT_EQ(verdict(hs256 + token.substr(token.find('.'))), V::invalid) << "another alg";
}

// --- Project security states.

TEST_F(KelvoraVerdict, StateOfAProjectWithoutARecordAsksNothing)
{
    auto s = state();
    EXPECT_FALSE(s.hasKelvora);
    EXPECT_FALSE(s.isKelvoraRevoked);
    EXPECT_FALSE(s.isKelvoraExpired);
    EXPECT_EQ(s.kelvoraSignatureState, KelvoraSignatureState::unknown);
    EXPECT_FALSE(s.hasKeyPair);
    EXPECT_EQ(s.projectId, projectId);
    EXPECT_EQ(requests(""), 0u) << "no cloud request";
    // Computing a state also stores it in the manager, where it can be read by project id without
    // another task.
    EXPECT_EQ(manager.cachedState(projectId), s);
}

// The steps build on each other: the record is expired, then revoked, then loses its private key,
// and finally the organisation loses its signing keys.
TEST_F(KelvoraVerdict, StatesFollowTheCloud)
{
    const Kelvora record = storeIssued();

    auto fresh = state();
    EXPECT_TRUE(fresh.hasKelvora);
    EXPECT_EQ(fresh.isKelvoraRevoked, false);
    EXPECT_EQ(fresh.isKelvoraExpired, false);
    EXPECT_EQ(fresh.kelvoraSignatureState, KelvoraSignatureState::valid);
    EXPECT_TRUE(fresh.hasKeyPair);

    // Only the request for the Kelvora's details fails here; the stored record must still be
    // reported, as neither revoked nor expired.
    inject({{"route", "GET /projects/v1/project/" + projectId + "/auth/kelvora/*"}, {"kind", "status"}, {"status", 500}});
    auto offline = state();
    EXPECT_TRUE(offline.hasKelvora);
    EXPECT_FALSE(offline.isKelvoraRevoked);
    EXPECT_FALSE(offline.isKelvoraExpired);

    control({{"op", "kelvora.expire"}, {"id", record.kelvoraDTO.id}});
    EXPECT_EQ(state().isKelvoraExpired, true) << "expires = the current second";
    control({{"op", "kelvora.revoke"}, {"id", record.kelvoraDTO.id}});
    EXPECT_EQ(state().isKelvoraRevoked, true);

    // A missing private key still gets a verdict and details.
    ASSERT_EQ(platform::security::SecItemDelete({{platform::security::kSecClass, platform::security::kSecClassKey},
                                                 {platform::security::kSecAttrApplicationTag, label() + ":private"},
                                                 {platform::security::kSecAttrSynchronizable, true}}),
              platform::security::errSecSuccess);
    auto noPrivate = state();
    EXPECT_TRUE(noPrivate.hasKelvora);
    EXPECT_FALSE(noPrivate.hasKeyPair);
    EXPECT_EQ(noPrivate.isKelvoraRevoked, true);

    // No usable key: unverifiable, and the details are still asked for.
    orgControl("drop-keys");
    // Earlier states have already asked for details, so the check below compares with this count
    // instead of a fixed number.
    const size_t details = requests(kDetailsRoute);
    auto unverifiable = state();
    EXPECT_EQ(unverifiable.kelvoraSignatureState, KelvoraSignatureState::unverifiable);
    EXPECT_EQ(requests(kDetailsRoute), details + 1);
    EXPECT_TRUE(unverifiable.hasKelvora);
    // Unverifiable says nothing against the record, so it stays stored; only an invalid verdict
    // deletes it.
    EXPECT_TRUE(stored());
}

TEST_F(KelvoraVerdict, AnInvalidRecordIsDeletedWithItsKeys)
{
    storeIssued();
    // The published key stays usable but no longer matches the signature, which makes the verdict
    // invalid and not merely unverifiable.
    orgControl("spoil-key", {{"how", "other"}});
    auto s = state();
    EXPECT_FALSE(s.hasKelvora);
    EXPECT_EQ(s.kelvoraSignatureState, KelvoraSignatureState::invalid);
    EXPECT_FALSE(s.isKelvoraRevoked);
    EXPECT_FALSE(s.hasKeyPair);
    EXPECT_FALSE(stored());
    EXPECT_FALSE(manager.passkeyManager().getPublicKey(passkey()));
}

TEST_F(KelvoraVerdict, ARecordStoredMeanwhileIsNotDeleted)
{
    // While the state computation waits for the organisation's keys, another operation stores
    // a new Kelvora under the same label: the invalid verdict was about the old one only.
    storeIssued();
    orgControl("spoil-key", {{"how", "other"}});
    // Started but not awaited, so the save below lands between the reading of the old record and
    // the verdict on it.
    auto pending = manager.securityState(projectId, userId, orgId, service());
    const Kelvora replacement{label(), KelvoraDTO{"kv-new", "a.b.c"}};
    ASSERT_TRUE(replacement.save(KeychainMode::app));
    auto s = state(std::move(pending));
    EXPECT_EQ(s.kelvoraSignatureState, KelvoraSignatureState::invalid);
    // The deletion has to compare the stored record with the one it judged; going by the label
    // alone would remove the replacement.
    EXPECT_EQ(stored(), replacement);
    EXPECT_TRUE(manager.keyPairCheck(passkey())) << "the label's keys stay with the new record";
}

TEST_F(KelvoraVerdict, StatesOfSeveralProjects)
{
    storeIssued();
    const std::string other = await(service().createProject(orgId, CreateProjectRequestDTO{"Other", "", {}, 0, {}}))->projectId;
    // The results come in the order they finish, not in the order of the ids passed, so callers
    // must match them by projectId.
    auto states = await(manager.securityStates({projectId, other}, userId, orgId, service()));
    ASSERT_EQ(states.size(), 2u);
    // The project without a record needs no cloud request, so it is done first.
    EXPECT_EQ(states[0].projectId, other);
    EXPECT_EQ(states[1].projectId, projectId);
    EXPECT_EQ(manager.statesByProjectId().size(), 2u);

    // An empty list gives an empty result and leaves the two states already held untouched.
    auto none = await(manager.securityStates({}, userId, orgId, service()));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(manager.statesByProjectId().size(), 2u);
}

// The keychain debug window's model against the mock cloud and the keychain stand-in: the refresh
// (signed out, a failed listing, a project whose record cannot be fetched, an empty listing, two
// refreshes at once, a model gone before its refresh ends), Delete in each keychain state, and
// Dump, which shows nothing and writes no secret.
#include "KeychainDebugFixture.h"

#include "onboarding/pages/KeychainDebugModel.h"
#include "platform/oslog/OSLog.h"
#include "security/Base64.h"

#include <algorithm>

using namespace quiven;

namespace {

// Drives the model as the window would: projects and keychain items are made through the fixture,
// Refresh, Delete or Dump is pressed, and the rows, states and error line are read back. A
// signed-in refresh ends later, on the main thread's events, so a test waits until
// runningRefreshes is 0 before it reads the result; a signed-out one ends within the call. The
// error line has a life of its own: a refresh that succeeds leaves an old one standing, and
// several tests set it on purpose to see what a later action does to it.
class KeychainDebugModelTest : public KeychainDebugFixture {
protected:
    void SetUp() override
    {
        KeychainDebugFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only the function it stands in. Without this
        // check the model would be built over an account manager that may be missing or signed
        // out.
        if (HasFatalFailure())
            return;
        model = std::make_unique<KeychainDebugModel>(accounts);
        model->onChange = [this] { ++changes; };
    }
    void TearDown() override
    {
        // The model is null when SetUp stopped early or the test destroyed it itself. Otherwise
        // running refreshes must end first, since the base TearDown deletes the account and drops
        // the account manager they work with.
        if (model) {
            EXPECT_TRUE(waitUntil([&] { return model->runningRefreshes() == 0; }));
        }
        model.reset();
        KeychainDebugFixture::TearDown();
    }
    // Presses Refresh and waits for its end.
    void refreshed()
    {
        model->refreshProjectStates();
        // On a timeout this ASSERT returns from the helper alone; the calling test goes on and
        // meets the failure in its own checks.
        ASSERT_TRUE(waitUntil([&] { return model->runningRefreshes() == 0; }));
    }
    std::vector<std::string> rowIds() const
    {
        std::vector<std::string> out;
        for (const ProjectDTO& p : model->debugProjects())
            out.push_back(p.projectId);
        return out;
    }
    // The ids come in the order in which debugStates iterates. The tests compare them with sorted
    // ids, so they count on that being key order, unlike rowIds, which follows the cloud's
    // listing.
    std::vector<std::string> stateIds() const
    {
        std::vector<std::string> out;
        for (const auto& [id, state] : model->debugStates())
            out.push_back(id);
        return out;
    }
    // The organisation's listing as the cloud gives it now.
    std::vector<std::string> listing()
    {
        auto ids = run(api().listProjects(orgId));
        EXPECT_TRUE(ids.has_value());
        return ids ? *ids : std::vector<std::string>{};
    }
    static std::vector<std::string> sorted(std::vector<std::string> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::unique_ptr<KeychainDebugModel> model;
    int changes = 0;
};

}  // namespace

TEST_F(KeychainDebugModelTest, StartsEmptyAndFetchesNothingByItself)
{
    createProject("Survey");
    mark();
    // Gives anything the constructor might have queued a chance to run, so that the zero requests
    // counted below mean something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->debugProjects().empty());
    EXPECT_TRUE(model->debugStates().empty());
    EXPECT_FALSE(model->debugError());
    EXPECT_EQ(model->kelvoraManager().keychainMode(), KeychainMode::app);
    EXPECT_EQ(sentSinceMark("GET", kListRoute), 0u);
}

TEST_F(KeychainDebugModelTest, RowsInListingOrderWithTheKeychainStateOfEach)
{
    const std::string complete = createProject("Complete");
    const std::string bare = createProject("Bare");
    const std::string keyless = createProject("Keyless");
    // Makes three different states: Complete keeps its record and keys, Bare gets neither, and
    // Keyless gets both and then loses its keys.
    storeIssued(complete);
    storeIssued(keyless);
    ASSERT_TRUE(keys.passkeyManager().deleteKeys(passkey(keyless)));
    refreshed();
    EXPECT_EQ(rowIds(), listing());
    EXPECT_EQ(stateIds(), sorted({complete, bare, keyless}));
    const auto& states = model->debugStates();
    EXPECT_TRUE(states.at(complete).hasKelvora);
    EXPECT_TRUE(states.at(complete).hasKeyPair);
    EXPECT_FALSE(states.at(bare).hasKelvora);
    EXPECT_FALSE(states.at(bare).hasKeyPair);
    EXPECT_TRUE(states.at(keyless).hasKelvora);
    EXPECT_FALSE(states.at(keyless).hasKeyPair);
    for (const ProjectDTO& p : model->debugProjects())
        EXPECT_EQ(p.projectName, p.projectId == complete ? "Complete" : p.projectId == bare ? "Bare" : "Keyless");
    EXPECT_FALSE(model->debugError());
    // Only a lower bound: how often a refresh reports a change is left open.
    EXPECT_GE(changes, 1);
}

TEST_F(KeychainDebugModelTest, SignedOutSaysNoCurrentUserAndKeepsTheRows)
{
    const std::string project = createProject("Survey");
    storeIssued(project);
    refreshed();
    ASSERT_EQ(rowIds(), std::vector<std::string>{project});
    accounts->deleteAccount();
    mark();
    model->refreshProjectStates();
    // Read without waiting: with nobody signed in the refresh sets the line and ends before the
    // call returns, so runningRefreshes is 0 as well.
    EXPECT_EQ(model->debugError(), "No current user");
    EXPECT_EQ(model->runningRefreshes(), 0);
    EXPECT_EQ(rowIds(), std::vector<std::string>{project});
    EXPECT_EQ(model->debugStates().size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(sentSinceMark("GET", kListRoute), 0u);

    // Signed out, Delete does nothing at all.
    model->deleteKeychainData(model->debugProjects().front());
    // The record was stored before the sign-out, so finding it still there shows that Delete
    // stopped before it touched the keychain.
    EXPECT_TRUE(hasRecord(project));
    EXPECT_EQ(model->debugError(), "No current user");
}

TEST_F(KeychainDebugModelTest, TheErrorLineOutlivesASuccessfulRefreshAndGoesWithADelete)
{
    const std::string project = createProject("Survey");
    // Signing out for one refresh is the way to set the error line here; signing in again then
    // allows a refresh that succeeds.
    accounts->deleteAccount();
    model->refreshProjectStates();
    ASSERT_EQ(model->debugError(), "No current user");
    signIn();
    refreshed();
    EXPECT_EQ(rowIds(), std::vector<std::string>{project});
    EXPECT_EQ(model->debugError(), "No current user");
    model->deleteKeychainData(model->debugProjects().front());
    // This project has no keychain items at all, so the line goes even when Delete finds nothing
    // to remove.
    EXPECT_FALSE(model->debugError());
}

TEST_F(KeychainDebugModelTest, AFailedListingShowsItsPlainDescriptionAndChangesNothingElse)
{
    const std::string project = createProject("Survey");
    refreshed();
    // Copies, not references, so that they still hold the old content after the second refresh.
    const auto rowsBefore = model->debugProjects();
    const auto statesBefore = model->debugStates();
    inject({{"route", std::string("GET ") + kListRoute}, {"kind", "status"}, {"status", 403},
            {"error_class", "AccessDeniedError"}});
    refreshed();
    // The failure's own name and text, not the text a user would be shown alone.
    EXPECT_EQ(model->debugError(), "Failed to fetch data: DEVICES_USER_DENIED: Access denied for requested resource.");
    EXPECT_EQ(model->debugProjects(), rowsBefore);
    EXPECT_EQ(model->debugStates(), statesBefore);
}

TEST_F(KeychainDebugModelTest, AProjectWhoseRecordFailsHasNoRowButItsState)
{
    createProject("First");
    createProject("Second");
    createProject("Third");
    const std::vector<std::string> ids = listing();
    ASSERT_EQ(ids.size(), 3u);
    // The failing project is picked by its place in the listing, not by its name, because the
    // listing need not follow the order of creation. With the third one failing, the rows must be
    // the first two, in order.
    inject({{"route", "GET /projects/v1/project/" + ids[2]}, {"kind", "status"}, {"status", 500}});
    refreshed();
    EXPECT_EQ(rowIds(), (std::vector<std::string>{ids[0], ids[1]}));
    // All three ids have a state, so a state depends on the listing and not on the project's
    // record. The missing row raises no error line either.
    EXPECT_EQ(stateIds(), sorted(ids));
    EXPECT_FALSE(model->debugError());
}

TEST_F(KeychainDebugModelTest, AnEmptyListingEmptiesRowsAndStates)
{
    createProject("Survey");
    refreshed();
    // There must be a row first; otherwise the empty result below could not be told from a refresh
    // that changed nothing.
    ASSERT_EQ(model->debugProjects().size(), 1u);
    // Another organisation's admin, whose organisation has no project.
    accounts->deleteAccount();
    orgId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // signIn reads email, so it has to change before the call. userId goes on naming the first
    // admin, so label and the helpers built on it do not fit the new account.
    email = "empty-" + email;
    const nlohmann::json user =
        control({{"op", "user.add"}, {"email", email}, {"password", kPassword}, {"org", orgId}, {"admin", true}});
    ASSERT_FALSE(user.contains("error")) << user.dump();
    signIn();
    refreshed();
    EXPECT_TRUE(model->debugProjects().empty());
    EXPECT_TRUE(model->debugStates().empty());
    EXPECT_FALSE(model->debugError());
}

TEST_F(KeychainDebugModelTest, TwoRefreshesAtOnceTheOneThatEndsLastWins)
{
    const std::string first = createProject("First");
    // The first refresh's listing is answered only on release, with what it found on arrival.
    inject({{"route", std::string("GET ") + kListRoute}, {"kind", "hold"}});
    model->refreshProjectStates();
    // The first listing must have reached the cloud before the second project exists; otherwise it
    // would find both projects and the two refreshes could not be told apart.
    ASSERT_TRUE(waitUntil([&] { return held() == 1; }));
    const std::string second = createProject("Second");
    model->refreshProjectStates();
    EXPECT_EQ(model->runningRefreshes(), 2);
    // The hold caught one listing, so the second refresh gets its answer and ends, while the first
    // still waits.
    ASSERT_TRUE(waitUntil([&] { return model->runningRefreshes() == 1; }));
    EXPECT_EQ(sorted(rowIds()), sorted({first, second}));
    control({{"op", "release"}});
    ASSERT_TRUE(waitUntil([&] { return model->runningRefreshes() == 0; }));
    // The late answer knows only the first project and replaces the newer rows and states: two
    // rows shrink to one. No refresh is dropped for having started earlier.
    EXPECT_EQ(rowIds(), std::vector<std::string>{first});
    EXPECT_EQ(stateIds(), std::vector<std::string>{first});
}

TEST_F(KeychainDebugModelTest, ARefreshThatEndsAfterItsModelReachesNothing)
{
    createProject("Survey");
    inject({{"route", std::string("GET ") + kListRoute}, {"kind", "hold"}});
    // The count before the refresh. A running refresh shows as a further owner of the account
    // manager, which keeps the manager alive for it even without the model.
    const long holders = accounts.use_count();
    model->refreshProjectStates();
    EXPECT_GT(accounts.use_count(), holders);
    // Destroyed while the listing is still held. TearDown then finds no model and skips its wait,
    // so this test waits for the refresh itself.
    model.reset();
    control({{"op", "release"}});
    // The refresh runs to its end and lets the account manager go.
    EXPECT_TRUE(waitUntil([&] { return accounts.use_count() == holders; }));
}

TEST_F(KeychainDebugModelTest, DeleteInEachKeychainState)
{
    // Each row stores what the keychain holds for a new project, presses Delete after an error
    // line was set (by a signed-out refresh), and says what the line and the keychain hold then.
    struct Row {
        const char* name;
        bool record, privateKey, publicKey;
        std::optional<std::string> error;
    } rows[] = {
        {"record and key pair", true, true, true, std::nullopt},
        {"record without keys", true, false, false, "Failed to delete passkey."},
        {"record without its public key", true, true, false, "Failed to delete passkey."},
        {"key pair without record", false, true, true, std::nullopt},
        {"nothing", false, false, false, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string project = createProject(r.name);
        // storeIssued makes the record and the key pair together, so each row starts from both and
        // the steps below take away what it should not have. The "nothing" row skips all of them.
        if (r.record || r.privateKey)
            storeIssued(project);
        if (!r.record && r.privateKey) {
            ASSERT_TRUE(Kelvora::delete_(label(project), KeychainMode::app));
        }
        if (r.record && !r.privateKey) {
            ASSERT_TRUE(keys.passkeyManager().deleteKeys(passkey(project)));
        }
        if (r.privateKey && !r.publicKey) {
            namespace sec = platform::security;
            // Removes the public key alone, found by its tag, where deleteKeys would work on the
            // pair. Without kSecAttrSynchronizableAny the query would match only items that are
            // not synchronizable.
            ASSERT_EQ(sec::SecItemDelete({{sec::kSecClass, sec::kSecClassKey},
                                          {sec::kSecAttrApplicationTag, label(project) + ":public"},
                                          {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny}}),
                      sec::errSecSuccess);
        }
        refreshed();
        const auto statesBefore = model->debugStates();
        // A signed-out refresh sets the error line and keeps the rows. Signing in again must
        // follow, since Delete does nothing without a user.
        accounts->deleteAccount();
        model->refreshProjectStates();
        signIn();
        ASSERT_EQ(model->debugError(), "No current user");

        ProjectDTO shown;
        // Projects of earlier rounds belong to the same organisation and are listed too, so the
        // row is looked up by its id.
        for (const ProjectDTO& p : model->debugProjects())
            if (p.projectId == project)
                shown = p;
        ASSERT_EQ(shown.projectId, project);
        model->deleteKeychainData(shown);
        // The line was "No current user" before, so an empty one shows that Delete cleared it, and
        // a passkey failure that Delete replaced it.
        EXPECT_EQ(model->debugError(), r.error);
        // Holds for each row: the record was never there, or it is deleted even when deleting the
        // passkey fails.
        EXPECT_FALSE(hasRecord(project));
        // Without a record nothing is deleted; with one, every key that was there goes.
        EXPECT_EQ(hasPrivateKey(project), !r.record && r.privateKey);
        // For "record without its public key" both sides are false: Delete reports a failure, yet
        // the private key is gone. For "key pair without record" both are true, as the keys stay.
        EXPECT_EQ(hasPublicKey(project), !r.record && r.publicKey);
        // The row keeps what the last refresh found.
        EXPECT_EQ(model->debugStates(), statesBefore);
    }
}

TEST_F(KeychainDebugModelTest, DumpWritesAttributesOnlyAndShowsNothing)
{
    const std::string project = createProject("Survey");
    const Kelvora record = storeIssued(project);
    const std::string other = createProject("Other");
    refreshed();
    // Sets an error line, so that a Dump which cleared or replaced it would be noticed.
    accounts->deleteAccount();
    model->refreshProjectStates();
    signIn();
    const auto before = model->debugProjects();
    const int changesBefore = changes;
    ProjectDTO shown;
    for (const ProjectDTO& p : before)
        if (p.projectId == project)
            shown = p;

    // The secrets are read before the captures begin, so whatever these calls might write is not
    // taken for output of Dump.
    const std::vector<uint8_t> privateKey = keys.passkeyManager().exportPrivateKeyData(passkey(project)).value();
    const std::vector<uint8_t> publicKey = keys.passkeyManager().exportPublicKeyData(passkey(project)).value();
    const std::string x = keys.passkeyManager().publicKeyX(passkey(project)).value().value();
    platform::oslog::ScopedCapture log;
    testing::internal::CaptureStdout();
    model->dumpKeychainData(shown);
    const std::string out = testing::internal::GetCapturedStdout();

    // rfind with position 0 matches at the very start or not at all, so this checks how the output
    // begins.
    EXPECT_EQ(out.rfind("allKeys found: ", 0), 0u) << out;
    EXPECT_TRUE(log.contains("Kelvora item -> account: " + label(project) + ":kelvora")) << out;
    std::string logged;
    for (const auto& r : log.records())
        logged += r.message + "\n";
    // The raw key bytes are searched for as Base64 text, and the record's token and the public
    // key's x as the strings they already are.
    for (const std::string& secret :
         {record.kelvoraDTO.kelvora, base64Encode(privateKey), base64Encode(publicKey), x}) {
        // Searching for an empty string succeeds at position 0, which would look like a leak; this
        // names the real trouble instead.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(out.find(secret), std::string::npos);
        EXPECT_EQ(logged.find(secret), std::string::npos);
    }
    EXPECT_EQ(model->debugError(), "No current user");
    EXPECT_EQ(model->debugProjects(), before);
    EXPECT_EQ(changes, changesBefore);

    // A project without a stored record: not a line anywhere.
    log.clear();
    testing::internal::CaptureStdout();
    ProjectDTO bare;
    // The id alone is filled in. The project exists in the cloud but has no record, and that is
    // enough for Dump to stay silent on both stdout and the log.
    bare.projectId = other;
    model->dumpKeychainData(bare);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(log.contains("Kelvora item"));
    EXPECT_FALSE(log.contains("allKeys"));
}

/*
 * Checks the shared preferences by going through three views of one store: the Preferences
 * wrappers, the AppGroupDefaults observables and the raw suite below both. Tests write through one
 * view and read through another, which shows the stored type, where the two kinds of reading
 * differ, and when a key is removed instead of stored. Others record what subscribers receive. The
 * fixture empties the suite around each test, so a test can compare the complete contents with
 * what it wrote itself. The last test writes from a second process to separate the two kinds of
 * notification.
 */
#include "foundation/ProcessFolder.h"
#include "foundation/preferences/AppGroupDefaults.h"
#include "foundation/preferences/Preferences.h"
#include "platform/defaults/ChildProcess.h"
#include "security/QuivenAppGroups.h"

#include <gtest/gtest.h>

#include <condition_variable>

using namespace quiven;
using platform::defaults::Defaults;
using platform::defaults::Value;
using namespace std::chrono_literals;

namespace {

class AppGroupPreferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process folder is set up before the first access to the preferences; the last test
        // passes the "defaults" folder below it to its child process.
        processFolder();
        Preferences::resetDefaults();
    }
    void TearDown() override { Preferences::resetDefaults(); }
    // The raw store, without the wrappers' types. Tests use it to see what was really stored and
    // to plant values a wrapper would not write.
    static std::shared_ptr<Defaults> suite() { return Defaults::suite(QuivenAppGroups::common()); }
};

template <class T>
struct Recorder {
    std::vector<T> values;
    platform::combine::AnyCancellable token;
};

}  // namespace

// Guards the stored format: a renamed key or a changed type would make values that are already
// stored unreadable to the wrappers.
TEST_F(AppGroupPreferences, EachPropertyStoresItsKeyWithItsType)
{
    using K = Value::Kind;
    const auto now = std::chrono::system_clock::now();
    Preferences::quivenLaunchTab().setWrappedValue("status");
    Preferences::quivenLaunchDevice().setWrappedValue("0123456789ABCDEF-012345-0123456789");
    Preferences::quivenMenuBar().setWrappedValue(true);
    Preferences::quivenLaunchWhenConnected().setWrappedValue(false);
    Preferences::quivenLicenseAgreement().setWrappedValue(Preferences::Data{'{', '}'});
    Preferences::quivenLoggedInDevice().setWrappedValue("qcsn_1");
    Preferences::quivenLastUpdateCheck().setWrappedValue(now);
    Preferences::quivenUpdateCheckInterval().setWrappedValue(true);
    Preferences::quivenUpdateAvailable().setWrappedValue(now);
    Preferences::quivenReportedFaults().setWrappedValue(Preferences::FaultsByDevice{{"F1", {"fan"}}});
    Preferences::quivenKeychainVersion().setWrappedValue(int64_t{3});
    Preferences::quivenHideFaultsForDevices().setWrappedValue(Preferences::Strings{"F1", "F2"});
    Preferences::quivenLoginItemHasMigrated().setWrappedValue(true);
    // One account per environment. The official one goes to the plain key "quivenLoggedInUser",
    // the other three to that key with the environment's name as suffix.
    for (auto env : {NetworkEnvironment::development, NetworkEnvironment::beta, NetworkEnvironment::official,
                     NetworkEnvironment::internal})
        Preferences::setLoggedInUser(std::string("user-") + std::string(name(env)), env);

    const std::pair<const char*, K> stored[] = {
        {"quivenLaunchTab", K::Text},          {"quivenLaunchDevice", K::Text},
        {"quivenMenuBar", K::Boolean},          {"quivenLaunchWhenConnected", K::Boolean},
        {"quivenLicenseAgreement", K::Data},    {"quivenLoggedInUser", K::Text},
        {"quivenLoggedInUser.development", K::Text}, {"quivenLoggedInUser.internal", K::Text},
        {"quivenLoggedInUser.beta", K::Text},   {"quivenLoggedInDevice", K::Text},
        {"quivenLastUpdateCheck", K::Date},     {"quivenUpdateCheckInterval", K::Boolean},
        {"quivenUpdateAvailable", K::Date},     {"quivenReportedFaults", K::Dictionary},
        {"quivenKeychainVersion", K::Integer},  {"quivenHideFaultsForDevices", K::Array},
        {"quivenLoginItemHasMigrated", K::Boolean},
    };
    auto values = suite()->persistentValues();
    // Thirteen properties and four accounts make 17 keys. The equal count rules out extra keys,
    // and the loop then finds a missing or mistyped one.
    EXPECT_EQ(values.size(), std::size(stored));
    for (const auto& [key, kind] : stored) {
        ASSERT_TRUE(values.contains(key)) << key;
        EXPECT_EQ(values.at(key).kind(), kind) << key;
    }
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "status");
    EXPECT_EQ(Preferences::quivenKeychainVersion().wrappedValue(), 3);
    EXPECT_EQ(Preferences::quivenReportedFaults().wrappedValue()->at("F1"), Preferences::Strings{"fan"});
    EXPECT_EQ(Preferences::quivenLoggedInUser().suiteName(), QuivenAppGroups::common());
    EXPECT_EQ(Preferences::quivenLoggedInUserBeta().key(), "quivenLoggedInUser.beta");
}

TEST_F(AppGroupPreferences, WritingNoneRemovesTheKeyAndIsPublished)
{
    std::vector<std::optional<std::string>> seen;
    // The token is held to the end of the test to keep the subscription alive.
    auto token = Preferences::quivenLaunchDevice().projectedValue().sink(
        [&](const std::optional<std::string>& v) { seen.push_back(v); });
    Preferences::quivenLaunchDevice().setWrappedValue("F1");
    Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
    EXPECT_EQ(suite()->object("quivenLaunchDevice"), std::nullopt);
    // The list starts with "F1", so subscribing did not deliver the current value. Removing the
    // key is published as none.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"F1", std::nullopt}));
}

// A wrapper accepts only a value of its own type, while an observable converts where it can: the
// text "YES" reads as true and the number 7 as "7". A boolean has no reading as a date, so there
// both give none.
TEST_F(AppGroupPreferences, WrapperReadsNoneForOtherTypesWhereObservablesConvert)
{
    EXPECT_EQ(Preferences::quivenMenuBar().wrappedValue(), std::nullopt);
    // For a key that is not set the wrapper can say none, but the observable's plain boolean falls
    // back to false.
    EXPECT_FALSE(AppGroupDefaults::appGroup().quivenMenuBar());
    // Written past the wrappers, which could not store a wrong type. The result 0 means the write
    // succeeded, and without it the reads below would prove nothing.
    ASSERT_EQ(suite()->set("quivenMenuBar", Value("YES")), 0);
    ASSERT_EQ(suite()->set("quivenUpdateAvailable", Value(true)), 0);
    ASSERT_EQ(suite()->set("quivenLaunchTab", Value(int64_t{7})), 0);
    EXPECT_EQ(Preferences::quivenMenuBar().wrappedValue(), std::nullopt);
    EXPECT_TRUE(AppGroupDefaults::appGroup().quivenMenuBar());
    EXPECT_EQ(Preferences::quivenUpdateAvailable().wrappedValue(), std::nullopt);
    EXPECT_EQ(AppGroupDefaults::appGroup().quivenUpdateAvailable(), std::nullopt);
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    EXPECT_EQ(AppGroupDefaults::appGroup().quivenLaunchTab(), "7");
}

TEST_F(AppGroupPreferences, SignedInAccountKeyPerEnvironment)
{
    Preferences::setLoggedInUser("beta-user", NetworkEnvironment::beta);
    Preferences::setLoggedInUser("official-user", NetworkEnvironment::official);
    EXPECT_EQ(suite()->string("quivenLoggedInUser"), "official-user");
    EXPECT_EQ(Preferences::loggedInUser(NetworkEnvironment::beta), "beta-user");
    // An environment without an account gives none. It does not fall back to the official account,
    // although that one is set.
    EXPECT_EQ(Preferences::loggedInUser(NetworkEnvironment::development), std::nullopt);
    EXPECT_EQ(Preferences::loggedInUser(NetworkEnvironment::internal), std::nullopt);
    EXPECT_EQ(AppGroupDefaults::appGroup().quivenLoggedInUser(), "official-user");
    // Signing out removes only this environment's key; the beta account, whose key begins with the
    // same name, has to stay.
    Preferences::setLoggedInUser(std::nullopt, NetworkEnvironment::official);
    EXPECT_EQ(suite()->object("quivenLoggedInUser"), std::nullopt);
    EXPECT_EQ(Preferences::loggedInUser(NetworkEnvironment::beta), "beta-user");
}

TEST_F(AppGroupPreferences, ResetRemovesEveryKeyOfTheSuite)
{
    Preferences::quivenMenuBar().setWrappedValue(true);
    Preferences::quivenKeychainVersion().setWrappedValue(int64_t{2});
    // A key that no property knows. It shows that the reset clears the suite itself and does not
    // work through a list of properties.
    ASSERT_EQ(suite()->set("notInTheTable", Value(1)), 0);
    Preferences::resetDefaults();
    EXPECT_TRUE(suite()->persistentValues().empty());
    EXPECT_EQ(Preferences::quivenMenuBar().wrappedValue(), std::nullopt);
    EXPECT_EQ(Preferences::quivenKeychainVersion().wrappedValue(), std::nullopt);
}

TEST_F(AppGroupPreferences, InPlaceChangeOfHiddenFaultsIsOneWriteAndPublished)
{
    std::vector<std::optional<Preferences::Strings>> seen;
    auto token = Preferences::quivenHideFaultsForDevices().projectedValue().sink(
        [&](const std::optional<Preferences::Strings>& v) { seen.push_back(v); });
    // Changes the list in place and leaves none as none, so it never creates a list where there
    // was none.
    auto removeF1 = [](std::optional<Preferences::Strings>& list) {
        if (list)
            std::erase(*list, "F1");
    };
    // Nothing is stored, so nothing changes and no key appears, yet the call still publishes none.
    // That is the first entry checked below.
    Preferences::quivenHideFaultsForDevices().modify(removeF1);
    EXPECT_EQ(suite()->object("quivenHideFaultsForDevices"), std::nullopt);
    Preferences::quivenHideFaultsForDevices().setWrappedValue(Preferences::Strings{"F1", "F2"});
    Preferences::quivenHideFaultsForDevices().modify(removeF1);
    EXPECT_EQ(Preferences::quivenHideFaultsForDevices().wrappedValue(), Preferences::Strings{"F2"});
    // Three entries: none from the first change, both names from the plain write, and "F2" from
    // the second change. A change that published its read and its write separately would give
    // more.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::nullopt);
    EXPECT_EQ(seen[2], Preferences::Strings{"F2"});

    // A stored value of another type is left alone by a change that sets nothing.
    ASSERT_EQ(suite()->set("quivenHideFaultsForDevices", Value("F3")), 0);
    // The wrapper reads this text as none, and the change leaves it at none. Writing that none
    // back would remove the key and lose the stored value.
    Preferences::quivenHideFaultsForDevices().modify(removeF1);
    EXPECT_EQ(suite()->object("quivenHideFaultsForDevices"), Value("F3"));
}

TEST_F(AppGroupPreferences, RefusedSuiteReadsNoneButStillPublishes)
{
    // This wrapper has no container behind it. A write through it is lost but still reaches its
    // own subscribers, and the key of the same name in the real suite stays unset.
    UserDefault<bool> orphan("quivenMenuBar", "");
    EXPECT_EQ(orphan.container(), nullptr);
    std::vector<std::optional<bool>> seen;
    auto token = orphan.projectedValue().sink([&](const std::optional<bool>& v) { seen.push_back(v); });
    orphan.setWrappedValue(true);
    EXPECT_EQ(orphan.wrappedValue(), std::nullopt);
    EXPECT_EQ(seen, std::vector<std::optional<bool>>{true});
    EXPECT_EQ(suite()->object("quivenMenuBar"), std::nullopt);
}

TEST_F(AppGroupPreferences, AnotherProgramsWriteFiresObservablesButNotWrapperPublishers)
{
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> observed;
    // The callback may run on another thread, so the result is written under the mutex and the
    // waiting test is woken.
    auto observer = AppGroupDefaults::appGroup().observeQuivenMenuBar([&](const bool& v) {
        std::lock_guard l(m);
        observed = v;
        cv.notify_all();
    });
    int published = 0;
    auto wrapper = Preferences::quivenMenuBar().projectedValue().sink([&](const std::optional<bool>&) { ++published; });

    ChildProcess writer({"set-bool", processFolder() + "/defaults", QuivenAppGroups::common(), "quivenMenuBar", "1"});
    // The child's success is checked first, so a failed write shows up here and not as a timeout
    // below.
    EXPECT_EQ(writer.wait(), 0);
    {
        std::unique_lock l(m);
        // The predicate covers a callback that came before the wait began. The limit of 10 seconds
        // turns a missing notification into a failure instead of a hang.
        ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return observed.has_value(); }));
        EXPECT_TRUE(*observed);
    }
    // Checked once the observer has fired, so the change is known to have arrived. Wrapper
    // publishers report writes made through the wrapper, while reading the wrapper does give the
    // other program's value.
    EXPECT_EQ(published, 0);
    EXPECT_EQ(Preferences::quivenMenuBar().wrappedValue(), true);
}

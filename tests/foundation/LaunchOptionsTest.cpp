/*
 * Checks how launch options reach a Preferences value, both from the argument list and from the
 * persistent domain of the standard defaults. Most tests install arguments behind a program name,
 * read a fresh Preferences with read() and compare its fields. The defaults object and the
 * installed arguments belong to the whole process, so the fixture clears them around the tests.
 * The value that shared() keeps is tested in a child process, where it cannot reach the other
 * tests.
 */
#include "foundation/ProcessFolder.h"
#include "foundation/preferences/Preferences.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quiven;
using platform::defaults::Defaults;
using platform::defaults::Value;

namespace {

class LaunchOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before clear(), whose call to Defaults::standard() would otherwise be the
        // first use of the defaults, before their directory has been set.
        processFolder();
        clear();
    }
    void TearDown() override
    {
        clear();
        // Installed arguments outlive the test that set them, and they win over the persistent
        // domain, so a leftover option would hide what the next test stores.
        Defaults::installArguments(0, nullptr);
    }
    static void clear()
    {
        Defaults& standard = Defaults::standard();
        standard.removePersistentDomain(standard.domainName());
    }
    static Preferences withArguments(std::vector<std::string> args)
    {
        // The program name takes the first place, as in argv, so the options start at the second
        // entry.
        args.insert(args.begin(), "quiven-utility");
        Defaults::installArguments(args);
        return Preferences::read(Defaults::standard());
    }
};

}  // namespace

TEST_F(LaunchOptions, NoOptionGivenGivesTheDefaults)
{
    Preferences p = withArguments({});
    EXPECT_FALSE(p.quivenLaunchDebug);
    EXPECT_EQ(p.quivenLaunchCloud, "");
    EXPECT_FALSE(p.quivenLaunchDisableLoginItem);
    EXPECT_EQ(p.quivenLaunchCustomRAIDLevel, -1);
    EXPECT_FALSE(p.quivenLaunchLoginItemMigration);
    EXPECT_FALSE(p.quivenLaunchResetDefaults);
}

TEST_F(LaunchOptions, ArgumentsGiveEachOption)
{
    // The switches are given as YES, true, 1 and yes, and all four read as true. The migration
    // option goes by its full field name, the others by short keys.
    Preferences p = withArguments({"-debug", "YES", "-cloud", "Beta", "-disableLoginItem", "true",
                                   "-customRAIDLevel", "3", "-quivenLaunchLoginItemMigration", "1",
                                   "-resetDefaults", "yes"});
    EXPECT_TRUE(p.quivenLaunchDebug);
    EXPECT_EQ(p.quivenLaunchCloud, "Beta");
    EXPECT_TRUE(p.quivenLaunchDisableLoginItem);
    EXPECT_EQ(p.quivenLaunchCustomRAIDLevel, 3);
    EXPECT_TRUE(p.quivenLaunchLoginItemMigration);
    EXPECT_TRUE(p.quivenLaunchResetDefaults);
}

TEST_F(LaunchOptions, ReadingsOfTextsAndKeysAreExact)
{
    struct Case {
        std::vector<std::string> args;
        int64_t raid;
        bool debug;
    };
    // An absent RAID level gives -1, but one that is present and not a number gives 0, as "abc"
    // shows. Numbers are neither clamped nor checked for sign. For a switch, 2 counts as true, and
    // "-Debug" is another key than "-debug".
    const Case cases[] = {
        {{"-customRAIDLevel", "0"}, 0, false},
        {{"-customRAIDLevel", "abc"}, 0, false},
        {{"-customRAIDLevel", "-7"}, -7, false},
        {{"-customRAIDLevel", "300"}, 300, false},
        {{"-debug", "NO"}, -1, false},
        {{"-debug", "0"}, -1, false},
        {{"-debug", "2"}, -1, true},
        {{"-Debug", "YES"}, -1, false},
        {{"-debug"}, -1, false},
    };
    for (const Case& c : cases) {
        Preferences p = withArguments(c.args);
        EXPECT_EQ(p.quivenLaunchCustomRAIDLevel, c.raid) << c.args[0];
        EXPECT_EQ(p.quivenLaunchDebug, c.debug) << c.args[0];
    }
}

TEST_F(LaunchOptions, PersistentDomainHoldsOptionsTooAndArgumentsWin)
{
    Defaults& standard = Defaults::standard();
    ASSERT_EQ(standard.set("cloud", Value("development")), 0);
    ASSERT_EQ(standard.set("customRAIDLevel", Value(int64_t{5})), 0);
    ASSERT_EQ(standard.set("debug", Value(true)), 0);
    Preferences p = withArguments({});
    EXPECT_EQ(p.quivenLaunchCloud, "development");
    EXPECT_EQ(p.quivenLaunchCustomRAIDLevel, 5);
    EXPECT_TRUE(p.quivenLaunchDebug);

    // A stored integer is read as its text, "42". An array has no such reading and gives the empty
    // text, as if the option were absent.
    ASSERT_EQ(standard.set("cloud", Value(int64_t{42})), 0);
    EXPECT_EQ(withArguments({}).quivenLaunchCloud, "42");
    ASSERT_EQ(standard.set("cloud", Value(Value::Array{})), 0);
    EXPECT_EQ(withArguments({}).quivenLaunchCloud, "");
    EXPECT_EQ(withArguments({"-cloud", "internal"}).quivenLaunchCloud, "internal");
}

TEST_F(LaunchOptions, SharedIsReadOncePerProcess)
{
    // shared() keeps its first reading until the process ends, so this runs in a child. The later
    // changes must not show in it, while a fresh read() must see them.
    EXPECT_EXIT(
        {
            Defaults::installArguments({"prog", "-cloud", "beta"});
            const Preferences& first = Preferences::shared();
            Defaults::standard().set("debug", Value(true));
            Defaults::installArguments({"prog", "-cloud", "official", "-debug", "YES"});
            const Preferences& again = Preferences::shared();
            const bool ok = &first == &again && again.quivenLaunchCloud == "beta" && !again.quivenLaunchDebug &&
                            Preferences::read(Defaults::standard()).quivenLaunchDebug;
            Defaults::standard().removePersistentDomain(Defaults::standard().domainName());
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The cloud environment from the launch option "cloud", compared exactly.
#include "foundation/NetworkEnvManager.h"
#include "foundation/ProcessFolder.h"
#include "foundation/preferences/Preferences.h"

#include <gtest/gtest.h>

using namespace quiven;
using platform::defaults::Defaults;

namespace {

class NetworkEnv : public ::testing::Test {
protected:
    // Gives the process its own defaults folder before a test first calls Defaults::standard().
    void SetUp() override { processFolder(); }
    void TearDown() override { Defaults::installArguments(0, nullptr); }
    static void install(std::vector<std::string> args)
    {
        args.insert(args.begin(), "quiven-utility");
        Defaults::installArguments(args);
    }
};

}  // namespace

TEST_F(NetworkEnv, LaunchOptionTextsGiveTheirEnvironment)
{
    // Only an exact match selects an environment. Other case, surrounding spaces, an unknown name
    // or no option at all give official, so "Beta" and " beta" do not reach beta.
    const std::pair<std::vector<std::string>, NetworkEnvironment> cases[] = {
        {{}, NetworkEnvironment::official},
        {{"-cloud", "Beta"}, NetworkEnvironment::official},
        {{"-cloud", " beta"}, NetworkEnvironment::official},
        {{"-cloud", "beta "}, NetworkEnvironment::official},
        {{"-cloud", "staging"}, NetworkEnvironment::official},
        {{"-cloud", "internal"}, NetworkEnvironment::internal},
        {{"-cloud", "beta"}, NetworkEnvironment::beta},
        {{"-cloud", "development"}, NetworkEnvironment::development},
        {{"-cloud", "official"}, NetworkEnvironment::official},
    };
    for (const auto& [args, expected] : cases) {
        install(args);
        // read() looks at the arguments anew for each row. shared() would keep the first row's
        // options for all the rows after it.
        const Preferences options = Preferences::read(Defaults::standard());
        // The row without an option has no args[1] to print, hence the separate label.
        EXPECT_EQ(NetworkEnvManager::environment(options.quivenLaunchCloud), expected)
            << (args.empty() ? "(no option)" : args[1]);
    }
}

TEST_F(NetworkEnv, SharedChoiceComesFromTheLaunchOptionUnlessAnEnvironmentIsGiven)
{
    install({"-cloud", "internal"});
    // Preferences::shared() is read once per process. If an earlier test has already used it, the
    // arguments installed above come too late and the checks below would compare against the wrong
    // option, so the test is skipped.
    if (Preferences::shared().quivenLaunchCloud != "internal")
        GTEST_SKIP() << "the launch options were read earlier in this process";
    EXPECT_EQ(NetworkEnvManager().env, NetworkEnvironment::internal);
    EXPECT_EQ(NetworkEnvManager::shared().env, NetworkEnvironment::internal);
    // An environment passed to the constructor wins, even though the launch option still says
    // internal.
    EXPECT_EQ(NetworkEnvManager(NetworkEnvironment::development).env, NetworkEnvironment::development);
    EXPECT_EQ(name(NetworkEnvManager::shared().env), "internal");
}

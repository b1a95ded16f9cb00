/*
 * Checks the app group identifier and the translated package texts, both of which a process
 * settles once and then keeps. Each case installs a main bundle through installMain and asks its
 * question inside a child process, so no case sees what another left behind. The child's exit
 * status, or the text it prints as it dies, carries the answer back to the test.
 */
#include "platform/bundle/Bundle.h"
#include "security/PackageResources.h"
#include "security/QuivenAppGroups.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using quiven::QuivenAppGroups;

// The identifier is fixed at first use, so each case runs in a child process of its own.
static void expectIdentifier(nlohmann::json info, const char* expected)
{
    // An expectation that failed in the child would not reach the parent's results, so the
    // comparison becomes exit code 0 or 1.
    EXPECT_EXIT(
        {
            platform::bundle::installMain({"com.quiven.test", std::move(info), "", ""});
            std::exit(QuivenAppGroups::common() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QuivenAppGroups, IdentifierFollowsTeamPrefix)
{
    expectIdentifier(nlohmann::json::object(), "group.com.quiven");
    expectIdentifier({{"TeamIDPrefix", "AB12CD34EF."}}, "AB12CD34EF.group.com.quiven");
    // The prefix goes in front as it stands, with no separator added: the dot in "AB12CD34EF."
    // belongs to the value, and the number 42 becomes the text "42".
    expectIdentifier({{"TeamIDPrefix", 42}}, "42group.com.quiven");
}

TEST(QuivenAppGroups, IdentifierIsKeptOnceComputed)
{
    // A second computation would give "Q." at the front, so equal texts prove that the later
    // bundle is not consulted.
    EXPECT_EXIT(
        {
            platform::bundle::installMain({"a", {{"TeamIDPrefix", "P."}}, "", ""});
            const std::string first = QuivenAppGroups::common();
            platform::bundle::installMain({"a", {{"TeamIDPrefix", "Q."}}, "", ""});
            std::exit(QuivenAppGroups::common() == first ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A resource folder whose package bundle has a string table with one translation; the bundle is
// located once per process, so this runs in a child.
static bool textsFromATable()
{
    namespace fs = std::filesystem;
    // The process id keeps runs that happen at the same time out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("qv_package_texts_" + std::to_string(::getpid()));
    fs::create_directories(dir / "QuivenCommon_QuivenCommon.bundle");
    std::ofstream(dir / "QuivenCommon_QuivenCommon.bundle" / "Localizable.json")
        << R"({"KEYCHAIN_NOT_FOUND": "Objet introuvable."})";
    platform::bundle::installMain({"com.quiven.test", nlohmann::json::object(), dir.string(), ""});
    // The table lacks KEYCHAIN_DENIED, so the second call has to fall back to the default passed
    // in.
    const bool ok = quiven::packageText("KEYCHAIN_NOT_FOUND", "The item was not found.") == "Objet introuvable." &&
                    quiven::packageText("KEYCHAIN_DENIED", "Access denied.") == "Access denied.";
    fs::remove_all(dir);
    return ok;
}

TEST(PackageResources, TranslationFromTheTableElseTheEnglishDefault)
{
    EXPECT_EXIT(std::exit(textsFromATable() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(PackageResources, MissingBundleStopsTheProgram)
{
    // Neither path exists, and the death test matches the message on the child's standard error.
    EXPECT_DEATH(
        {
            platform::bundle::installMain({"x", {}, "/nonexistent-resources", "/nonexistent-bundle"});
            quiven::packageText("K", "v");
        },
        "unable to find bundle named QuivenCommon_QuivenCommon");
}

/*
 * Compares the bundled English strings file with the expected rows in the shared error tables, and
 * checks that a lookup of an unknown key falls back to the English text passed by the caller. A
 * process that can't find the bundle must die with a message naming it; that check runs in a child
 * process, so its environment change doesn't reach the other tests. The log test pins the
 * category, the subsystem and the identity of the two log objects.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "CloudErrorTables.h"
#include "platform/defaults/TempFolder.h"
#include "cloud/core/CloudBundle.h"
#include "cloud/core/CloudLog.h"
#include "cloud/core/CloudText.h"

using namespace quiven;
using namespace cloudtables;

namespace {

template <class Rows>
void expectEntries(const nlohmann::json& table, const Rows& rows)
{
    // An absent key reads as empty text, so it shows up as a mismatch on its own row and the loop
    // goes on.
    for (const auto& row : rows)
        EXPECT_EQ(table.value(std::string(row.code), ""), row.message) << row.code;
}

}  // namespace

TEST(CloudBundle, ItsStringsTableHoldsEveryKeyInEnglish)
{
    std::ifstream in(cloudBundlePath() + "/Localizable.json");
    const auto table = nlohmann::json::parse(in);
    for (const auto& row : kCloudErrors) {
        EXPECT_EQ(table.value(std::string(row.descriptionKey), ""), row.description) << row.descriptionKey;
        EXPECT_EQ(table.value(std::string(row.reasonKey), ""), row.reason) << row.reasonKey;
    }
    expectEntries(table, kFirmwareErrors);
    expectEntries(table, kAccountErrors);
    expectEntries(table, kDeviceErrors);
    expectEntries(table, kProjectErrors);
}

TEST(CloudBundle, AKeyTheTableLacksGivesTheEnglishText)
{
    EXPECT_EQ(cloudText("CLOUD_NO_SUCH_KEY", "as given", "comment"), "as given");
    // The argument goes in once and isn't scanned again, so the "%@" inside "50% %@" stays in the
    // result.
    EXPECT_EQ(cloudText("CLOUD_NO_SUCH_KEY", "value: %@", "comment", "50% %@"), "value: 50% %@");
    EXPECT_EQ(cloudText("CLOUD_NO_SUCH_KEY", "no placeholder", "comment", "unused"), "no placeholder");
}

TEST(CloudBundle, WithoutTheBundleTheProgramStops)
{
    // This style runs the test binary afresh for the child, so a bundle already looked up in the
    // parent isn't carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder empty;
    EXPECT_DEATH(
        {
            ::setenv("QUIVEN_RESOURCES", empty.path().c_str(), 1);
            cloudText("CLOUD_NO_DATA", "no data returned", "no data returned");
        },
        "unable to find bundle named QuivenCloud_QuivenCloud");
}

TEST(CloudLog, TwoLogObjectsUnderTheMainBundle)
{
    EXPECT_EQ(cloudLog().category(), "cloud");
    EXPECT_EQ(cloudDefaultLog().category(), "default");
    EXPECT_EQ(cloudLog().subsystem(), platform::oslog::mainBundleIdentifier());
    EXPECT_EQ(cloudDefaultLog().subsystem(), platform::oslog::mainBundleIdentifier());
    EXPECT_EQ(&cloudLog(), &cloudLog());
    EXPECT_EQ(&cloudDefaultLog(), &cloudDefaultLog());
}

// The catalogue's records: every key of an entry required and written, the details optional,
// the enumerations exactly their texts, and entries that a set tells apart.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unordered_set>

#include "cloud/firmware/FirmwareAPIMetadata.h"

using namespace quiven;
using Json = nlohmann::json;

namespace {

// A valid entry with all nine keys and both details. The tests change a copy of it, so whatever
// then fails is due to that change.
Json entry()
{
    return {{"signature", "c2ln"},         {"image_name", "quiven-tessuk"}, {"image_version", "1.4.2"},
            {"image_build_attrs", {"R", "K"}}, {"image_filename", "quiven-tessuk-1.4.2.qvfw"},
            {"stability_class", "micro"},  {"tags", {"official", "support"}}, {"available", true},
            {"extra_metadata", {{"release_notes", "Fixes"}, {"est_install_secs", 90}}}};
}

}  // namespace

TEST(FirmwareRecords, AnEntryRoundTripsWithEveryKeyAndItsDetails)
{
    const auto decoded = json::decode<FirmwareAPIMetadata>(entry().dump());
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(decoded->name, FirmwareAPIImageName::tessuk);
    EXPECT_EQ(decoded->buildAttrs,
              (std::vector{FirmwareAPISuffixBuildAttr::releaseBuild, FirmwareAPISuffixBuildAttr::releaseKeySigned}));
    EXPECT_EQ(decoded->tags, (std::vector{FirmwareAPITag::official, FirmwareAPITag::support}));
    EXPECT_EQ(decoded->extra.estimatedInstallSecs, 90);
    // Both sides are compared as parsed JSON, so the order of the keys does not matter here.
    EXPECT_EQ(Json::parse(json::encodeValue(*decoded).dump()), entry());

    FirmwareAPIMetadata bare = *decoded;
    bare.extra = {};
    // Without details the key is still written, with an empty object, which keeps the entry
    // decodable.
    EXPECT_EQ(json::encodeValue(bare)["extra_metadata"].dump(), "{}");
}

// Each case runs twice: first with the key left out or given the wrong value, then with the same
// key set to null. Matching is strict, so 1 is not a boolean and a lower-case "r" is not the
// attribute "R".
TEST(FirmwareRecords, AMissingNullOrUnknownValueFailsTheEntry)
{
    struct Case {
        const char* key;
        Json value;  // null: the key is left out
    };
    const Case cases[] = {
        {"extra_metadata", nullptr}, {"available", nullptr},     {"tags", Json::array({"alpha"})},
        {"image_name", "quiven-x"},  {"stability_class", "rare"}, {"image_build_attrs", Json::array({"r"})},
        {"available", 1},
    };
    for (const auto& c : cases) {
        Json e = entry();
        if (c.value.is_null())
            e.erase(c.key);
        else
            e[c.key] = c.value;
        EXPECT_FALSE(json::decode<FirmwareAPIMetadata>(e.dump())) << c.key << " " << c.value.dump();
        // Starts again from the valid entry, so the first change does not carry over.
        e = entry();
        e[c.key] = nullptr;
        EXPECT_FALSE(json::decode<FirmwareAPIMetadata>(e.dump())) << c.key << " null";
    }
    // Inside the details the rule is looser: a null note and a missing install time both read as
    // absent, and the result equals empty details.
    Json details = entry();
    details["extra_metadata"] = {{"release_notes", nullptr}};
    const auto decoded = json::decode<FirmwareAPIMetadata>(details.dump());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->extra, FirmwareAPIExtraMetadata{});
}

// The two records differ only in the release notes inside the nested details, so equality has to
// look into those. The repeated first record is stored once, which leaves two.
TEST(FirmwareRecords, ASetKeepsEntriesThatDifferInAnyField)
{
    const auto one = *json::decode<FirmwareAPIMetadata>(entry().dump());
    auto other = one;
    other.extra.releaseNotes = "Other fixes";
    std::unordered_set<FirmwareAPIMetadata> set{one, one, other};
    EXPECT_EQ(set.size(), 2u);
}

// Metadata bundles and fields: their enumerations by number, and values that are text for
// every type.
#include "cloud/models/ProjectMetadataBundleDTO.h"
#include "cloud/models/ProjectMetadataFieldDTO.h"

#include "ModelsTestSupport.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::models_test;

namespace {

// A field of the given type, with the given "value" JSON (left out when empty).
std::string metadataField(int type, const std::string& valueJSON)
{
    // The keys stand in the order the encoder writes them, since the result is also used for exact
    // comparison. The type is not checked here, so the same helper can make texts with a number
    // out of range.
    std::string text = R"({"field_id":"f-1","type":)" + std::to_string(type) + R"(,"editable":true,"visible":false,)";
    // The value brings its own trailing comma, so leaving it out still gives valid JSON. The
    // caller passes JSON, so a text value needs its quotes.
    if (!valueJSON.empty())
        text += R"("value":)" + valueJSON + ",";
    return text + R"("target_domain":1,"target_guid":"G-1","bundle_id":"b-1","bundle_class":2})";
}

}  // namespace

// Both enumerations accept 0 to 2 here, and 3 is rejected for each, with the path naming the
// member at fault.
TEST(ProjectMetadataRecordsTest, BundlesReadTheirClassAndDomainByNumber)
{
    const std::string withoutGroup = R"({"target_domain":0,"target_guid":"P-1","bundle_class":0,"bundle_id":"b-1"})";
    expectRoundTrip<ProjectMetadataBundleDTO>(withoutGroup);
    auto bundle = json::decode<ProjectMetadataBundleDTO>(withoutGroup);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleClass, MetadataBundleClass::quiven);
    EXPECT_EQ(bundle->targetDomain, MetadataTargetDomain::project);
    // The group is the one optional member in these texts; without it no key is written, as the
    // round trip above requires.
    EXPECT_FALSE(bundle->bundleGroup);
    expectRoundTrip<ProjectMetadataBundleDTO>(
        R"({"target_domain":2,"target_guid":"N-1","bundle_group":"g","bundle_class":1,"bundle_id":"b-2"})");

    // The first bundle is good and the second has class 3, so the whole list fails and the path
    // carries index 1.
    EXPECT_EQ(failurePath<std::vector<ProjectMetadataBundleDTO>>(
                  "[" + withoutGroup + R"(,{"target_domain":0,"target_guid":"P-1","bundle_class":3,"bundle_id":"b"}])"),
              "$[1].bundle_class");
    EXPECT_EQ(failurePath<ProjectMetadataBundleDTO>(R"({"target_domain":3,"target_guid":"P","bundle_class":0,"bundle_id":"b"})"),
              "$.target_domain");
    EXPECT_EQ(failurePath<ProjectMetadataBundleDTO>(R"({"target_domain":0,"target_guid":"P","bundle_class":0})"),
              "$.bundle_id");
}

TEST(ProjectMetadataRecordsTest, ValuesAreTextForEveryType)
{
    // Runs over the whole accepted range of types; 10 and -1, just outside it, are among the
    // failures below.
    for (int type = 0; type <= 9; ++type) {
        // The value is a JSON string whose content happens to look like JSON. It must come back as
        // plain text, spaces included, which shows that the inside is not parsed.
        auto field = json::decode<ProjectMetadataFieldDTO>(metadataField(type, R"("{\"a\": [1, 2]}")"));
        ASSERT_TRUE(field) << type;
        EXPECT_EQ(static_cast<int>(field->type), type);
        EXPECT_EQ(field->value, R"({"a": [1, 2]})") << type;
        expectRoundTrip<ProjectMetadataFieldDTO>(metadataField(type, R"("true")"));
    }

    auto bare = json::decode<ProjectMetadataFieldDTO>(metadataField(0, ""));
    ASSERT_TRUE(bare);
    // The label is empty because metadataField writes no such key.
    EXPECT_FALSE(bare->label || bare->value);
    EXPECT_EQ(json::encode(*bare), metadataField(0, ""));

    // The first two rows give a bare true and a bare 3. Values must be quoted whatever the type
    // number says, so both fail at $.value, while the quoted "true" passed for every type above.
    const struct {
        std::string text;
        std::string path;
    } failures[] = {
        {metadataField(2, "true"), "$.value"},
        {metadataField(1, "3"), "$.value"},
        {metadataField(10, R"("x")"), "$.type"},
        {metadataField(-1, R"("x")"), "$.type"},
        {R"({"field_id":"f","type":0,"visible":true,"target_domain":0,"target_guid":"g","bundle_id":"b","bundle_class":0})",
         "$.editable"},
    };
    for (const auto& f : failures)
        EXPECT_EQ(failurePath<ProjectMetadataFieldDTO>(f.text), f.path) << f.text;
}

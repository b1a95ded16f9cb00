// Projects, their creation body, device lists read by position and device operations.
#include "cloud/models/CreateProjectRequestDTO.h"
#include "cloud/models/ProjectDTO.h"
#include "cloud/models/ProjectDeviceEntryDTO.h"
#include "cloud/models/ProjectDeviceOperationDTO.h"

#include "ModelsTestSupport.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::models_test;

// All members of this request are written even when empty: the blank contact text, the empty map
// and the empty list keep their keys.
TEST(ProjectRecordsTest, OnboardingRequestWritesAllFiveKeys)
{
    // The onboarding gives no retention time; the key is a required integer, so it is sent as 0.
    CreateProjectRequestDTO request{"Field kit", "", {}, 0, {}};
    EXPECT_EQ(json::encode(request),
              R"({"project_name":"Field kit","contact_info":"","device_templates":{},"retain_ttl":0,"tags":[]})");
    expectRoundTrip<CreateProjectRequestDTO>(
        R"({"project_name":"p","contact_info":"c","device_templates":{"a":"1","b":"2"},"retain_ttl":86400,"tags":["x","y"]})");
}

TEST(ProjectRecordsTest, ProjectsNeedTheirFiveRequiredKeys)
{
    // Holds just the required keys, in the order they are written, so it can serve both for the
    // round trip and as the base case with no optional member set.
    const std::string minimal =
        R"({"org_id":"o-1","project_name":"Field kit","project_id":"p-1","project_ts":"2024-05-01","retain_ttl":30})";
    expectRoundTrip<ProjectDTO>(minimal);
    auto project = json::decode<ProjectDTO>(minimal);
    ASSERT_TRUE(project);
    // One check covers all five optional members: it fails as soon as any of them holds a value.
    EXPECT_FALSE(project->contactInfo || project->coverArtURI || project->deviceTemplates || project->archivedTs ||
                 project->tags);

    // A null optional member reads as absent, and the unknown key extra is skipped whatever it
    // holds. Neither would be written again, so this text cannot go through expectRoundTrip.
    auto nullContact = json::decode<ProjectDTO>(
        R"({"org_id":"o","project_name":"n","project_id":"p","project_ts":"t","retain_ttl":0,"contact_info":null,"extra":[1]})");
    ASSERT_TRUE(nullContact);
    EXPECT_FALSE(nullContact->contactInfo);

    // The time to live may be negative as far as the record is concerned. The empty tag list must
    // come back as [], which keeps it distinct from a project without tags.
    expectRoundTrip<ProjectDTO>(
        R"({"org_id":"o","project_name":"n","project_id":"p","project_ts":"t","contact_info":"c","cover_art_uri":"u",)"
        R"("device_templates":{"k":"v"},"archived_ts":"a","retain_ttl":-1,"tags":[]})");

    // Shows how paths are built: a list element is named by its index, as in $.tags[0], and a map
    // entry by its key, as in $.device_templates.k. The text "30" is not taken as a number.
    const struct {
        std::string text;
        std::string path;
    } failures[] = {
        {R"({"org_id":"o","project_name":"n","project_id":"p","project_ts":"t"})", "$.retain_ttl"},
        {R"({"org_id":"o","project_name":"n","project_id":"p","project_ts":"t","retain_ttl":"30"})", "$.retain_ttl"},
        {R"({"org_id":"o","project_name":"n","project_ts":"t","retain_ttl":0})", "$.project_id"},
        {R"({"org_id":"o","project_name":"n","project_id":"p","project_ts":"t","retain_ttl":0,"tags":[1]})", "$.tags[0]"},
        {R"({"org_id":"o","project_name":"n","project_id":"p","project_ts":"t","retain_ttl":0,"device_templates":{"k":1}})",
         "$.device_templates.k"},
    };
    for (const auto& f : failures)
        EXPECT_EQ(failurePath<ProjectDTO>(f.text), f.path) << f.text;
}

// Position 0 is the device's id, 1 the access level and 2 the state. Only the id is required: the
// others may be missing or null, and further elements are ignored.
TEST(ProjectRecordsTest, DeviceListEntriesAreReadByPosition)
{
    // Each row gives either the expected entry or the path of the failure. Level 2 is the highest
    // accepted and state 1 the highest accepted, so 3 and 2 in those places fail at $[1] and $[2].
    // An empty list fails at $[0], where the id should be, and an object fails at the root.
    const struct {
        std::string text;
        std::optional<ProjectDeviceEntryDTO> entry;  // none: fails
        std::string path;
    } cases[] = {
        {R"(["G-1"])", ProjectDeviceEntryDTO{"G-1", std::nullopt, std::nullopt}, ""},
        {R"(["G-1",null,1])", ProjectDeviceEntryDTO{"G-1", std::nullopt, ProjectDeviceState::pendingRemoval}, ""},
        {R"(["G-1",2,0,{"any":"thing"}])", ProjectDeviceEntryDTO{"G-1", ACLAccessLevel::readOnly, ProjectDeviceState::active}, ""},
        {R"(["G-1",0,null])", ProjectDeviceEntryDTO{"G-1", ACLAccessLevel::admin, std::nullopt}, ""},
        {R"(["G-1",3])", std::nullopt, "$[1]"},
        {R"(["G-1",-1])", std::nullopt, "$[1]"},
        {R"(["G-1",1,2])", std::nullopt, "$[2]"},
        {R"(["G-1","1"])", std::nullopt, "$[1]"},
        {R"([])", std::nullopt, "$[0]"},
        {R"([7,"G-1"])", std::nullopt, "$[0]"},
        {R"({"fguid":"G-1"})", std::nullopt, "$"},
    };
    for (const auto& c : cases) {
        auto entry = json::decode<ProjectDeviceEntryDTO>(c.text);
        // A row with an entry must decode to it; its path is empty and is not looked at.
        if (c.entry) {
            ASSERT_TRUE(entry) << c.text << ": " << entry.error().describe();
            EXPECT_EQ(*entry, *c.entry) << c.text;
        } else {
            EXPECT_EQ(failurePath<ProjectDeviceEntryDTO>(c.text), c.path) << c.text;
        }
    }

    // A list answer fails as a whole at its first bad entry.
    EXPECT_EQ(failurePath<std::vector<ProjectDeviceEntryDTO>>(R"([["G-1"],["G-2",5]])"), "$[1][1]");

    // Written as an object, which decoding does not take back.
    EXPECT_EQ(json::encode(ProjectDeviceEntryDTO{"G-1", ACLAccessLevel::admin, std::nullopt}),
              R"({"fguid":"G-1","accessLevel":0})");
    // With all three members set, the enumerations are written as numbers, while the empty state
    // above left out its key.
    EXPECT_EQ(json::encode(ProjectDeviceEntryDTO{"G-1", ACLAccessLevel::readWrite, ProjectDeviceState::pendingRemoval}),
              R"({"fguid":"G-1","accessLevel":1,"state":1})");
}

TEST(ProjectRecordsTest, DeviceOperationsNeedBothHalves)
{
    // Empty lists are valid, but each of the four must be there; the failures below leave out one
    // half or one list.
    const std::string empty = R"({"added_devices":{"success":[],"failure":[]},"removed_devices":{"success":[],"failure":[]}})";
    expectRoundTrip<ProjectDeviceOperationDTO>(empty);
    auto operation = json::decode<ProjectDeviceOperationDTO>(empty);
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->addedDevices, DeviceOperationResult{});

    // A failed device is a pair of its id and an error name, not a plain id. The plain "G-2" in
    // the last case below is therefore rejected at $.added_devices.failure[0].
    expectRoundTrip<ProjectDeviceOperationDTO>(
        R"({"added_devices":{"success":["G-1"],"failure":[["G-2","DeviceDNEError"]]},"removed_devices":{"success":[],"failure":[]}})");
    EXPECT_EQ(failurePath<ProjectDeviceOperationDTO>(R"({"added_devices":{"success":["G-1"],"failure":[]}})"),
              "$.removed_devices");
    EXPECT_EQ(failurePath<ProjectDeviceOperationDTO>(
                  R"({"added_devices":{"success":[]},"removed_devices":{"success":[],"failure":[]}})"),
              "$.added_devices.failure");
    EXPECT_EQ(failurePath<ProjectDeviceOperationDTO>(
                  R"({"added_devices":{"success":[],"failure":["G-2"]},"removed_devices":{"success":[],"failure":[]}})"),
              "$.added_devices.failure[0]");
}

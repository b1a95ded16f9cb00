/*
 * Checks the smaller device records against JSON text: register and modify requests, descriptions
 * with capacities, containers, secrets, unregister answers and auth keys. Good input is decoded,
 * compared and sent through a round trip, while bad input is judged by the path where decoding
 * fails. Two texts are shared: the device description is also spliced into request bodies, and the
 * container is parsed and edited to make variants.
 */
#include "cloud/models/AuthKeyDTO.h"
#include "cloud/models/DeviceContainerDTO.h"
#include "cloud/models/DeviceModifyRequestDTO.h"
#include "cloud/models/DeviceRegisterRequestDTO.h"
#include "cloud/models/DeviceSecretDTO.h"
#include "cloud/models/DeviceStoreSecretRequest.h"
#include "cloud/models/DeviceUnregisterResponseDTO.h"

#include "ModelsTestSupport.h"
#include "RecordTestCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace quiven;
using namespace quiven::models_test;

namespace {

// This is pasted unchanged into larger texts below, so it must remain one complete JSON object.
const std::string kFullInfo = R"({"vendor":"quiven","model":"Dorvex","capacity":{"size":96000000000000,"used":1,"free":2,"data":3,"parity":4,"other":5},)"
                              R"("sku":"DX-12","serial_no":"SN1","device_type":1,"device_name":"Lab","fw_version":"2.1.0"})";
// The sizes include an edge value: 9223372036854775807 is 2^63 - 1, the largest int64_t, so a
// narrower or floating type would show up at once.
const std::string kContainer = R"({"fguid":"F-1","cloud_guid":"C-1","local_guid":"L-1","nsid":9007199254740993,"lba_format":0,)"
                               R"("protection_type":2,"physical_size":4096,"logical_size":4000,"allocated_size":9223372036854775807,)"
                               R"("name":"Photos","hidden":false})";

}  // namespace

TEST(DeviceRecordsTest, RequestsSendOnlyTheGivenFields)
{
    // Fields not given here leave no key, not even "tags":[]. That differs from
    // GeneralDeviceDetails, which writes its empty tag list.
    EXPECT_EQ(json::encode(DeviceModifyRequestDTO{"Lab drive"}), R"({"device_name":"Lab drive"})");
    EXPECT_EQ(json::encode(DeviceRegisterRequestDTO{"token", "Lab drive"}), R"({"device_id_auth_token":"token","device_name":"Lab drive"})");

    const std::string fullRegister = R"({"device_id_auth_token":"token","device_name":"Lab","device_info":)" + kFullInfo +
                                     R"(,"target_fguid":"F-2","tags":["a","b"]})";
    expectRoundTrip<DeviceRegisterRequestDTO>(fullRegister);
    // An empty tag list that was given is kept as [], apart from one that was not given at all.
    expectRoundTrip<DeviceModifyRequestDTO>(R"({"device_name":"Lab","device_info":)" + kFullInfo + R"(,"target_fguid":"F-2","tags":[]})");
    EXPECT_EQ(failurePath<DeviceRegisterRequestDTO>(R"({"device_name":"Lab"})"), "$.device_id_auth_token");
    EXPECT_EQ(failurePath<DeviceRegisterRequestDTO>(R"({"device_id_auth_token":"t","tags":["a",1]})"), "$.tags[1]");
}

TEST(DeviceRecordsTest, DescriptionsAndCapacities)
{
    auto bare = json::decode<DeviceInfoDTO>(R"({"vendor":"quiven","model":"Tessuk","sku":null})");
    ASSERT_TRUE(bare);
    // A null "sku" reads the same as a missing one, so the record equals one built from vendor and
    // model alone, and the key is gone when it is written again.
    EXPECT_EQ(*bare, (DeviceInfoDTO{"quiven", "Tessuk"}));
    EXPECT_EQ(json::encode(*bare), R"({"vendor":"quiven","model":"Tessuk"})");
    EXPECT_EQ(json::encode(CapacityDTO{}), "{}");
    expectRoundTrip<CapacityDTO>("{}");
    expectRoundTrip<DeviceInfoDTO>(kFullInfo);

    // Members are not converted between kinds: the text "1" and the fraction 1.5 are both refused
    // as a device type. 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit number but
    // not a signed one, so it must fail rather than turn into -1. For {} the vendor is named
    // because it is looked for before the model.
    const FailureCase cases[] = {
        {"{}", "$.vendor"},
        {R"({"vendor":"quiven"})", "$.model"},
        {R"({"vendor":"quiven","model":"Tessuk","device_type":"1"})", "$.device_type"},
        {R"({"vendor":"quiven","model":"Tessuk","device_type":1.5})", "$.device_type"},
        {R"({"vendor":"quiven","model":"Tessuk","capacity":{"free":"2"}})", "$.capacity.free"},
        {R"({"vendor":"quiven","model":"Tessuk","capacity":{"size":18446744073709551615}})", "$.capacity.size"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath<DeviceInfoDTO>(c.text), c.path) << c.text;
}

TEST(DeviceRecordsTest, UnregisterAnswers)
{
    auto answer = json::decode<DeviceUnregisterResponseDTO>(R"({"serial_no":"SN1","unregistered":false})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (DeviceUnregisterResponseDTO{"SN1", false}));
    expectRoundTrip<DeviceUnregisterResponseDTO>(R"({"serial_no":"SN1","unregistered":true})");
    // The flag has no default: an answer without it is an error, not a "false".
    EXPECT_EQ(failurePath<DeviceUnregisterResponseDTO>(R"({"serial_no":"SN1"})"), "$.unregistered");
}

TEST(DeviceRecordsTest, ContainersKeepLargeNumbersAndNeedTheirFlag)
{
    auto containers = json::decode<std::vector<DeviceContainerDTO>>("[" + kContainer + "]");
    ASSERT_TRUE(containers) << containers.error().describe();
    EXPECT_EQ(containers->at(0).nsid, 9007199254740993);  // 2^53 + 1, not representable as a double
    EXPECT_EQ(containers->at(0).allocatedSize, INT64_MAX);
    expectRoundTrip<DeviceContainerDTO>(kContainer);

    json::Value unnamed = json::Value::parse(kContainer);
    unnamed.erase("name");
    // An unknown member, even one holding an object, must not stop the container from decoding.
    unnamed["shard"] = {{"nested", 1}};
    auto withoutName = json::decode<DeviceContainerDTO>(unnamed.dump());
    ASSERT_TRUE(withoutName);
    EXPECT_FALSE(withoutName->name);
    // The name may be missing or null, and both are accepted.
    unnamed["name"] = nullptr;
    EXPECT_TRUE(json::decode<DeviceContainerDTO>(unnamed.dump()));

    json::Value unflagged = json::Value::parse(kContainer);
    unflagged.erase("hidden");
    EXPECT_EQ(failurePath<std::vector<DeviceContainerDTO>>("[" + kContainer + "," + unflagged.dump() + "]"), "$[1].hidden");
    // A number is not taken as a flag, so 0 does not pass for false.
    unflagged["hidden"] = 0;
    EXPECT_EQ(failurePath<DeviceContainerDTO>(unflagged.dump()), "$.hidden");
    // The flag is made valid again so that "nsid" is the only bad member left and the path can
    // point to nothing else.
    unflagged["hidden"] = false;
    unflagged["nsid"] = "1";
    EXPECT_EQ(failurePath<DeviceContainerDTO>(unflagged.dump()), "$.nsid");
}

TEST(DeviceRecordsTest, SecretsCarryTheirTextUnchanged)
{
    // Not valid base64: the record carries it as it is; reading the code is the caller's business.
    auto secret = json::decode<DeviceSecretDTO>(R"({"device_id":"F-1","secret_key":"ADMIN_RECOVERY_CODE","secret_bytes":"abc\n=","extra":[1]})");
    ASSERT_TRUE(secret);
    // Inside the raw literal, \n is a JSON escape, so the decoded text holds a real line break, as
    // the expected C++ string does. The unknown "extra" member is dropped.
    EXPECT_EQ(*secret, (DeviceSecretDTO{"F-1", "ADMIN_RECOVERY_CODE", "abc\n="}));
    expectRoundTrip<DeviceSecretDTO>(R"({"device_id":"F-1","secret_key":"ADMIN_RECOVERY_CODE","secret_bytes":"MTIzNC01Njc4"})");
    // Missing, null and numeric values all fail at the same path.
    for (const char* text : {R"({"device_id":"F-1","secret_key":"K"})", R"({"device_id":"F-1","secret_key":"K","secret_bytes":null})",
                             R"({"device_id":"F-1","secret_key":"K","secret_bytes":12})"})
        EXPECT_EQ(failurePath<DeviceSecretDTO>(text), "$.secret_bytes") << text;

    EXPECT_EQ(json::encode(DeviceStoreSecretRequest{"MTIzNC01Njc4"}), R"({"secret_bytes":"MTIzNC01Njc4"})");
    // Empty text is a valid value, while a missing key is not. The record checks presence and
    // kind, not content.
    expectRoundTrip<DeviceStoreSecretRequest>(R"({"secret_bytes":""})");
    EXPECT_EQ(failurePath<DeviceStoreSecretRequest>("{}"), "$.secret_bytes");
}

TEST(DeviceRecordsTest, AuthKeys)
{
    auto empty = json::decode<AuthKeyDTO>(R"({"authkey":""})");
    ASSERT_TRUE(empty);
    // An empty key decodes as well, so a caller that needs a usable key has to check for that
    // itself.
    EXPECT_EQ(empty->authkey, "");
    expectRoundTrip<AuthKeyDTO>(R"({"authkey":"a2V5"})");
    EXPECT_EQ(failurePath<AuthKeyDTO>("{}"), "$.authkey");
    EXPECT_EQ(failurePath<AuthKeyDTO>(R"({"authkey":1})"), "$.authkey");
}

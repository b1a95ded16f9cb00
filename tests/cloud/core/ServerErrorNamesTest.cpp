/*
 * Pins the names by which server errors are recognised, and the codes and descriptions they lead
 * to. A name is looked up in four separate enumerations, which may share it, and it matches only
 * letter for letter. Further tests check that names don't repeat within an enumeration and that
 * request methods convert to their texts and back.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "cloud/core/AccountAPIError.h"
#include "cloud/core/DeviceAPIError.h"
#include "cloud/core/FirmwareAPIError.h"
#include "cloud/core/ProjectsAPIError.h"
#include "cloud/core/RequestMethod.h"

using namespace quiven;

namespace {

// Which enumerations know the name.
struct Known {
    // The order firmware, account, device, projects is also the order of the flags in the rows
    // below.
    bool firmware, account, device, projects;
    bool operator==(const Known&) const = default;
};

// Asks all four enumerations, so a row also fails when a name turns up in one where it doesn't
// belong.
Known lookUp(const std::string& name)
{
    return {FirmwareAPIError::fromRawValue(name).has_value(), AccountAPIError::fromRawValue(name).has_value(),
            DeviceAPIError::fromRawValue(name).has_value(), ProjectsAPIError::fromRawValue(name).has_value()};
}

}  // namespace

TEST(ServerErrorNames, MatchOnlyExactly)
{
    struct Row {
        std::string name;
        Known known;
    };
    // Names are matched as the enumerations spell them: FirmwareDownloadUnvailableError is known
    // and FirmwareDownloadUnavailableError is not, so respelling a raw value cuts off its match.
    // The ending "Error" is not uniform either: VersionType is a name and VersionTypeError is
    // none.
    const Row rows[] = {
        {"AccessDeniedError", {true, false, true, true}},
        {"accessdeniederror", {false, false, false, false}},
        {"ACCESSDENIEDERROR", {false, false, false, false}},
        {" AccessDeniedError", {false, false, false, false}},
        {"AccessDeniedError ", {false, false, false, false}},
        {"AccessDenied", {false, false, false, false}},
        {"FirmwareDownloadUnvailableError", {true, false, false, false}},
        {"FirmwareDownloadUnavailableError", {false, false, false, false}},
        {"VersionType", {true, false, false, false}},
        {"VersionTypeError", {false, false, false, false}},
        {"DownloadFailed", {true, false, false, false}},
        {"SaveFailed", {true, false, false, false}},
        {"InvalidDeviceIDAuthToken", {false, true, false, false}},
        {"InvalidDeviceIDAuthTokenError", {false, false, false, false}},
        {"DeviceDNEError", {false, false, true, false}},
        {"CustomerDeviceDNEError", {false, true, false, false}},
        {"", {false, false, false, false}},
    };
    for (const auto& row : rows) {
        // The quotes make a leading or trailing space visible in a failure.
        SCOPED_TRACE("\"" + row.name + "\"");
        EXPECT_EQ(lookUp(row.name), row.known);
    }
    // One shared name leads to a separate case in each of the three enumerations.
    EXPECT_EQ(FirmwareAPIError::fromRawValue("AccessDeniedError")->kind(), FirmwareAPIError::Case::accessDenied);
    EXPECT_EQ(DeviceAPIError::fromRawValue("AccessDeniedError")->kind(), DeviceAPIError::Case::accessDenied);
    EXPECT_EQ(ProjectsAPIError::fromRawValue("AccessDeniedError")->kind(), ProjectsAPIError::Case::accessDenied);
    // The name and the case differ in wording here, so the one can't be derived from the other.
    EXPECT_EQ(FirmwareAPIError::fromRawValue("FirmwareDownloadUnvailableError")->kind(),
              FirmwareAPIError::Case::downloadDisabled);
}

TEST(ServerErrorNames, DeviceAndProjectAccessDeniedShareOneEntry)
{
    const DeviceAPIError device(DeviceAPIError::Case::accessDenied);
    const ProjectsAPIError project(ProjectsAPIError::Case::accessDenied);
    const FirmwareAPIError firmware(FirmwareAPIError::Case::accessDenied);
    // Device and project denials can't be told apart by code or description. Firmware has its own
    // code, FW_USER_DENIED, but the same description, so only the code sets it apart.
    EXPECT_EQ(device.code(), "DEVICES_USER_DENIED");
    EXPECT_EQ(project.code(), device.code());
    EXPECT_EQ(project.errorDescription(), device.errorDescription());
    EXPECT_EQ(firmware.code(), "FW_USER_DENIED");
    EXPECT_EQ(firmware.errorDescription(), device.errorDescription());
}

TEST(ServerErrorNames, NamesAreUniqueAndHashedByName)
{
    // insert() reports false for an element equal to one already in the set, so a repeated entry
    // fails and prints its name.
    std::unordered_set<FirmwareAPIError> firmware;
    for (const auto& error : FirmwareAPIError::allCases())
        EXPECT_TRUE(firmware.insert(error).second) << error.rawValue();
    // Pins the number of cases; a case added to or removed from the enumeration changes this
    // figure.
    EXPECT_EQ(firmware.size(), 19u);
    // An error must hash exactly as its name does.
    EXPECT_EQ(std::hash<FirmwareAPIError>{}(FirmwareAPIError(FirmwareAPIError::Case::aclDNE)),
              std::hash<std::string_view>{}("ACLDNEError"));
    // Here the names themselves go into the set, so neither the error type's hash nor its equality
    // plays a part.
    std::unordered_set<std::string_view> account;
    for (const auto& error : AccountAPIError::allCases())
        EXPECT_TRUE(account.insert(error.rawValue()).second) << error.rawValue();
    std::unordered_set<std::string_view> device;
    for (const auto& error : DeviceAPIError::allCases())
        EXPECT_TRUE(device.insert(error.rawValue()).second) << error.rawValue();
}

TEST(RequestMethod, ExactUpperCaseTexts)
{
    const std::pair<RequestMethod, std::string_view> methods[] = {
        {RequestMethod::post, "POST"},   {RequestMethod::get, "GET"},        {RequestMethod::put, "PUT"},
        {RequestMethod::patch, "PATCH"}, {RequestMethod::delete_, "DELETE"},
    };
    // Both directions are checked, so a text that can be written can also be read back.
    for (const auto& [method, text] : methods) {
        EXPECT_EQ(rawValue(method), text);
        EXPECT_EQ(requestMethodFromRawValue(text), method);
    }
    // HEAD is a real HTTP method but not one of this enumeration, so it gives no value, as do
    // other letter cases and a trailing space.
    for (std::string_view text : {"patch", "Patch", "PATCH ", "", "HEAD"})
        EXPECT_FALSE(requestMethodFromRawValue(text)) << text;
}

// The cloud service's record of one registered device. Missing or null defaulted members read as
// their defaults, and encoding always writes them out; `projects` alone keeps absent apart from
// empty. Time stamps are integers or texts as the service sends them, not dates.
#pragma once

#include "cloud/models/DeviceContactInfo.h"
#include "cloud/models/DeviceInfoDTO.h"
#include "cloud/models/DeviceLocation.h"
#include "cloud/models/ProjectInfo.h"
#include "cloud/models/PublicKeyDTO.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

struct GeneralDeviceDetails {
    bool enabled = false;
    std::string fguid;
    std::optional<std::string> targetFguid;     // "target_fguid"
    std::vector<std::string> aliasedFguids;     // "aliased_fguids", default []
    DeviceInfoDTO deviceInfo;                   // "device_info"
    std::optional<std::string> deviceAuthPubKey;  // "device_auth_pub_key"
    std::vector<std::string> addlProductSkus;   // "addl_product_skus", default []
    std::optional<int64_t> customerRegistrationTS;  // "customer_registration_date"
    std::optional<int64_t> firstPowerOnTS;          // "first_poweron_date"
    DeviceContactInfo primaryContact;           // "primary_contact", default: no members
    std::vector<std::string> tags;              // default []
    bool telemetryEnabled = false;              // "telemetry_enabled", default false
    std::optional<std::string> acctKguid;       // "provisioned_acct_kguid"
    std::optional<int64_t> authMode;            // "auth_mode"
    std::optional<PublicKeyDTO> acctPubKey;     // "provisioned_acct_pub_key"
    std::optional<std::vector<cloud::ProjectInfo>> projects;
    std::optional<std::string> retainedUntilTs;    // "retained_until_ts"
    std::optional<std::string> adminRecoveryCode;  // "admin_recovery_code"
    std::optional<DeviceLocation> location;

    bool operator==(const GeneralDeviceDetails&) const = default;
};

}  // namespace quiven

// Reads and writes "retained_until_ts" before "projects", unlike the order of the members.
template <>
struct quiven::json::Coder<quiven::GeneralDeviceDetails> {
    static Result<quiven::GeneralDeviceDetails> decode(const Node& n);
    static Value encode(const quiven::GeneralDeviceDetails& details);
};

// Checks of the nested records that several request bodies carry, read through the body's
// Schema so that their problems name their full path.
#pragma once

#include "sim/cloud/Schema.h"

#include <nlohmann/json.hpp>

namespace sim::cloud {

// ConsentsDTO {services_agreement, optional_consents ⊆ {"marketing_comms", "device_telemetry"}};
// the record as sent, or null when it has problems.
nlohmann::json consents(Schema& body, const char* key);
// ContactNameDTO {first_name?, last_name?}.
nlohmann::json contactName(Schema& body, const char* key, bool required);
// PhysicalAddressDTO {street_addr_1, street_addr_2?, city, province, postal_code, country}.
nlohmann::json physicalAddress(Schema& body, const char* key);
// DeviceInfoDTO {vendor, model, capacity?, sku?, serial_no?, device_type?, device_name?, fw_version?}.
nlohmann::json deviceInfo(Schema& body, const char* key);

}  // namespace sim::cloud

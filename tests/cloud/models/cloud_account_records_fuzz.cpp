// The account, organisation, device and device-details records read what the network sends.
// Any input must either fail to decode or give a record that encodes and decodes back equal;
// nothing may crash or throw.
#include "cloud/models/ActivateUserRequest.h"
#include "cloud/models/ActivateUserResponse.h"
#include "cloud/models/AuthKeyDTO.h"
#include "cloud/models/DeviceContainerDTO.h"
#include "cloud/models/DeviceModifyRequestDTO.h"
#include "cloud/models/DeviceRegisterRequestDTO.h"
#include "cloud/models/DeviceSecretDTO.h"
#include "cloud/models/DeviceStoreSecretRequest.h"
#include "cloud/models/DeviceUnregisterResponseDTO.h"
#include "cloud/models/GeneralDeviceDetails.h"
#include "cloud/models/ModifyOrganizationRequestDTO.h"
#include "cloud/models/OrgEnrollRequestDTO.h"
#include "cloud/models/OrgEnrollResponseDTO.h"
#include "cloud/models/OrganizationDTO.h"
#include "cloud/models/OrganizationTeamBelongingsDTO.h"
#include "cloud/models/TeamDTO.h"
#include "cloud/models/TeamMembersDTO.h"
#include "cloud/models/UserContactMethodsDTO.h"
#include "cloud/models/UserDTO.h"
#include "cloud/models/UserOrgDTO.h"
#include "cloud/models/UserTagDTO.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// A failed decode is a valid outcome, so it simply returns. Only a record that was accepted has to
// survive being written and read again.
template <class T>
void roundTrip(const quiven::json::Value& value)
{
    auto decoded = quiven::json::decodeValue<T>(value);
    if (!decoded)
        return;
    // Goes through text rather than the value tree, so the writer and the parser are exercised
    // along with the record's coders.
    auto again = quiven::json::decode<T>(quiven::json::encode(*decoded));
    // The check on again must come first, since the comparison reads through it. Aborting is what
    // makes the fuzzer record the input as a failure.
    if (!again || !(*again == *decoded))
        std::abort();
}

// Both folds run over the whole type list, so each input is tried as a single record and as a list
// of records for every type.
template <class... T>
void roundTripAll(const quiven::json::Value& value)
{
    (roundTrip<T>(value), ...);
    (roundTrip<std::vector<T>>(value), ...);
}

}  // namespace

// libFuzzer calls this once for each input, so nothing may be kept between calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quiven;
    // The bytes are not zero-terminated, so the length has to travel with the pointer.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = json::parse(text);
    // Input that is not JSON ends here; the parser itself has still been exercised.
    if (!parsed)
        return 0;
    const json::Value& value = *parsed;
    // The text is parsed once and the same constant value is handed to every record type, so no
    // type can affect what the next one sees. A new record is covered by adding it to this list.
    roundTripAll<ActivateUserRequest, ActivateUserResponse, UserDTO, UserOrgDTO, UserTagDTO, UserContactMethodsDTO,
                 OrgEnrollRequestDTO, OrgEnrollResponseDTO, OrganizationDTO, ModifyOrganizationRequestDTO,
                 OrganizationTeamBelongingsDTO, TeamDTO, TeamMembersDTO, DeviceRegisterRequestDTO,
                 DeviceModifyRequestDTO, DeviceUnregisterResponseDTO, DeviceContainerDTO, DeviceSecretDTO,
                 DeviceStoreSecretRequest, AuthKeyDTO, GeneralDeviceDetails>(value);
    return 0;
}

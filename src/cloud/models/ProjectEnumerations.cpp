// The integer tables of the project and project metadata enumerations: each is a contiguous
// range from 0, so a number is in the table exactly when it lies in that range.
#include "cloud/models/ACLAccessLevel.h"
#include "cloud/models/MetadataBundleClass.h"
#include "cloud/models/MetadataTargetDomain.h"
#include "cloud/models/MetadataType.h"
#include "cloud/models/ProjectDeviceState.h"

namespace quiven {
namespace {

template <class E>
std::optional<E> projectEnumerationFromRaw(int64_t rawValue, E last)
{
    if (rawValue < 0 || rawValue > static_cast<int64_t>(last))
        return std::nullopt;
    return E(rawValue);
}

}  // namespace

std::optional<ACLAccessLevel> aclAccessLevelFromRaw(int64_t rawValue)
{
    return projectEnumerationFromRaw(rawValue, ACLAccessLevel::readOnly);
}

std::optional<ProjectDeviceState> projectDeviceStateFromRaw(int64_t rawValue)
{
    return projectEnumerationFromRaw(rawValue, ProjectDeviceState::pendingRemoval);
}

std::optional<MetadataTargetDomain> metadataTargetDomainFromRaw(int64_t rawValue)
{
    return projectEnumerationFromRaw(rawValue, MetadataTargetDomain::container);
}

std::optional<MetadataBundleClass> metadataBundleClassFromRaw(int64_t rawValue)
{
    return projectEnumerationFromRaw(rawValue, MetadataBundleClass::user);
}

std::optional<MetadataType> metadataTypeFromRaw(int64_t rawValue)
{
    return projectEnumerationFromRaw(rawValue, MetadataType::dateRange);
}

}  // namespace quiven

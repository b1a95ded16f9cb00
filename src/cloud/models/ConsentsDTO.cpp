/*
 * Converts the consent record both ways and leaves each list entry to the coder of
 * `OptionalConsents`. Both keys are required, so a user without optional consents needs an
 * explicit `[]`.
 */
#include "cloud/models/ConsentsDTO.h"

namespace quiven::json {

Result<ConsentsDTO> Coder<ConsentsDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ConsentsDTO consents;
    QV_TRY(consents.servicesAgreement, obj.required<bool>("services_agreement"));
    QV_TRY(consents.optionalConsents, obj.required<std::vector<OptionalConsents>>("optional_consents"));
    return consents;
}

Value Coder<ConsentsDTO>::encode(const ConsentsDTO& consents)
{
    ObjectWriter w;
    w.set("services_agreement", consents.servicesAgreement);
    w.set("optional_consents", consents.optionalConsents);
    return w.take();
}

}  // namespace quiven::json

/*
 * Decodes one validation problem. All three members are required, and each part of "loc" must
 * decode as a string, so a numeric index there depends on the string decoder.
 */
#include "cloud/core/CloudAPIValidationItems.h"

namespace quiven::json {

Result<CloudAPIValidationItems> Coder<CloudAPIValidationItems>::decode(const Node& node)
{
    QV_TRY(auto object, ObjectReader::from(node));
    CloudAPIValidationItems out;
    QV_TRY(out.location, object.required<std::vector<std::string>>("loc"));
    QV_TRY(out.message, object.required<std::string>("msg"));
    QV_TRY(out.type, object.required<std::string>("type"));
    return out;
}

}  // namespace quiven::json

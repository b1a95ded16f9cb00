/*
 * Decodes the 401 body, whose only member "detail" is required; without it the decode fails.
 */
#include "cloud/core/CloudAPIUnauthorizedError.h"

namespace quiven::json {

Result<CloudAPIUnauthorizedError> Coder<CloudAPIUnauthorizedError>::decode(const Node& node)
{
    QV_TRY(auto object, ObjectReader::from(node));
    CloudAPIUnauthorizedError out;
    QV_TRY(out.detail, object.required<std::string>("detail"));
    return out;
}

}  // namespace quiven::json

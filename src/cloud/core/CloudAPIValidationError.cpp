/*
 * Decodes a 422 body; "detail" may be absent, but an item in it that does not decode fails
 * everything.
 */
#include "cloud/core/CloudAPIValidationError.h"

namespace quiven::json {

Result<CloudAPIValidationError> Coder<CloudAPIValidationError>::decode(const Node& node)
{
    QV_TRY(auto object, ObjectReader::from(node));
    CloudAPIValidationError out;
    QV_TRY(out.detail, object.optional<std::vector<CloudAPIValidationItems>>("detail"));
    return out;
}

}  // namespace quiven::json

/*
 * Decodes a server error body. Three texts are required; "error_uri" and "state" may be absent.
 * Without one of the three the decode fails and callers fall back to "unknown".
 */
#include "cloud/core/CloudAPIServerError.h"

namespace quiven::json {

Result<CloudAPIServerError> Coder<CloudAPIServerError>::decode(const Node& node)
{
    QV_TRY(auto object, ObjectReader::from(node));
    CloudAPIServerError out;
    QV_TRY(out.errorClass, object.required<std::string>("error_class"));
    QV_TRY(out.error, object.required<std::string>("error"));
    QV_TRY(out.description, object.required<std::string>("error_description"));
    QV_TRY(out.redirectURI, object.optional<std::string>("error_uri"));
    QV_TRY(out.state, object.optional<std::string>("state"));
    return out;
}

}  // namespace quiven::json

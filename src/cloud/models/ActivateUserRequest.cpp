/*
 * Converts the activation body between JSON and its struct, key by key. Decoding stops at the
 * first of the three required members that cannot be read, so no partly filled request comes back;
 * the consents go through their own coder.
 */
#include "cloud/models/ActivateUserRequest.h"

namespace quiven::json {

Result<ActivateUserRequest> Coder<ActivateUserRequest>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ActivateUserRequest request;
    QV_TRY(request.clientId, obj.required<std::string>("client_id"));
    QV_TRY(request.password, obj.required<std::string>("password"));
    QV_TRY(request.consents, obj.required<ConsentsDTO>("consents"));
    return request;
}

Value Coder<ActivateUserRequest>::encode(const ActivateUserRequest& request)
{
    ObjectWriter w;
    w.set("client_id", request.clientId);
    w.set("password", request.password);
    w.set("consents", request.consents);
    return w.take();
}

}  // namespace quiven::json

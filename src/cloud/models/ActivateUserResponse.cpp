/*
 * Reads and writes the one-flag activation answer. The flag is required, so an answer without it
 * is a decoding error and not `activated == false`.
 */
#include "cloud/models/ActivateUserResponse.h"

namespace quiven::json {

Result<ActivateUserResponse> Coder<ActivateUserResponse>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ActivateUserResponse response;
    QV_TRY(response.activated, obj.required<bool>("activated"));
    return response;
}

Value Coder<ActivateUserResponse>::encode(const ActivateUserResponse& response)
{
    ObjectWriter w;
    w.set("activated", response.activated);
    return w.take();
}

}  // namespace quiven::json

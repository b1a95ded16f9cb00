/*
 * Maps the issuing request to and from a JSON object with two required texts. The hash is carried
 * as given, so whoever fills the struct must already have it in its final hex form.
 */
#include "cloud/models/KelvoraRequestDTO.h"

namespace quiven::json {

Result<KelvoraRequestDTO> Coder<KelvoraRequestDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    KelvoraRequestDTO request;
    QV_TRY(request.name, obj.required<std::string>("kv_name"));
    QV_TRY(request.passkeyPubHash, obj.required<std::string>("passkey_pubh"));
    return request;
}

Value Coder<KelvoraRequestDTO>::encode(const KelvoraRequestDTO& request)
{
    ObjectWriter w;
    w.set("kv_name", request.name);
    w.set("passkey_pubh", request.passkeyPubHash);
    return w.take();
}

}  // namespace quiven::json
